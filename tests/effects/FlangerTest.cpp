#include "EffectProbes.h"
#include "effects/FlangerEffect.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;
// At 6 Hz one LFO cycle is exactly 8000 samples, an eighth of it 1000.
constexpr double kLfoHz = 6.0;
constexpr int kCycle = 8000;
constexpr size_t kSettle = 400; // the ramp has filled the line by then

FlangerEffect::Settings plainSweep()
{
    FlangerEffect::Settings s;
    s.lfoFrequency = kLfoHz;
    s.lfoAsymmetry = 0.5;
    s.color = 0.8;
    s.feedback = 0.0; // a pure moving delay, so the ramp reads it back
    s.sinus = false;
    s.wet = 1.0;
    s.stereo = true;
    return s;
}

DelayTrace trace (const FlangerEffect::Settings& s, int numSamples)
{
    FlangerEffect flanger;
    flanger.prepare ({ kRate, 8192, 2 });
    flanger.loadParameters (s);
    return traceDelay (flanger, kRate, numSamples);
}
} // namespace

struct FlangerRangeCase
{
    double color;
    bool sinus;
    double lowMs, highMs;

    friend std::ostream& operator<< (std::ostream& os, const FlangerRangeCase& c)
    {
        return os << "colour " << c.color << (c.sinus ? " sine" : " triangle");
    }
};

class FlangerSweep : public ::testing::TestWithParam<FlangerRangeCase>
{
};

// COLOR sets how far the line sweeps above its 0.8 ms floor.
TEST_P (FlangerSweep, DelayMovesBetweenItsLimits)
{
    const auto c = GetParam();
    auto s = plainSweep();
    s.color = c.color;
    s.sinus = c.sinus;
    const auto t = trace (s, (int) kSettle + 3 * kCycle);

    const auto [lo, hi] = std::minmax_element (t.left.begin() + (long) kSettle, t.left.end());
    EXPECT_NEAR (*lo, c.lowMs, 0.002);
    EXPECT_NEAR (*hi, c.highMs, 0.002);
}

INSTANTIATE_TEST_SUITE_P (Colours, FlangerSweep,
                          ::testing::Values (FlangerRangeCase { 0.1, false, 0.8, 1.05 },
                                             FlangerRangeCase { 0.8, false, 0.8, 2.8 },
                                             FlangerRangeCase { 0.8, true, 0.8, 2.8 },
                                             FlangerRangeCase { 0.45, true, 0.8, 1.925 }));

// FL SINUS picks the sine; otherwise the sweep is a triangle, which lingers
// much less near its turning points. (Where the switch turns on is the
// parameter block's switch rule, tested with the block.)
TEST (Flanger, SinusSwitchChoosesTheWaveShape)
{
    const struct
    {
        bool sinus;
        double expectedShare;
    } cases[] = { { true, 0.506 }, { false, 0.30 } };

    for (const auto& c : cases)
    {
        auto s = plainSweep();
        s.sinus = c.sinus;
        const auto t = trace (s, (int) kSettle + 4 * kCycle);
        EXPECT_NEAR (timeNearExtremes (t.left, kSettle, kSettle + 4 * kCycle), c.expectedShare, 0.02) << "sinus " << c.sinus;
    }
}

// In stereo the right sweep runs an eighth of a cycle ahead of the left one;
// without stereo both sides sweep together.
TEST (Flanger, StereoOffsetIsAnEighthOfACycle)
{
    for (const bool sinus : { false, true })
        for (const bool stereo : { false, true })
        {
            auto s = plainSweep();
            s.sinus = sinus;
            s.stereo = stereo;
            const auto t = trace (s, (int) kSettle + 3 * kCycle);
            const int lead = stereo ? kCycle / 8 : 0;

            double worst = 0.0;
            for (size_t n = kSettle; n + (size_t) lead < t.left.size(); ++n)
                worst = std::max (worst, std::abs (t.right[n] - t.left[n + (size_t) lead]));
            EXPECT_LT (worst, 1.0e-6) << "sinus " << sinus << " stereo " << stereo;

            // ...and the sides really do differ at the same instant when stereo is on.
            double apart = 0.0;
            for (size_t n = kSettle; n < t.left.size(); ++n)
                apart = std::max (apart, std::abs (t.right[n] - t.left[n]));
            if (stereo)
                EXPECT_GT (apart, 0.5);
            else
                EXPECT_EQ (apart, 0.0);
        }
}

// The sweep phase continues while the flanger is idle: an idle stretch of
// LFO steps is the same as that many processed samples.
TEST (Flanger, IdleStepsKeepTheSweepRunning)
{
    FlangerEffect a, b;
    for (auto* f : { &a, &b })
    {
        f->prepare ({ kRate, 8192, 2 });
        f->loadParameters (plainSweep());
    }
    for (int i = 0; i < 1234; ++i)
    {
        double l = 0.0, r = 0.0;
        a.process (l, r);
        b.advanceLfo();
    }
    // Compare where the sweeps are now, from a fresh ramp through both.
    const auto ta = traceDelay (a, kRate, (int) kSettle + 2000);
    const auto tb = traceDelay (b, kRate, (int) kSettle + 2000);
    for (size_t n = kSettle; n < ta.left.size(); n += 97)
        EXPECT_NEAR (ta.left[n], tb.left[n], 1.0e-9);
}

// A strong negative or positive feedback rings like a comb but dies away.
TEST (Flanger, StrongFeedbackDecays)
{
    for (const double fb : { 0.9, -0.9 })
    {
        FlangerEffect flanger;
        flanger.prepare ({ kRate, 8192, 2 });
        auto s = plainSweep();
        s.feedback = fb;
        s.lfoFrequency = 0.01;
        flanger.loadParameters (s);

        std::vector<double> out;
        for (int n = 0; n < 48000; ++n)
        {
            double l = n == 0 ? 1.0 : 0.0, r = l;
            flanger.process (l, r);
            out.push_back (l);
        }
        EXPECT_GT (peak (out, 1000, 2000), 1.0e-4) << fb; // still ringing after 20 ms
        EXPECT_LT (peak (out, 40000, 48000), 1.0e-6) << fb; // gone within a second
    }
}
