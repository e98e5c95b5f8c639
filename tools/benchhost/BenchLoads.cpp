#include "BenchLoads.h"

namespace veltrane::bench
{
std::vector<BenchLoad> standardLoads()
{
    // A wide C major chord, five keys under the split (keys up to 55) and five
    // above it, so that both hands' sections sound. All ten lie inside every
    // peer's range (setbfree's upper manual starts at 36).
    const std::vector<int> chord { 36, 43, 48, 52, 55, 60, 64, 67, 72, 76 };

    std::vector<int> everyKey;
    for (int key = kLowestKey; key <= kHighestKey; ++key)
        everyKey.push_back (key);

    return { { "no notes", 20.0, {} },
             { "10-note chord", 20.0, chord },
             { "61 keys", 10.0, everyKey } };
}

juce::MidiBuffer noteOnsFor (const BenchLoad& load)
{
    juce::MidiBuffer midi;
    for (const int key : load.keys)
        midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) kVelocity), 0);
    return midi;
}
} // namespace veltrane::bench
