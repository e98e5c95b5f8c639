// Every effect that can skip silence: n samples skipped from rest must leave
// it exactly where n samples of processed silence would, so that the sound
// that follows is the same to the last bit.

#include "effects/ChorusEffect.h"
#include "effects/DelayEffect.h"
#include "effects/FlangerEffect.h"
#include "effects/PhaserEffect.h"
#include "effects/StringEnsemble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

using namespace veltrane;

namespace
{
const juce::dsp::ProcessSpec kSpec { 48000.0, 512, 2 };

/** One stereo sample through the effect's entry (the phaser's is by the block). */
template <typename Effect>
void processOne (Effect& e, double& l, double& r)
{
    if constexpr (std::is_same_v<Effect, PhaserEffect>)
        e.processBlock (&l, &r, 1);
    else
        e.process (l, r);
}

/** One sample through the ensemble's block entry. */
double processOne (StringEnsemble& e, double x)
{
    e.process (&x, 1);
    return x;
}

/** A stereo effect under test: both copies prepared and loaded alike. */
template <typename Effect, typename Load>
void expectSkipEqualsProcessing (Load load, int silentSamples, bool soundFirst = true)
{
    const juce::ScopedNoDenormals noDenormals; // as on the audio thread
    Effect processed, skipped;
    for (auto* e : { &processed, &skipped })
    {
        e->prepare (kSpec);
        load (*e);
    }

    const auto burst = [] (Effect& e, int n, int offset)
    {
        std::vector<double> out;
        for (int i = 0; i < n; ++i)
        {
            double l = std::sin ((double) (i + offset) * 0.05), r = std::cos ((double) (i + offset) * 0.031);
            processOne (e, l, r);
            out.push_back (l);
            out.push_back (r);
        }
        return out;
    };

    // A burst of sound, then silence until both are at rest. (Under flush-to-zero
    // the phaser's all-passes and the delay's feedback filters can freeze their
    // memories a little above the smallest normal number, where the products
    // flush and the decay stops: those are never at rest again and simply keep
    // running. They are skipped here from the rest of a fresh start.)
    if (soundFirst)
    {
        ASSERT_EQ (burst (processed, 300, 0), burst (skipped, 300, 0));
    }
    int waited = 0;
    while (! processed.isAtRest() && waited < 48000 * 6)
    {
        double l = 0.0, r = 0.0, l2 = 0.0, r2 = 0.0;
        processOne (processed, l, r);
        processOne (skipped, l2, r2);
        ++waited;
    }
    ASSERT_TRUE (processed.isAtRest());
    ASSERT_TRUE (skipped.isAtRest());

    for (int i = 0; i < silentSamples; ++i)
    {
        double l = 0.0, r = 0.0;
        processOne (processed, l, r);
        ASSERT_EQ (l, 0.0);
        ASSERT_EQ (r, 0.0);
    }
    skipped.skipSilence (silentSamples);
    EXPECT_TRUE (skipped.isAtRest());

    EXPECT_EQ (burst (processed, 2000, 77), burst (skipped, 2000, 77));
}
} // namespace

TEST (SkipSilence, PhaserSkipsOnlyItsSweep)
{
    expectSkipEqualsProcessing<PhaserEffect> (
        [] (PhaserEffect& e)
        {
            PhaserEffect::Settings s;
            s.color = 0.0;
            s.stereo = true;
            s.asymmetry = 0.6;
            s.stages = 6.0;
            s.frequency = 3.0;
            s.wet = 0.8;
            s.spread = 1.0;
            e.loadParameters (s);
        },
        1777, false);
}

TEST (SkipSilence, FlangerSkipsItsSweepAndLines)
{
    expectSkipEqualsProcessing<FlangerEffect> (
        [] (FlangerEffect& e)
        {
            FlangerEffect::Settings s;
            s.lfoFrequency = 2.0;
            s.lfoAsymmetry = 0.6;
            s.sinus = true;
            s.color = 0.8;
            s.feedback = 0.7;
            s.wet = 0.6;
            s.stereo = true;
            e.loadParameters (s);
        },
        5000);
}

TEST (SkipSilence, ChorusSkipsItsSweepAndLines)
{
    expectSkipEqualsProcessing<ChorusEffect> (
        [] (ChorusEffect& e)
        {
            ChorusEffect::Settings s;
            s.sinus = false;
            s.lfoFrequency = 4.0;
            s.depth = 1.0;
            s.wet = 0.7;
            s.stereo = true;
            s.asymmetry = 0.7;
            e.loadParameters (s, false);
        },
        3001);
}

TEST (SkipSilence, DelaySkipsItsFlutterGlideAndLines)
{
    // Sync off, a time that is still gliding when the silence starts, full flutter.
    expectSkipEqualsProcessing<DelayEffect> (
        [] (DelayEffect& e)
        {
            DelayEffect::Settings s;
            s.time = 60.0;
            s.feedback = 0.0;
            s.mix = 0.5;
            s.stereo = true;
            s.timeSynced = 2.0;
            s.flutter = 1.0;
            e.loadParameters (s, false, 120.0);
        },
        12345, false);
}

TEST (SkipSilence, EnsembleSkipsBothSweepsAndItsLines)
{
    const juce::ScopedNoDenormals noDenormals;
    StringEnsemble processed, skipped;
    for (auto* e : { &processed, &skipped })
    {
        e->prepare (kSpec);
        e->loadParameters();
    }
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ (processOne (processed, std::sin (i * 0.07)), processOne (skipped, std::sin (i * 0.07)));
    int waited = 0;
    while (! processed.isAtRest() && waited++ < 48000)
        ASSERT_EQ (processOne (processed, 0.0), processOne (skipped, 0.0));
    ASSERT_TRUE (skipped.isAtRest());
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ (processOne (processed, 0.0), 0.0);
    skipped.skipSilence (999);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (processOne (processed, std::cos (i * 0.01)), processOne (skipped, std::cos (i * 0.01))) << i;
}
