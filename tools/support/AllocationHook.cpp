/*
 * Replaces the C heap entry points in the executable with wrappers that call noteCall and then
 * forward to glibc's internal __libc_* functions. noteCall counts only on threads whose
 * thread-local flag beginCounting has set, and it blocks its own re-entry. When a range was given
 * to attributeTo, it walks a backtrace to file the call either as an allocation or deallocation,
 * or as elsewhere. The first attributed call's frames are kept for firstCallStack to symbolise
 * later, and reset clears the counters and reopens that slot. Sanitizer builds leave the wrappers
 * out, and isAvailable reports false.
 */
#include "AllocationHook.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <execinfo.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_MEMORY__)
 // Sanitizers replace malloc themselves, so a second replacement is left out. GCC signals them
 // with __SANITIZE_* macros and Clang with __has_feature.
 #define VELTRANE_ALLOCATION_HOOK 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define VELTRANE_ALLOCATION_HOOK 0
 #endif
#endif
#ifndef VELTRANE_ALLOCATION_HOOK
 #define VELTRANE_ALLOCATION_HOOK 1
#endif

namespace veltrane::alloc
{
namespace
{
    std::atomic<long> allocationCount { 0 };
    std::atomic<long> deallocationCount { 0 };
    std::atomic<long> elsewhereCount { 0 };
    // While begin >= end, which includes the initial 0 and 0, noteCall treats every counted call
    // as attributed.
    std::atomic<std::uintptr_t> attributedBegin { 0 };
    std::atomic<std::uintptr_t> attributedEnd { 0 };

    // Plain thread-locals with constant initialisers: reading them inside
    // malloc needs no allocation and no initialisation guard.
    thread_local bool counting = false;
    // Set while noteCall runs, so that a heap call made by backtrace or by the counters themselves
    // returns at once instead of recursing.
    thread_local bool insideHook = false;

    constexpr int kMaxFrames = 48;
    // Written at most once per reset, by the thread that wins firstTaken.
    void* firstFrames[kMaxFrames];
    std::atomic<int> numFirstFrames { 0 };
    std::atomic<bool> firstTaken { false };

    void noteCall (bool isAllocation) noexcept
    {
        // Threads outside a counting window pay only these two thread-local reads.
        if (! counting || insideHook)
            return;

        insideHook = true;

        void* frames[kMaxFrames];
        const int numFrames = backtrace (frames, kMaxFrames);

        bool attributed = true;
        const auto begin = attributedBegin.load (std::memory_order_relaxed);
        const auto end = attributedEnd.load (std::memory_order_relaxed);
        // For example, attributeTo (0x1000, 0x2000): a call with any frame at 0x1a00 is counted as
        // an allocation or deallocation. A call whose frames all lie outside the range only raises
        // elsewhereCount.
        if (begin < end)
        {
            attributed = false;
            for (int i = 0; i < numFrames && ! attributed; ++i)
            {
                const auto address = reinterpret_cast<std::uintptr_t> (frames[i]);
                attributed = address >= begin && address < end;
            }
        }

        if (! attributed)
        {
            elsewhereCount.fetch_add (1, std::memory_order_relaxed);
        }
        else
        {
            (isAllocation ? allocationCount : deallocationCount).fetch_add (1, std::memory_order_relaxed);
            // The exchange lets exactly one counted call after a reset copy its frames, even when
            // several threads race.
            if (! firstTaken.exchange (true))
            {
                for (int i = 0; i < numFrames; ++i)
                    firstFrames[i] = frames[i];
                // Stored after the copy, so that firstCallStack sees a nonzero count only once the
                // frames are in place.
                numFirstFrames.store (numFrames);
            }
        }

        insideHook = false;
    }

    // backtrace() loads its unwinder on first use, which allocates: do that
    // now, long before any counting window.
    struct UnwinderWarmUp
    {
        // Runs during static initialisation of this file, before any thread can open a window.
        UnwinderWarmUp()
        {
            void* frames[4];
            backtrace (frames, 4);
        }
    } unwinderWarmUp;
} // namespace

bool isAvailable() noexcept { return VELTRANE_ALLOCATION_HOOK != 0; }

void attributeTo (const void* begin, const void* end) noexcept
{
    attributedBegin.store (reinterpret_cast<std::uintptr_t> (begin));
    attributedEnd.store (reinterpret_cast<std::uintptr_t> (end));
}

// Affects only the calling thread, because the flag is thread-local.
void beginCounting() noexcept { counting = true; }
void endCounting() noexcept { counting = false; }

Counts counts() noexcept
{
    return { allocationCount.load(), deallocationCount.load(), elsewhereCount.load() };
}

void reset() noexcept
{
    allocationCount.store (0);
    deallocationCount.store (0);
    elsewhereCount.store (0);
    // Cleared together with firstTaken, so that firstCallStack returns empty until a new first
    // call is recorded.
    numFirstFrames.store (0);
    firstTaken.store (false);
}

std::string firstCallStack()
{
    const int n = numFirstFrames.load();
    if (n <= 0)
        return {};

    std::string text;
    // backtrace_symbols returns one block that is released with free, which is the wrapper below.
    // If it returns null, the text stays empty.
    if (char** symbols = backtrace_symbols (firstFrames, n))
    {
        for (int i = 0; i < n; ++i)
            text.append ("    ").append (symbols[i]).append ("\n");
        free (symbols);
    }
    return text;
}
} // namespace veltrane::alloc

#if VELTRANE_ALLOCATION_HOOK
// glibc's own allocator under its exported internal names; replacing the
// public names in the executable routes every caller in the process (the C++
// runtime's operator new, JUCE, a loaded plug-in) through the counters below.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void __libc_free (void*);
    void* __libc_memalign (size_t, size_t);
    void* __libc_valloc (size_t);
    void* __libc_pvalloc (size_t);

    void* malloc (size_t size)
    {
        veltrane::alloc::noteCall (true);
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        veltrane::alloc::noteCall (true);
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        // realloc (p, 0) with a non-null p counts as a deallocation. realloc (nullptr, n) and any
        // call with a nonzero size count as allocations.
        veltrane::alloc::noteCall (size != 0 || pointer == nullptr);
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        // free (nullptr) releases nothing, so it is not counted.
        if (pointer != nullptr)
            veltrane::alloc::noteCall (false);
        __libc_free (pointer);
    }

    void* memalign (size_t alignment, size_t size)
    {
        veltrane::alloc::noteCall (true);
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        veltrane::alloc::noteCall (true);
        // Served by memalign, with the same counting.
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        // The alignment must be a power of two and a multiple of sizeof (void*). On a 64-bit
        // build, 24 fails the power-of-two test and 4 fails the multiple test. Either way EINVAL
        // is returned before anything is counted.
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;

        veltrane::alloc::noteCall (true);
        void* pointer = __libc_memalign (alignment, size);
        // A null result for size 0 is not a failure: result is set to null and 0 is returned.
        if (pointer == nullptr && size != 0)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    void* valloc (size_t size)
    {
        veltrane::alloc::noteCall (true);
        return __libc_valloc (size);
    }

    void* pvalloc (size_t size)
    {
        veltrane::alloc::noteCall (true);
        return __libc_pvalloc (size);
    }
}
#endif
