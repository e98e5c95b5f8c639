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

using namespace veltrane;

namespace
{
const juce::dsp::ProcessSpec kSpec { 48000.0, 512, 2 };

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
            e.process (l, r);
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
        processed.process (l, r);
        skipped.process (l2, r2);
        ++waited;
    }
    ASSERT_TRUE (processed.isAtRest());
    ASSERT_TRUE (skipped.isAtRest());

    for (int i = 0; i < silentSamples; ++i)
    {
        double l = 0.0, r = 0.0;
        processed.process (l, r);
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
    expectSkipEqualsProcessing<PhaserEffect> ([] (PhaserEffect& e) { e.loadParameters ({ 0.0, 1.0, 0.6, 6.0, 3.0, 0.8, 1.0 }); }, 1777, false);
}

TEST (SkipSilence, FlangerSkipsItsSweepAndLines)
{
    expectSkipEqualsProcessing<FlangerEffect> ([] (FlangerEffect& e) { e.loadParameters ({ 2.0, 0.6, 0.8, 0.7, 1.0, 0.6, 1.0 }); }, 5000);
}

TEST (SkipSilence, ChorusSkipsItsSweepAndLines)
{
    expectSkipEqualsProcessing<ChorusEffect> ([] (ChorusEffect& e) { e.loadParameters ({ 0.0, 4.0, 1.0, 0.7, 1.0, 0.7 }, false); }, 3001);
}

TEST (SkipSilence, DelaySkipsItsFlutterGlideAndLines)
{
    // Sync off, a time that is still gliding when the silence starts, full flutter.
    expectSkipEqualsProcessing<DelayEffect> ([] (DelayEffect& e) { e.loadParameters ({ 60.0, 0.0, 0.5, 1.0, 2.0, 1.0 }, false, 120.0); }, 12345, false);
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
        ASSERT_EQ (processed.processSample (std::sin (i * 0.07)), skipped.processSample (std::sin (i * 0.07)));
    int waited = 0;
    while (! processed.isAtRest() && waited++ < 48000)
        ASSERT_EQ (processed.processSample (0.0), skipped.processSample (0.0));
    ASSERT_TRUE (skipped.isAtRest());
    for (int i = 0; i < 999; ++i)
        ASSERT_EQ (processed.processSample (0.0), 0.0);
    skipped.skipSilence (999);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ (processed.processSample (std::cos (i * 0.01)), skipped.processSample (std::cos (i * 0.01))) << i;
}
