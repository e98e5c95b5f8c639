#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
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
    learn menu, clearing, saving and loading).

    How the two threads share it: one mutex guards the table and the request.
    The message thread takes it (its work under it is short: a copy, a swap,
    a few erasures). The audio thread only ever try-locks it. A controller
    message that finds the lock taken is not dropped but pushed, as plain
    numbers, into a lock-free single-producer FIFO; whoever next holds the
    lock (the audio thread at its next controller or block, or the message
    thread before any save, load, clear or new request) first replays the
    FIFO in arrival order. Whether a message binds or applies is decided only
    under the lock, at replay, so a deferred binding always takes the request
    that was pending when it is replayed, and every binding is in the table
    before the next save or clear reads it.

    The audio thread never frees memory here either: the ids in the table and
    in the request share the parameter's own id string (or one kept alive in
    retainedIds), so overwriting an entry or resetting the request never drops
    the last reference to a string. Creating a table entry is its only
    allocation. */
class MidiLearn
{
public:
    using Table = std::map<int, MidiMapping>;

    /** Controller messages that can wait for the lock; far more than can
        arrive while the message thread holds it for a copy or a swap. */
    static constexpr int kPendingCapacity = 4096;

    explicit MidiLearn (juce::AudioProcessorValueTreeState& parameters);

    // Message thread.
    void beginMidiLearn (const juce::String& parameterId);
    void clearMidiLearn (const juce::String& parameterId);
    bool isLearning (const juce::String& parameterId) const;

    /** A copy of the table, with every binding the audio thread has made so far. */
    Table copyTable();
    /** Replaces the whole table (state loading); a pending request stays pending. */
    void replaceTable (Table newTable);

    // Audio thread.
    /** A complete controller message from the parser: binds it when a request
        is pending, else applies it to the parameter mapped to its number. */
    void handleLearnedController (int number, int value, int domain) noexcept;
    /** Replays controller messages that had to wait for the lock; called at
        the start of every block so that none waits longer than a block. */
    void flushDeferredControllers() noexcept;

    /** Messages that found the lock taken and waited in the FIFO, and those
        lost because the FIFO was full (diagnostics for tests and tools). */
    int getNumDeferred() const noexcept { return numDeferred.load (std::memory_order_relaxed); }
    int getNumOverflowed() const noexcept { return numOverflowed.load (std::memory_order_relaxed); }

private:
    struct ControllerMessage
    {
        int number = 0;
        int value = 0;
        int domain = 128;
    };

    // Both need the lock held.
    void replayDeferred() noexcept;
    void bindOrApply (const ControllerMessage& message) noexcept;

    /** The same id, sharing storage with a string that outlives the table. */
    juce::String retainId (const juce::String& parameterId);

    juce::AudioProcessorValueTreeState& parameters;

    mutable std::mutex lock;
    Table midiLearnMap;
    std::atomic<bool> learnArmed { false };
    juce::String learnParameterId;
    juce::StringArray retainedIds;

    juce::AbstractFifo deferredFifo { kPendingCapacity };
    std::array<ControllerMessage, (size_t) kPendingCapacity> deferred {};
    std::atomic<int> numDeferred { 0 };
    std::atomic<int> numOverflowed { 0 };
};
} // namespace veltrane
