/*
 * Builds each bus effect at the ends of its settings behind one per-sample stereo callback, then
 * drives every case with a loud square, a loud noise burst and a silent tail. Each builder
 * prepares the effect with the same spec, loads its settings, and returns a lambda that owns the
 * effect through a shared pointer. That way the callback and every copy of it drive one live
 * instance. Each case pairs a builder with the largest output gain it may show.
 */
#include "EffectProbes.h"
#include "effects/ChorusEffect.h"
#include "effects/DelayEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/PhaserEffect.h"
#include "effects/ResonatorEffect.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
constexpr double kRate = 48000.0;
// ProcessSpec holds the sample rate, the largest block (8192 samples) and the channel count (2);
// every effect here is prepared with it.
const juce::dsp::ProcessSpec kSpec { kRate, 8192, 2 };

using StereoProcess = std::function<void (double&, double&)>;

// The shared pointer keeps the effect alive inside the returned std::function after this builder
// returns. The load step runs after prepare.
template <typename Effect, typename Load>
StereoProcess make (Load load)
{
    auto effect = std::make_shared<Effect>();
    effect->prepare (kSpec);
    load (*effect);
    return [effect] (double& l, double& r) { effect->process (l, r); };
}

StereoProcess phaser (double color, double stages, double spread, double lfoHz, double asymmetry)
{
    auto effect = std::make_shared<PhaserEffect>();
    effect->prepare (kSpec);
    PhaserEffect::Settings s;
    s.color = color;
    s.stereo = true;
    s.asymmetry = asymmetry;
    s.stages = stages;
    s.frequency = lfoHz;
    s.wet = 1.0;
    s.spread = spread;
    effect->loadParameters (s);
    // Each call is a one-sample block, so the phaser fits the test's sample-by-sample loop.
    return [effect] (double& l, double& r) { effect->processBlock (&l, &r, 1); };
}

StereoProcess flanger (double feedback, double color, bool sinus, double lfoHz, double asymmetry)
{
    return make<FlangerEffect> ([=] (FlangerEffect& f) {
        FlangerEffect::Settings s;
        s.lfoFrequency = lfoHz;
        s.lfoAsymmetry = asymmetry;
        s.sinus = sinus;
        s.color = color;
        s.feedback = feedback;
        s.wet = 1.0;
        s.stereo = true;
        f.loadParameters (s);
    });
}

StereoProcess chorus (double depth, bool sinus, double lfoHz, double asymmetry)
{
    return make<ChorusEffect> ([=] (ChorusEffect& c) {
        ChorusEffect::Settings s;
        s.sinus = sinus;
        s.lfoFrequency = lfoHz;
        s.depth = depth;
        s.wet = 1.0;
        s.stereo = true;
        s.asymmetry = asymmetry;
        c.loadParameters (s, false);
    });
}

StereoProcess resonator (double pattern, double gain)
{
    auto reso = std::make_shared<ResonatorEffect>();
    reso->prepare (kSpec);
    ResonatorEffect::Settings s;
    s.lowGain = gain;
    s.midGain = gain;
    s.highGain = gain;
    s.dryWet = 1.0;
    s.pattern = pattern;
    reso->loadParameters (s);
    // Only the left input is processed; the right output copies the left result, so the right
    // input (the negated left in the test) is discarded.
    return [reso] (double& l, double& r) {
        l = reso->processSample (l);
        r = l;
    };
}

// Fixed at feedback 0.95, full wet and full flutter, with division 0, so the cases differ only in
// time, ping-pong, sync and tempo.
StereoProcess delay (double timeMs, bool pingPong, bool sync, double bpm)
{
    auto d = std::make_shared<DelayEffect>();
    d->prepare (kSpec);
    DelayEffect::Settings s;
    s.time = timeMs;
    s.feedback = 0.95;
    s.mix = 1.0;
    s.stereo = pingPong;
    s.timeSynced = 0.0;
    s.flutter = 1.0;
    d->loadParameters (s, sync, bpm);
    return [d] (double& l, double& r) { d->process (l, r); };
}
} // namespace

struct ExtremeCase
{
    const char* name;
    std::function<StereoProcess()> build;
    // Multiplied by the input peak of 100, so 4.0 allows output peaks below 400 and 0.01 allows
    // below 1.0.
    double gainLimit; // largest output peak allowed, relative to the input peak

    friend std::ostream& operator<< (std::ostream& os, const ExtremeCase& c) { return os << c.name; }
};

class EffectAtExtremes : public ::testing::TestWithParam<ExtremeCase>
{
};

// Every effect at the ends of its ranges, fed a loud square and a loud noise
// burst, stays finite and within a gain its resonances can account for (the
// all-pass chains may smear a square into peaks above its edges; the flanger's
// comb and the resonator's bands gain by design).
TEST_P (EffectAtExtremes, StaysFiniteAndBounded)
{
    const auto& c = GetParam();
    auto process = c.build();

    // Layout: 48000 samples of a ±100 square that flips every 60 samples (a 400 Hz square at 48
    // kHz). Then 24000 samples of noise, then 48000 of silence for the tails to show.
    constexpr double loud = 100.0;
    const auto burst = noise (24000, loud, 5);
    std::vector<double> outL, outR;
    for (int n = 0; n < 3 * 48000; ++n)
    {
        double l = 0.0;
        if (n < 48000)
            l = ((n / 60) % 2 == 0) ? loud : -loud;
        else if (n < 72000)
            l = burst[(size_t) (n - 48000)];
        // The right input is the negated left, so the stereo paths get opposite signals.
        double r = -l;
        process (l, r);
        // Stops the case at the first non-finite sample so the failure names its index.
        ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << c.name << " at " << n;
        outL.push_back (l);
        outR.push_back (r);
    }
    // For the delay cases the 1.0 bound sits above the saturator's limit of about 0.834 noted in
    // DelayTest, and the fully wet output stays within it.
    EXPECT_LT (std::max (peak (outL), peak (outR)), c.gainLimit * loud) << c.name;
}

// The delay cases ask for 1 ms, and for synced times at 20 bpm and at 0 bpm, which the delay must
// clamp or reject.
INSTANTIATE_TEST_SUITE_P (
    Effects, EffectAtExtremes,
    ::testing::Values (ExtremeCase { "phaserFullColour", [] { return phaser (1.0, 8.0, 2.0, 10.0, 0.85); }, 4.0 },
                       ExtremeCase { "phaserSlowTwoStages", [] { return phaser (1.0, 2.0, 0.0, 0.01, 0.45); }, 4.0 },
                       ExtremeCase { "flangerPositiveFeedback", [] { return flanger (0.9, 0.8, true, 10.0, 0.85); }, 11.0 },
                       ExtremeCase { "flangerNegativeFeedback", [] { return flanger (-0.9, 0.1, false, 10.0, 0.45); }, 11.0 },
                       ExtremeCase { "chorusDeepFast", [] { return chorus (1.0, true, 10.0, 0.85); }, 1.5 },
                       ExtremeCase { "resoBrightHighGain", [] { return resonator (0.0, 2.0); }, 12.0 },
                       ExtremeCase { "resoDarkHighGain", [] { return resonator (12.0, 2.0); }, 12.0 },
                       ExtremeCase { "delayShortestPingPong", [] { return delay (1.0, true, false, 120.0); }, 0.01 },
                       ExtremeCase { "delayLongestMono", [] { return delay (0.0, false, true, 20.0); }, 0.01 },
                       ExtremeCase { "delayZeroTempo", [] { return delay (0.0, true, true, 0.0); }, 0.01 }),
    [] (const auto& info) { return std::string (info.param.name); });
