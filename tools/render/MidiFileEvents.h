#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace veltrane
{
/** One event of a MIDI file, placed on the render's sample clock. */
struct TimedMidiEvent
{
    juce::int64 sample;
    juce::MidiMessage message;
};

/** What a render plays from a Standard MIDI File. */
struct MidiFileEvents
{
    /** Every event but the meta events, in time order; events at the same time
        keep their track order and their order within the track. */
    std::vector<TimedMidiEvent> events;
    /** The time of the file's last event, meta events included. */
    double endSeconds = 0.0;
};

/** Reads a format 0 or 1 file with its tempo map, in time linear in the
    number of events (the framework's conversion of ticks to seconds walks the
    whole tempo map for every event, and its merging sorts again per track).
    Returns an empty string, or what is wrong with the file. */
juce::String readMidiFile (juce::InputStream& stream, double sampleRate, MidiFileEvents& result);

/** Adds an event that is at or after every event already in the buffer, in
    constant time: the buffer's own addEvent searches for the place from the
    start, so a block holding n events would cost n squared. */
void appendInTimeOrder (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int sampleNumber);
} // namespace veltrane
