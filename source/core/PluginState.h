#pragma once

#include "core/MidiLearn.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace veltrane
{
/** The saved state and patch file format: "VC2!", a 32-bit length, the
    single-line XML of the parameters and the MIDI-learn table, a zero byte. */
namespace PluginState
{
    /** Writes the parameters and the MIDI-learn table. */
    void write (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn, juce::MemoryBlock& destData);

    /** Reads bytes written by write(); bytes that are not a valid state change nothing.
        Returns true when the state was applied. */
    bool read (juce::AudioProcessorValueTreeState& parameters, MidiLearn& midiLearn, const void* data, int sizeInBytes);

    /** The XML inside state bytes, or nullptr when the header or the XML root is not valid. */
    std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);
} // namespace PluginState
} // namespace veltrane
