#pragma once

#include "engine/KeyRange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace veltrane::bench
{
/** One playing situation. By default the keys are struck together during the
    warm-up and held to the end, so that the measured part is the steady load. */
struct BenchLoad
{
    juce::String name;
    double seconds = 0.0;      // measured length, after the warm-up
    std::vector<int> keys;     // MIDI note numbers, channel 1, velocity kVelocity
    bool wholeKeyboard = false; // the keys are the instrument's own 61 (see onKeyboardOf)
    double strikeEvery = 0.0;  // > 0: the keys go down in one measured block, again every so many
                               // seconds, and up halfway between: the onset, not the held chord
    double patchEvery = 0.0;   // > 0: a patch is loaded from the message thread every so many seconds
    bool steady = true;        // one of the three loads of the average tables

    /** The attacks or patch loads are what this load measures: only its worst blocks tell. */
    bool isBurst() const { return strikeEvery > 0.0 || patchEvery > 0.0; }
};

inline constexpr int kVelocity = 100;

/** No notes for 20 s; a ten-note chord across both hands held 20 s; all 61
    keys held 10 s. Then the two bursts of the worst-block table: all 61 keys
    struck in one block (every 2 s for 10 s), and the chord held while a patch
    is loaded every second for 20 s. */
std::vector<BenchLoad> standardLoads();

/** The load with its keys on an instrument whose 61-key keyboard starts at
    lowestKey (a peer's manual need not span ours). */
BenchLoad onKeyboardOf (const BenchLoad& load, int lowestKey);

/** The note-ons of a load, all at the first sample of a block. */
juce::MidiBuffer noteOnsFor (const BenchLoad& load);

/** The note-offs of a load, all at the first sample of a block. */
juce::MidiBuffer noteOffsFor (const BenchLoad& load);
} // namespace veltrane::bench
