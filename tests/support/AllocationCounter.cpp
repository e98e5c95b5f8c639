#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>

// Under a sanitizer the runtime owns malloc and offers hooks of its own; in a
// plain build the allocation functions are replaced for the whole program and
// handed on to the C library's own entry points.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define VELTRANE_SANITIZER_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define VELTRANE_SANITIZER_HOOKS 1
 #endif
#endif

namespace
{
// Initial-exec TLS: reading it never allocates, which matters inside malloc itself.
__attribute__ ((tls_model ("initial-exec"))) thread_local int armed = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int allocationCount = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local int releaseCount = 0;

inline void noteAllocation() noexcept
{
    if (armed > 0)
        ++allocationCount;
}

inline void noteRelease (const void* p) noexcept
{
    if (armed > 0 && p != nullptr)
        ++releaseCount;
}
} // namespace

#if VELTRANE_SANITIZER_HOOKS
// Declared here: GCC's runtimes export it without shipping the header.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, size_t) { noteAllocation(); }
void freeHook (const volatile void* p) { noteRelease (const_cast<const void*> (p)); }

const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook) != 0;
} // namespace
#else
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result == nullptr && size != 0 ? 12 : 0; // ENOMEM
    }

    void free (void* p)
    {
        noteRelease (p);
        __libc_free (p);
    }
}
#endif

namespace veltrane::test
{
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : allocationsAtStart (allocationCount), releasesAtStart (releaseCount)
{
    ++armed;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { --armed; }

int ScopedAllocationCounter::allocations() const noexcept { return allocationCount - allocationsAtStart; }
int ScopedAllocationCounter::releases() const noexcept { return releaseCount - releasesAtStart; }
} // namespace veltrane::test
