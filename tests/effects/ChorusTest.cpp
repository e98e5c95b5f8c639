#include "EffectProbes.h"
#include "effects/ChorusEffect.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;
constexpr double kLfoHz = 6.0;
constexpr int kCycle = 8000; // one LFO cycle at 6 Hz
constexpr size_t kSettle = 800;

ChorusEffect::Settings plainSweep()
{
    ChorusEffect::Settings s;
    s.sinus = false;
    s.lfoFrequency = kLfoHz;
    s.depth = 1.0;
    s.wet = 1.0;
    s.stereo = true;
    s.asymmetry = 0.5;
    return s;
}

/** The wet path's 3.2 kHz low-pass lags a ramp by a constant number of
    samples; measured once so the trace shows the line's own delay. */
double lowPassLagSamples()
{
    juce::dsp::IIR::Filter<double> lp;
    lp.coefficients = juce::dsp::IIR::Coefficients<double>::makeLowPass (kRate, 3200.0, 0.7071);
    lp.reset();
    double y = 0.0;
    constexpr int n = 4000;
    for (int i = 0; i <= n; ++i)
        y = lp.processSample ((double) i);
    return (double) n - y;
}

DelayTrace trace (const ChorusEffect::Settings& s, int numSamples, bool stringsInsert = false)
{
    ChorusEffect chorus;
    chorus.prepare ({ kRate, 8192, 2 });
    chorus.loadParameters (s, stringsInsert);
    return traceDelay (chorus, kRate, numSamples, lowPassLagSamples());
}
} // namespace

struct ChorusRangeCase
{
    double depth;
    bool sinus;
    double lowMs, highMs;

    friend std::ostream& operator<< (std::ostream& os, const ChorusRangeCase& c)
    {
        return os << "depth " << c.depth << (c.sinus ? " sine" : " triangle");
    }
};

class ChorusSweep : public ::testing::TestWithParam<ChorusRangeCase>
{
};

// DEPTH widens the sweep above the fixed 5 ms; values beyond its range are held at 0 and 1.
TEST_P (ChorusSweep, DelayMovesBetweenItsLimits)
{
    const auto c = GetParam();
    auto s = plainSweep();
    s.depth = c.depth;
    s.sinus = c.sinus;
    const auto t = trace (s, (int) kSettle + 3 * kCycle);

    const auto [lo, hi] = std::minmax_element (t.left.begin() + (long) kSettle, t.left.end());
    EXPECT_NEAR (*lo, c.lowMs, 0.005);
    EXPECT_NEAR (*hi, c.highMs, 0.005);
}

INSTANTIATE_TEST_SUITE_P (Depths, ChorusSweep,
                          ::testing::Values (ChorusRangeCase { 0.0, false, 5.0, 5.0 },
                                             ChorusRangeCase { 0.5, false, 5.0, 7.0 },
                                             ChorusRangeCase { 1.0, true, 5.0, 9.0 },
                                             ChorusRangeCase { 3.0, false, 5.0, 9.0 },
                                             ChorusRangeCase { -1.0, true, 5.0, 5.0 }));

TEST (Chorus, SinusSwitchChoosesTheWaveShape)
{
    for (const auto& [sinus, share] : { std::pair { true, 0.506 }, std::pair { false, 0.30 } })
    {
        auto s = plainSweep();
        s.sinus = sinus;
        const auto t = trace (s, (int) kSettle + 4 * kCycle);
        EXPECT_NEAR (timeNearExtremes (t.left, kSettle, kSettle + 4 * kCycle), share, 0.02) << "sinus " << sinus;
    }
}

// In stereo the two sides sweep half a cycle apart, so one line is longest
// when the other is shortest and their sum stays put. The STRINGS insert is
// always mono, whatever CH STEREO MODE says.
TEST (Chorus, StereoSidesSweepInOppositionAndTheStringsInsertIsMono)
{
    const struct
    {
        bool stereo;
        bool stringsInsert;
        bool opposed;
    } cases[] = { { true, false, true }, { false, false, false }, { true, true, false } };

    for (const bool sinus : { false, true })
        for (const auto& c : cases)
        {
            auto s = plainSweep();
            s.sinus = sinus;
            s.stereo = c.stereo;
            const auto t = trace (s, (int) kSettle + 2 * kCycle, c.stringsInsert);

            double sumSpread = 0.0, apart = 0.0;
            for (size_t n = kSettle; n < t.left.size(); ++n)
            {
                sumSpread = std::max (sumSpread, std::abs (t.left[n] + t.right[n] - 14.0));
                apart = std::max (apart, std::abs (t.left[n] - t.right[n]));
            }
            if (c.opposed)
            {
                EXPECT_LT (sumSpread, 0.01) << "sinus " << sinus;
                EXPECT_GT (apart, 3.9) << "sinus " << sinus;
            }
            else
            {
                EXPECT_EQ (apart, 0.0) << "sinus " << sinus << " insert " << c.stringsInsert;
            }
        }
}

// CH LFO ASYM is held to [0.45, 0.8]: the top of its range, 0.85, sounds
// exactly like 0.8.
TEST (Chorus, AsymmetryIsHeldToItsUsableRange)
{
    const auto render = [] (double asymmetry, bool sinus)
    {
        auto s = plainSweep();
        s.asymmetry = asymmetry;
        s.sinus = sinus;
        s.wet = 0.7;
        ChorusEffect chorus;
        chorus.prepare ({ kRate, 8192, 2 });
        chorus.loadParameters (s, false);
        const auto in = noise (20000, 0.5);
        std::vector<double> out;
        for (const double x : in)
        {
            double l = x, r = -x;
            chorus.process (l, r);
            out.push_back (l);
            out.push_back (r);
        }
        return out;
    };

    for (const bool sinus : { false, true })
    {
        EXPECT_EQ (render (0.85, sinus), render (0.8, sinus)) << sinus;
        EXPECT_EQ (render (0.40, sinus), render (0.45, sinus)) << sinus;
        EXPECT_NE (render (0.75, sinus), render (0.8, sinus)) << sinus;
    }
}

// The wet path is low-passed at 3.2 kHz: a high tone is mostly removed,
// a low one passes.
TEST (Chorus, WetPathIsDark)
{
    const auto gainAt = [] (double hz)
    {
        auto s = plainSweep();
        s.depth = 0.0; // a fixed 5 ms line
        ChorusEffect chorus;
        chorus.prepare ({ kRate, 8192, 2 });
        chorus.loadParameters (s, false);
        auto in = sineWave (hz, kRate, 9600);
        std::vector<double> out;
        for (double x : in)
        {
            double l = x, r = x;
            chorus.process (l, r);
            out.push_back (l);
        }
        return rms (out, 4800) / rms (in, 4800);
    };
    EXPECT_NEAR (gainAt (200.0), 1.0, 0.01);
    EXPECT_NEAR (gainAt (3200.0), 0.7071, 0.01);
    EXPECT_LT (gainAt (12000.0), 0.1);
}

// The STRINGS insert runs only one side of its mono instance: the same bits
// as both sides fed the same sample, for either wave shape, with the line
// read back as far as the depth reaches.
TEST (Chorus, MonoInsertGivesTheSameBitsAsBothSides)
{
    for (const bool sinus : { false, true })
    {
        ChorusEffect both, mono;
        ChorusEffect::Settings s;
        s.sinus = sinus;
        s.lfoFrequency = 2.3;
        s.depth = 1.0;
        s.wet = 0.6;
        s.stereo = true;
        s.asymmetry = 0.6;
        for (auto* c : { &both, &mono })
        {
            c->prepare ({ 48000.0, 512, 2 });
            c->loadParameters (s, true);
        }
        for (int i = 0; i < 20000; ++i)
        {
            const double x = i < 15000 ? std::sin (0.021 * i) * std::cos (0.0007 * i) : 0.0;
            double l = x, r = x;
            both.process (l, r);
            const double y = mono.processMono (x);
            ASSERT_EQ (l, y) << "sinus " << sinus << ", sample " << i;
            ASSERT_EQ (r, y) << "sinus " << sinus << ", sample " << i;
        }
        EXPECT_EQ (both.isAtRest(), mono.isAtRest());
    }
}
