#pragma once

#include "engine/KeyRange.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace veltrane::bench
{
/** One playing situation: keys struck together at the start and held to the end. */
struct BenchLoad
{
    juce::String name;
    double seconds = 0.0;    // measured length, after the warm-up
    std::vector<int> keys;   // MIDI note numbers, channel 1, velocity kVelocity
};

inline constexpr int kVelocity = 100;

/** No notes for 20 s; a ten-note chord across both hands held 20 s; all 61 keys held 10 s. */
std::vector<BenchLoad> standardLoads();

/** The note-ons of a load, all at the first sample of the first block. */
juce::MidiBuffer noteOnsFor (const BenchLoad& load);
} // namespace veltrane::bench
