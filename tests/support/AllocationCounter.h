#pragma once

// Counts the heap allocations and releases made by the calling thread while a
// ScopedAllocationCounter lives: malloc, calloc, realloc, the aligned forms and
// every operator new (which end in malloc). Other threads are not counted, so
// a test can scope it to one processBlock call on its own thread.

namespace veltrane::test
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    int allocations() const noexcept;
    int releases() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    int allocationsAtStart, releasesAtStart;
};
} // namespace veltrane::test
