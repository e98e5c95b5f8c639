#include "BenchLoads.h"

namespace veltrane::bench
{
std::vector<BenchLoad> standardLoads()
{
    // A wide C major chord, five keys under the split (keys up to 55) and five
    // above it, so that both hands' sections sound. All ten lie inside every
    // peer's range (setbfree's upper manual starts at 36).
    const std::vector<int> chord { 36, 43, 48, 52, 55, 60, 64, 67, 72, 76 };

    BenchLoad none { "no notes", 20.0, {} };
    BenchLoad ten { "10-note chord", 20.0, chord };
    BenchLoad all { "61 keys", 10.0, {} };
    all.wholeKeyboard = true;

    // A forearm across the keyboard: every voice starts in the same block.
    // Released halfway, so that each strike is a fresh attack on every key.
    BenchLoad onsets { "61-key onsets", 10.0, {} };
    onsets.wholeKeyboard = true;
    onsets.strikeEvery = 2.0;
    onsets.steady = false;

    // A musician choosing presets while holding a chord.
    BenchLoad patches { "patch loads", 20.0, chord };
    patches.patchEvery = 1.0;
    patches.steady = false;

    return { none, ten, all, onsets, patches };
}

BenchLoad onKeyboardOf (const BenchLoad& load, int lowestKey)
{
    auto played = load;
    if (load.wholeKeyboard)
    {
        played.keys.clear();
        for (int key = lowestKey; key < lowestKey + kNumKeys; ++key)
            played.keys.push_back (key);
    }
    return played;
}

juce::MidiBuffer noteOnsFor (const BenchLoad& load)
{
    juce::MidiBuffer midi;
    for (const int key : load.keys)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) kVelocity), 0);
    return midi;
}

juce::MidiBuffer noteOffsFor (const BenchLoad& load)
{
    juce::MidiBuffer midi;
    for (const int key : load.keys)
        midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
    return midi;
}
} // namespace veltrane::bench
