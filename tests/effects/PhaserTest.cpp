#include "EffectProbes.h"
#include "PhaserReferenceModel.h"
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

/** The phaser over x on both sides; returns the left side. */
std::vector<double> processLeft (PhaserEffect& phaser, const std::vector<double>& x)
{
    auto l = x, r = x;
    phaser.processBlock (l.data(), r.data(), (int) l.size());
    return l;
}

double steadyGain (PhaserEffect& phaser, double hz)
{
    const auto in = sineWave (hz, kRate, 24000);
    return rms (processLeft (phaser, in), 12000) / rms (in, 12000);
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
        phaser.processBlock (&l, &r, 1);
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
        const auto out = processLeft (phaser, in);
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

        auto l = noise (24000, 0.5), r = l;
        phaser.processBlock (l.data(), r.data(), (int) l.size());
        double apart = 0.0;
        for (size_t i = 0; i < l.size(); ++i)
            apart = std::max (apart, std::abs (l[i] - r[i]));
        if (c.equal)
            EXPECT_EQ (apart, 0.0);
        else
            EXPECT_GT (apart, 0.01) << "stereo " << c.stereo << " spread " << c.spread;
    }
}

// The phaser takes shortcuts that must not move a bit: the sweep of a whole
// block comes first, stages at the cutoff of an earlier stage share its
// tangent, and at COLOR 0 the feedback term is a signed zero without a tanh.
// Against the reference model's plain chain (every stage its own tangent,
// tanh always, one sample at a time), over every spread row, stage counts,
// colours and a signal with exact and negative zeros in it.
TEST (Phaser, ShortcutsGiveThePlainChainsBits)
{
    constexpr double rate = 48000.0;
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

                PhaserReferenceModel::Setup setup;
                setup.sampleRate = rate;
                setup.color = color;
                setup.stages = stages;
                setup.spreadRow = row;
                setup.frequency = s.frequency;
                setup.asymmetry = s.asymmetry;
                PhaserReferenceModel plain (setup);

                std::vector<double> l (6000), r (6000);
                for (size_t n = 0; n < l.size(); ++n)
                {
                    l[n] = n % 700 < 300 ? std::sin (0.05 * (double) n) : (n % 2 == 0 ? 0.0 : -0.0);
                    r[n] = -l[n];
                }
                auto expectedL = l, expectedR = r;
                phaser.processBlock (l.data(), r.data(), (int) l.size());
                for (size_t n = 0; n < l.size(); ++n)
                {
                    plain.process (expectedL[n], expectedR[n]);
                    ASSERT_EQ (std::memcmp (&l[n], &expectedL[n], sizeof (double)), 0) << "colour " << color << ", row " << row << ", sample " << n;
                    ASSERT_EQ (std::memcmp (&r[n], &expectedR[n], sizeof (double)), 0) << "colour " << color << ", row " << row << ", sample " << n;
                }
            }
}

// Blocks of any size, from one sample up to more than the phaser's own
// internal block, give the reference model's samples to the last bit, stereo
// or not, and leave the stages where the model's are.
TEST (Phaser, BlocksOfAnySizeGiveTheModelsBits)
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
            PhaserEffect blocked;
            blocked.prepare ({ 44100.0, 512, 2 });
            blocked.loadParameters (s);

            PhaserReferenceModel::Setup setup;
            setup.sampleRate = 44100.0;
            setup.color = color;
            setup.stages = 6;
            setup.spreadRow = 2;
            setup.frequency = s.frequency;
            setup.asymmetry = s.asymmetry;
            setup.stereo = stereo;
            setup.wet = s.wet;
            PhaserReferenceModel single (setup);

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
            EXPECT_EQ (single.leftStageCutoff (5), blocked.getLeftStageCutoff (5));
        }
}
