/*
 * Counts the heap allocations and lock acquisitions a thread makes while a RealtimeGuard is alive.
 * The test program defines the C allocation functions and the pthread and semaphore locking calls
 * itself, so every caller in the process reaches these definitions first. Each one bumps a
 * thread-local counter while that thread is watching, then forwards to the real implementation.
 * Allocations go to glibc's __libc_ entry points, or through the sanitizer's malloc hook under
 * AddressSanitizer or ThreadSanitizer. Locks go to the next definition found by dlsym(RTLD_NEXT).
 * Because the counters are thread_local, a guard sees only the calls of the thread it was made on.
 */
#include "RealtimeGuard.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstddef>

namespace
{
// Off by default, so calls made outside a guard's life are not counted.
thread_local bool watching = false;
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

void noteAllocation()
{
    if (watching)
        ++allocationCount;
}

void noteLock()
{
    if (watching)
        ++lockCount;
}

// Finds the definition that follows this program's own in symbol search order, so the wrappers
// below reach the library's function instead of calling themselves.
template <typename Fn> Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
} // namespace

// Resets before switching on, so each guard starts from zero; a second guard on the same thread
// resets the first one's counts too.
RealtimeGuard::RealtimeGuard()
{
    allocationCount = 0;
    lockCount = 0;
    watching = true;
}

RealtimeGuard::~RealtimeGuard()
{
    watching = false;
}

long RealtimeGuard::allocations() const
{
    return allocationCount;
}

long RealtimeGuard::locks() const
{
    return lockCount;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers own malloc and friends (a block from glibc freed into their allocator would be a
// fault of its own), so allocations are counted through their hook instead. The locking calls
// below still apply: they forward to the sanitizer's interceptors, the next definition in line.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));

namespace
{
// Installed during static initialisation, before main runs; the free hook does nothing because
// only acquiring memory is counted.
[[maybe_unused]] const int allocationHookInstalled = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { noteAllocation(); }, [](const volatile void*) {});
} // namespace
#else
// glibc's own entry points, so the replacements below need no dlsym (which may allocate).
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);

extern "C" void* malloc(size_t size)
{
    noteAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size)
{
    noteAllocation();
    return __libc_realloc(p, size);
}

extern "C" void* memalign(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    noteAllocation();
    // Counted even when the alignment is refused. The alignment must be a power of two and a
    // multiple of sizeof(void*): 16 passes on a 64-bit build, while 24 fails because 24 & 23 is
    // 16.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

// Frees are forwarded without being counted.
extern "C" void free(void* p)
{
    __libc_free(p);
}
#endif

extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
    // The function-local static resolves the real function once, on the first call; later calls go
    // straight to it.
    static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    noteLock();
    return real(m);
}

extern "C" int pthread_mutex_trylock(pthread_mutex_t* m)
{
    static auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    // Counted before the call, so a trylock that finds the lock taken still counts.
    noteLock();
    return real(m);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    noteLock();
    return real(l);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    static auto real = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    noteLock();
    return real(l);
}

// Semaphore waits count as locks too, since they can block the thread.
extern "C" int sem_wait(sem_t* s)
{
    static auto real = next<int (*)(sem_t*)>("sem_wait");
    noteLock();
    return real(s);
}
