#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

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

    The audio thread never allocates or frees memory here: the table holds one
    binding per number a controller message can carry (the plain controllers and
    the 14-bit parameter numbers share the same 16384 numbers), made once at
    construction, and a binding names its parameter by an index into a list of ids
    that only the message thread extends. Learning fills a binding, applying
    reads one; neither copies a string. */
class MidiLearn
{
public:
    /** Ascending by controller number, as a state saves it. */
    using Table = std::map<int, MidiMapping>;

    /** Controller messages that can wait for the lock; far more than can
        arrive while the message thread holds it for a copy or a swap. */
    static constexpr int kPendingCapacity = 4096;
    /** Numbers a controller message can carry: 0..127 plain, 0..16383 14-bit. */
    static constexpr int kNumControllerNumbers = 16384;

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

    /** One controller number's binding; idIndex -1 when it drives nothing. */
    struct ControllerBinding
    {
        int idIndex = -1;
        int domain = 128;
        int max = 0;
    };

    // All need the lock held.
    void setBinding (int number, const ControllerBinding& binding) noexcept;
    template <typename Visit>
    void forEachActiveBinding (Visit&& visit) const;
    void replayDeferred() noexcept;
    void bindOrApply (const ControllerMessage& message) noexcept;
    /** The index of the id in ids, added when new (message thread only). */
    int indexOfId (const juce::String& parameterId);

    juce::AudioProcessorValueTreeState& parameters;

    mutable std::mutex lock;
    std::vector<ControllerBinding> bindings;
    /** One bit per binding that drives something, so that a save or a clear
        under the lock visits those only, not all 16384. */
    std::array<std::uint64_t, kNumControllerNumbers / 64> bound {};
    /** Bindings loaded from a state for numbers no controller can send (a
        negative or huge CC): they drive nothing, but are saved again as they
        came. Only the message thread touches them. */
    Table unreachable;
    /** Every id a binding or the request can name, and the parameter of each
        (null for an id that names none). Starts with all the parameters. */
    juce::StringArray ids;
    std::vector<juce::RangedAudioParameter*> targets;

    std::atomic<bool> learnArmed { false };
    int learnIdIndex = -1;

    juce::AbstractFifo deferredFifo { kPendingCapacity };
    std::array<ControllerMessage, (size_t) kPendingCapacity> deferred {};
    std::atomic<int> numDeferred { 0 };
    std::atomic<int> numOverflowed { 0 };
};
} // namespace veltrane
