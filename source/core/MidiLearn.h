#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

namespace veltrane
{
/** One MIDI-learn assignment. */
struct MidiMapping
{
    juce::String parameterId;
    int domain = 128; // 128 plain controller, 16384 14-bit parameter number
    int max = 0;      // largest controller value seen since the binding
};

/** The MIDI-learn table and the pending learn request, shared by the audio
    thread (binding and applying controllers) and the message thread (the
    learn menu, clearing, saving and loading). */
class MidiLearn
{
public:
    using Table = std::map<int, MidiMapping>;

    explicit MidiLearn (juce::AudioProcessorValueTreeState& parameters);

    // Message thread.
    void beginMidiLearn (const juce::String& parameterId);
    void clearMidiLearn (const juce::String& parameterId);
    bool isLearning (const juce::String& parameterId) const;

    /** A copy of the table, with every binding the audio thread has made so far. */
    Table copyTable();
    /** Replaces the whole table (state loading); a pending request stays pending. */
    void replaceTable (Table newTable);

    // Audio thread: a complete controller message from the parser.
    void handleLearnedController (int number, int value, int domain) noexcept;

private:
    juce::AudioProcessorValueTreeState& parameters;
    Table midiLearnMap;
    std::atomic<bool> learnArmed { false };
    juce::String learnParameterId;
    mutable std::mutex lock;
};
} // namespace veltrane
