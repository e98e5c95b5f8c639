#include "EffectProbes.h"
#include "effects/PhaserEffect.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kPi = juce::MathConstants<double>::pi;

/** A phaser parked in the middle of its sweep: LFO stopped at phase 0 with a
    plain sine, so every stage sits at 300 * (2500 / 300)^0.2 Hz; colour 0
    means no feedback, full wet gives the classic notches. */
PhaserEffect::Settings parked (double stages)
{
    PhaserEffect::Settings s;
    s.color = 0.0;
    s.stereo = false;
    s.asymmetry = 0.5;
    s.stages = stages;
    s.frequency = 0.0;
    s.wet = 1.0;
    s.spread = 0.0;
    return s;
}

constexpr double kParkedHz = 458.4426407447396;

/** The lowest frequency at which n equal first-order all-passes at fc turn
    by 180 degrees: where the mean of dry and chain cancels. */
double firstNotchHz (int n, double fc)
{
    const double g = std::tan (kPi * fc / kRate);
    return kRate / kPi * std::atan (g * std::tan (kPi / (2.0 * n)));
}

double steadyGain (PhaserEffect& phaser, double hz)
{
    const auto in = sineWave (hz, kRate, 24000);
    std::vector<double> out;
    for (const double x : in)
    {
        double l = x, r = x;
        phaser.process (l, r);
        out.push_back (l);
    }
    return rms (out, 12000) / rms (in, 12000);
}
} // namespace

struct StageCase
{
    double setting;
    int stages;

    friend std::ostream& operator<< (std::ostream& os, const StageCase& c)
    {
        return os << "PH NB STAGES " << c.setting << " -> " << c.stages;
    }
};

class PhaserStages : public ::testing::TestWithParam<StageCase>
{
};

// PH NB STAGES runs an even number of stages: odd values drop to the even
// number below, and the count is held to 2..8. Heard as the first notch,
// which sits lower the more stages there are.
TEST_P (PhaserStages, NotchFallsWhereTheStageCountPutsIt)
{
    const auto c = GetParam();
    PhaserEffect phaser;
    phaser.prepare ({ kRate, 8192, 2 });
    phaser.loadParameters (parked (c.setting));

    EXPECT_LT (steadyGain (phaser, firstNotchHz (c.stages, kParkedHz)), 1.0e-3);
    // Had a neighbouring count run instead, that frequency would still stand.
    for (const int other : { c.stages - 2, c.stages + 2 })
        if (other >= 2 && other <= 8)
        {
            PhaserEffect neighbour;
            neighbour.prepare ({ kRate, 8192, 2 });
            neighbour.loadParameters (parked ((double) other));
            EXPECT_GT (steadyGain (neighbour, firstNotchHz (c.stages, kParkedHz)), 0.3) << other;
        }
}

INSTANTIATE_TEST_SUITE_P (Settings, PhaserStages,
                          ::testing::Values (StageCase { 2.0, 2 }, StageCase { 4.0, 4 }, StageCase { 8.0, 8 },
                                             StageCase { 5.0, 4 }, StageCase { 7.9, 6 }, StageCase { 9.0, 8 },
                                             StageCase { 1.0, 2 }, StageCase { 0.0, 2 }, StageCase { -3.0, 2 },
                                             StageCase { 100.0, 8 }));

struct SweepCase
{
    double color;
    double bottomHz, topHz;

    friend std::ostream& operator<< (std::ostream& os, const SweepCase& c) { return os << "colour " << c.color; }
};

class PhaserSweep : public ::testing::TestWithParam<SweepCase>
{
};

// COLOR widens the sweep: 300 to about 700 Hz at 0, 80 Hz to about 3.9 kHz at 1.
TEST_P (PhaserSweep, StagesSweepBetweenTheColourLimits)
{
    const auto c = GetParam();
    auto s = parked (4.0);
    s.color = c.color;
    s.frequency = 3.0;
    s.asymmetry = 0.8; // the turning points do not depend on the LFO's shape
    PhaserEffect phaser;
    phaser.prepare ({ kRate, 8192, 2 });
    phaser.loadParameters (s);

    double lo = 1.0e9, hi = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        double l = 0.1, r = 0.1;
        phaser.process (l, r);
        lo = std::min (lo, phaser.getLeftStageCutoff (0));
        hi = std::max (hi, phaser.getLeftStageCutoff (0));
    }
    EXPECT_NEAR (lo, c.bottomHz, c.bottomHz * 1.0e-4);
    EXPECT_NEAR (hi, c.topHz, c.topHz * 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Colours, PhaserSweep,
                          ::testing::Values (SweepCase { 0.0, 300.0, 700.5655161767014 },
                                             SweepCase { 0.5, 190.0, 1432.242526846191 },
                                             SweepCase { 1.0, 80.0, 3896.2348271554424 }));

// At colour 0 the notch of two stages follows the sweep: tones inside 300..700 Hz
// are cancelled at some moment of the cycle, tones well outside never are.
TEST (Phaser, NotchTravelsTheColourZeroRange)
{
    const auto deepestDip = [] (double hz)
    {
        auto s = parked (2.0);
        s.frequency = 2.0;
        PhaserEffect phaser;
        phaser.prepare ({ kRate, 8192, 2 });
        phaser.loadParameters (s);
        const auto in = sineWave (hz, kRate, 48000);
        std::vector<double> out;
        for (const double x : in)
        {
            double l = x, r = x;
            phaser.process (l, r);
            out.push_back (l);
        }
        double dip = 1.0;
        for (size_t start = 4800; start + 480 <= out.size(); start += 240)
            dip = std::min (dip, rms (out, start, start + 480) / rms (in, start, start + 480));
        return dip;
    };

    EXPECT_LT (deepestDip (310.0), 0.05);
    EXPECT_LT (deepestDip (690.0), 0.05);
    EXPECT_GT (deepestDip (200.0), 0.3);
    EXPECT_GT (deepestDip (1100.0), 0.3);
}

// With stereo off, equal inputs give equal outputs; the quadrature LFO of
// stereo mode pulls the sides apart.
TEST (Phaser, StereoOffWithEqualInputsGivesEqualOutputs)
{
    const struct
    {
        bool stereo;
        double spread;
        bool equal;
    } cases[] = { { false, 0.0, true }, { true, 0.0, false }, { true, 2.0, false } };

    for (const auto& c : cases)
    {
        PhaserEffect::Settings s;
        s.color = 0.7;
        s.stereo = c.stereo;
        s.stages = 6.0;
        s.frequency = 2.0;
        s.wet = 1.0;
        s.spread = c.spread;
        PhaserEffect phaser;
        phaser.prepare ({ kRate, 8192, 2 });
        phaser.loadParameters (s);

        const auto in = noise (24000, 0.5);
        double apart = 0.0;
        for (const double x : in)
        {
            double l = x, r = x;
            phaser.process (l, r);
            apart = std::max (apart, std::abs (l - r));
        }
        if (c.equal)
            EXPECT_EQ (apart, 0.0);
        else
            EXPECT_GT (apart, 0.01) << "stereo " << c.stereo << " spread " << c.spread;
    }
}

// The phaser takes shortcuts that must not move a bit: stages at the cutoff
// of an earlier stage share its tangent, and at COLOR 0 the feedback term is
// a signed zero without a tanh. Against the plain sample-by-sample chain
// (every stage its own tangent, tanh always), over every spread row, stage
// counts, colours and a signal with exact and negative zeros in it.
TEST (Phaser, ShortcutsGiveThePlainChainsBits)
{
    constexpr double rate = 48000.0;
    const double spreadRows[3][2] = { { 1.0, 1.0 }, { 0.75, 1.33 }, { 0.5, 2.0 } };
    for (const double color : { 0.0, 0.35, 1.0 })
        for (const int row : { 0, 1, 2 })
            for (const int stages : { 2, 8 })
            {
                PhaserEffect::Settings s;
                s.color = color;
                s.spread = row;
                s.stages = stages;
                s.frequency = 1.7;
                s.asymmetry = 0.6;
                PhaserEffect phaser;
                phaser.prepare ({ rate, 512, 2 });
                phaser.loadParameters (s);

                Lfo lfo;
                lfo.prepare ({ rate, 512, 2 });
                lfo.setAsymmetry (s.asymmetry);
                lfo.setFrequency (s.frequency);
                TptOnePole left[8], right[8];
                for (auto* chain : { left, right })
                    for (int i = 0; i < 8; ++i)
                    {
                        chain[i].setType (TptOnePole::Type::allpass);
                        chain[i].prepare (rate);
                    }
                const double bottom = 300.0 - 220.0 * color;
                const double logRatio = std::log ((2500.0 + 3500.0 * color) / bottom);
                const double exponent = (0.9 - 0.4) * color + 0.4;
                const double h = 1.0 + 1.5 * color, k = 0.85 * color;
                double fbL = 0.0, fbR = 0.0;

                for (int n = 0; n < 6000; ++n)
                {
                    const double in = n % 700 < 300 ? std::sin (0.05 * n) : (n % 2 == 0 ? 0.0 : -0.0);
                    double l = in, r = -in;
                    phaser.process (l, r);

                    lfo.advanceLfo();
                    const double mL = lfo.sine (0.0), mR = lfo.sine (1.5707963267948966);
                    const double fL = bottom * std::exp (logRatio * exponent * (mL + 1.0) * 0.5);
                    const double fR = bottom * std::exp (logRatio * exponent * (mR + 1.0) * 0.5);
                    double xL = in + std::tanh (h * fbL) / h * k, xR = -in + std::tanh (h * fbR) / h * k;
                    for (int i = 0; i < stages; ++i)
                    {
                        left[i].setCutoffFrequency (juce::jlimit (20.0, 0.49 * rate, spreadRows[row][i % 2] * fL));
                        right[i].setCutoffFrequency (juce::jlimit (20.0, 0.49 * rate, fR / spreadRows[row][i % 2]));
                        xL = left[i].processSample (xL);
                        xR = right[i].processSample (xR);
                    }
                    fbL = xL;
                    fbR = xR;
                    const double expectedL = (in + xL) * 0.5 * 1.0 + (1.0 - 1.0) * in;
                    const double expectedR = (1.0 - 1.0) * -in + 1.0 * (xR + -in) * 0.5;
                    ASSERT_EQ (std::memcmp (&l, &expectedL, sizeof l), 0) << "colour " << color << ", row " << row << ", sample " << n;
                    ASSERT_EQ (std::memcmp (&r, &expectedR, sizeof r), 0) << "colour " << color << ", row " << row << ", sample " << n;
                }
            }
}

// The block entry gives process()'s samples to the last bit, blocks of one
// sample up to more than its own internal block, stereo or not.
TEST (Phaser, BlocksGiveTheSameBitsAsSingleSamples)
{
    for (const bool stereo : { true, false })
        for (const double color : { 0.0, 0.8 })
        {
            PhaserEffect::Settings s;
            s.color = color;
            s.stereo = stereo;
            s.spread = 2;
            s.stages = 6;
            s.frequency = 3.1;
            PhaserEffect single, blocked;
            for (auto* p : { &single, &blocked })
            {
                p->prepare ({ 44100.0, 512, 2 });
                p->loadParameters (s);
            }
            std::vector<double> l (700), r (700);
            int at = 0;
            for (const int n : { 1, 5, 256, 300, 700, 2 })
            {
                for (int j = 0; j < n; ++j)
                {
                    l[(size_t) j] = std::sin (0.031 * (at + j));
                    r[(size_t) j] = std::cos (0.017 * (at + j));
                }
                std::vector<double> expectedL (l.begin(), l.begin() + n), expectedR (r.begin(), r.begin() + n);
                for (int j = 0; j < n; ++j)
                    single.process (expectedL[(size_t) j], expectedR[(size_t) j]);
                blocked.processBlock (l.data(), r.data(), n);
                for (int j = 0; j < n; ++j)
                {
                    ASSERT_EQ (l[(size_t) j], expectedL[(size_t) j]) << "block " << n << ", sample " << j;
                    ASSERT_EQ (r[(size_t) j], expectedR[(size_t) j]) << "block " << n << ", sample " << j;
                }
                at += n;
            }
            EXPECT_EQ (single.getLeftStageCutoff (5), blocked.getLeftStageCutoff (5));
        }
}
