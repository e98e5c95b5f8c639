#pragma once

#include "MidiFileEvents.h"
#include "RenderOptions.h"

#include "core/Tuning.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace veltrane
{
class VeltranesAudioProcessor;

/** Plays a MIDI file through the real processor, block by block as a host
    would, and writes the output as a 32-bit float WAV.

    Every input is read and every output file opened before the first block,
    so bad input stops the tool before any work; the WAV and the saved state
    are written to hidden temporary files next to their targets and only
    moved into place once complete, so no half-written file is ever left,
    not even when SIGINT, SIGTERM or SIGHUP ends the render. */
class OfflineRenderer
{
public:
    struct Stats
    {
        double audioSeconds = 0.0;
        double processingSeconds = 0.0; // wall clock spent inside processBlock only
    };

    explicit OfflineRenderer (RenderOptions options);

    /** Renders and writes the files. Bad input or a file that cannot be read
        or written ends the program through juce::ConsoleApplication::fail. */
    Stats run();

private:
    /** The events of every track, merged in time order, and the file's end in seconds. */
    void loadMidi();
    juce::MemoryBlock loadState() const;
    /** The scale and the key map the options name, read and checked. */
    void loadTuning();
    void configure (VeltranesAudioProcessor& processor, const juce::MemoryBlock& state) const;

    RenderOptions options;
    MidiFileEvents fileEvents;
    std::optional<Tuning> scale;
    std::optional<Tuning::KeyMap> keyMap;
};
} // namespace veltrane
