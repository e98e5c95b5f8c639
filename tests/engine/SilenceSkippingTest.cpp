// Silence is skipped stage by stage: a section, an effect, the STRINGS chain
// or the limiter whose input is exact silence and whose state is at rest is
// not run. That must never be heard: a phrase, a long silence in which every
// stage comes to rest and a phrase again render to the same bits with skipping
// on and off. (The phaser, the resonators and the delay's filters can leave a
// tail frozen a little above the smallest normal number, where flushed
// products stop the decay; such a stage keeps running, as it must. The
// effects' own tests skip them from rest.)

#include "effects/SilenceSkipping.h"
#include "support/Rigs.h"

#include <gtest/gtest.h>

using namespace veltrane;
using namespace veltrane::test;

namespace
{
juce::AudioBuffer<double> renderPhrases (bool skipping, double rate)
{
    silenceSkippingEnabled() = skipping;
    ProcessorRig rig (rate, 512);
    for (const char* id : { "swBassOn", "lhswPiano", "rhswPiano", "lhswClavichord", "rhswClavichord", "lhswBrass", "rhswBrass",
                            "lhswCello", "rhswCello", "lhswViolin", "rhswViolin", "vibraSwitch",
                            "EffswBrassFlanger", "EffswPianosChorus", "EffswStringsChorus", "EffswStringsReso" })
        rig.set (id, 1.0f);
    rig.set ("vibraDepth", 0.5f);
    rig.set ("FlaFeedBack", 0.5f);
    rig.set ("bFilterContour", 500.0f);
    rig.set ("bFilterEmphasis", 0.9f);

    using M = juce::MidiMessage;
    const auto at = [rate] (double s) { return (int) (s * rate); };
    std::vector<ProcessorRig::Event> events;
    for (int key : { 40, 52, 64, 71 })
    {
        events.push_back ({ 0, M::noteOn (1, key, (juce::uint8) 100) });
        events.push_back ({ at (0.3), M::noteOff (1, key) });
        // Long after every tail has died away: the same keys again.
        events.push_back ({ at (9.0), M::noteOn (1, key, (juce::uint8) 90) });
        events.push_back ({ at (9.3), M::noteOff (1, key) });
    }
    auto out = rig.render (at (10.0), events);
    silenceSkippingEnabled() = true;
    return out;
}
} // namespace

TEST (SilenceSkipping, APhraseAfterLongSilenceSoundsTheSameWithAndWithoutSkipping)
{
    const double rate = 22050.0; // a low rate keeps the twelve seconds quick
    const auto skipped = renderPhrases (true, rate);
    const auto full = renderPhrases (false, rate);

    const auto left = channel (skipped, 0);
    EXPECT_GT (rms (left, 0, (size_t) (0.3 * rate)), 1.0e-3);
    EXPECT_EQ (peak (left, (size_t) (8.5 * rate), (size_t) (9.0 * rate)), 0.0) << "the tails should have died to exact silence";
    EXPECT_GT (rms (left, (size_t) (9.0 * rate), (size_t) (9.3 * rate)), 1.0e-3);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < skipped.getNumSamples(); ++i)
            ASSERT_EQ (skipped.getSample (ch, i), full.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}
