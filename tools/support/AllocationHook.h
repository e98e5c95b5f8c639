#pragma once

#include <string>

namespace veltrane::alloc
{
/** Heap calls counted on threads that asked for counting.

    The program that links AllocationHook.cpp replaces malloc and its family
    (operator new and delete go through them, in this program and in every
    plug-in it loads). A thread that calls beginCounting() is counted until it
    calls endCounting(); every other thread, and the same thread outside that
    window, allocates freely and uncounted. An audio thread sets the window
    around processBlock once warm-up is over: whatever it allocates or frees
    there is an allocation on the audio thread. */
struct Counts
{
    long allocations = 0;
    long deallocations = 0;
    /** Heap calls in a counting window whose call stack never passes through
        the attributed code (see attributeTo); not in the two counts above. */
    long elsewhere = 0;

    long total() const noexcept { return allocations + deallocations; }
};

/** False in builds where a sanitizer owns malloc; nothing is counted then. */
bool isAvailable() noexcept;

/** Counts only heap calls made from code in [begin, end) or called by it: a
    host that loads a plug-in attributes to the plug-in's binary, so that the
    host's own bookkeeping on the audio thread is told apart. By default every
    heap call in a window counts. */
void attributeTo (const void* begin, const void* end) noexcept;

void beginCounting() noexcept;
void endCounting() noexcept;

/** Totals over all threads since the last reset. */
Counts counts() noexcept;
void reset() noexcept;

/** The call stack of the first counted call since the last reset, one frame a
    line (empty when nothing was counted). Call it outside a counting window. */
std::string firstCallStack();

/** Counts the calling thread for the lifetime of the object. */
struct ScopedCounting
{
    ScopedCounting() noexcept { beginCounting(); }
    ~ScopedCounting() { endCounting(); }
    ScopedCounting (const ScopedCounting&) = delete;
    ScopedCounting& operator= (const ScopedCounting&) = delete;
};
} // namespace veltrane::alloc
