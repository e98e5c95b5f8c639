#include "support/Rigs.h"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
/** A little phrase for every section, with the pedal and several effects on;
    every event sits on the 32-sample grid. */
std::vector<ProcessorRig::Event> phrase()
{
    using M = juce::MidiMessage;
    const auto on = [] (int key, int vel) { return M::noteOn (1, key, (juce::uint8) vel); };
    const auto off = [] (int key) { return M::noteOff (1, key); };
    return {
        { 0, on (36, 100) },          { 0, on (60, 90) },
        { 32 * 40, on (64, 70) },     { 32 * 41, M::controllerEvent (1, 64, 127) },
        { 32 * 300, on (67, 127) },   { 32 * 300, off (60) },
        { 32 * 555, off (64) },       { 32 * 700, on (79, 40) },
        { 32 * 800, M::controllerEvent (1, 64, 0) }, { 32 * 801, off (36) },
        { 32 * 900, off (67) },       { 32 * 1100, off (79) },
    };
}

juce::AudioBuffer<double> renderPhrase (int blockSize)
{
    ProcessorRig rig (48000.0, blockSize);
    for (const char* id : { "swBassOn", "lhswPiano", "rhswPiano", "rhswClavichord", "lhswBrass", "rhswBrass",
                            "rhswCello", "rhswViolin", "vibraSwitch", "bswRetrigger",
                            "EffswBrassPhasing", "EffswPianosChorus", "EffswStringsDelay", "EffswBassFlanger" })
        rig.set (id, 1.0f);
    rig.set ("vibraDepth", 0.8f);
    rig.set ("vibraSpeed", 5.0f);
    rig.set ("DelayMixAmount", 0.4f);
    rig.set ("bFilterContour", 400.0f);
    rig.set ("bFilterEmphasis", 0.7f);
    return rig.render (48000, phrase());
}

void expectIdentical (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
} // namespace

TEST (Determinism, SameMidiGivesTheSameOutput)
{
    const auto first = renderPhrase (512);
    EXPECT_GT (rms (channel (first, 0)), 1.0e-3);
    expectIdentical (first, renderPhrase (512));
}

// With every event on the grid, the slices fall at the same samples whatever
// the host's block size, so the output is the same to the last bit.
TEST (Determinism, BlockSizeDoesNotChangeTheOutput)
{
    expectIdentical (renderPhrase (64), renderPhrase (512));
}
