#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <type_traits>

namespace veltrane
{
/** Hands the latest of a value from the threads that set it to the audio
    thread, which takes it without waiting, locking or allocating.

    A triple buffer. Three slots of the value: the writer fills the slot it
    owns and swaps it, with one atomic exchange, for the middle slot, raising
    the fresh mark; the reader, when it sees the mark, swaps its own slot for
    the middle one by another exchange and reads the value there at leisure.
    Neither ever touches a slot the other owns, so neither ever waits: a value
    published while the reader still reads the last one simply waits in the
    middle, and of several published between two reads only the newest is
    seen (each is a whole setting, not a change to add up).

    Several threads may publish (a host's thread loading a state while the
    editor retunes): they queue for one another on a mutex that the reader
    never takes. The value must be trivially copyable: copying it can then
    neither throw nor allocate. */
template <typename Value>
class LatestValue
{
    static_assert (std::is_trivially_copyable_v<Value>, "copied on the audio thread");

public:
    explicit LatestValue (const Value& initial = {}) noexcept
    {
        slots.fill (initial);
    }

    /** Any thread but the reader's. */
    void publish (const Value& value)
    {
        const std::lock_guard<std::mutex> writers (writerLock);
        slots[(size_t) back] = value;
        back = middle.exchange (back | kFresh, std::memory_order_acq_rel) & kIndex;
    }

    /** The reader (the audio thread): the newest value published since the
        last call, or nullptr when there is none. The pointer stays valid, and
        the value unchanged, until the next call. */
    const Value* take() noexcept
    {
        if ((middle.load (std::memory_order_acquire) & kFresh) == 0)
            return nullptr;
        front = middle.exchange (front, std::memory_order_acq_rel) & kIndex;
        return &slots[(size_t) front];
    }

private:
    static constexpr int kIndex = 3;
    static constexpr int kFresh = 4;

    std::array<Value, 3> slots;
    std::atomic<int> middle { 1 };
    int front = 0; // the reader's slot
    int back = 2;  // the writers' slot, under writerLock
    std::mutex writerLock;
};
} // namespace veltrane
