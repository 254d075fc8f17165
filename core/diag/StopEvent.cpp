/*
 * Backs StopEvent with a manual-reset Win32 event on Windows, and with a mutex, condition variable
 * and flag elsewhere. Once set, the event stays signalled and every wait returns at once until
 * reset is called. Only the Windows version can report an invalid event or a failed wait.
 */
#include "core/diag/StopEvent.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#endif

namespace qo::core
{

#if defined(_WIN32)

struct StopEvent::Impl
{
    // TRUE makes the event manual-reset, and FALSE starts it unsignalled. A null handle from a
    // failed creation is checked by every method below.
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

StopEvent::StopEvent() : impl(std::make_unique<Impl>()) {}

// Like the watchdog's event handle, never closed while the process runs; closing here on
// destruction keeps tests tidy.
StopEvent::~StopEvent()
{
    if (impl->handle != nullptr)
        CloseHandle(impl->handle);
}

bool StopEvent::isValid() const
{
    return impl->handle != nullptr;
}

void StopEvent::set()
{
    if (impl->handle != nullptr)
        SetEvent(impl->handle);
}

void StopEvent::reset()
{
    if (impl->handle != nullptr)
        ResetEvent(impl->handle);
}

StopEvent::WaitResult StopEvent::wait(unsigned milliseconds)
{
    if (impl->handle == nullptr)
        return WaitResult::failed;

    // WAIT_FAILED and any other result map to failed.
    switch (WaitForSingleObject(impl->handle, milliseconds))
    {
    case WAIT_TIMEOUT:
        return WaitResult::timeout;
    case WAIT_OBJECT_0:
        return WaitResult::signalled;
    default:
        return WaitResult::failed;
    }
}

#else

struct StopEvent::Impl
{
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
};

StopEvent::StopEvent() : impl(std::make_unique<Impl>()) {}
StopEvent::~StopEvent() = default;

bool StopEvent::isValid() const
{
    return true;
}

void StopEvent::set()
{
    {
        const std::lock_guard<std::mutex> lock(impl->mutex);
        impl->signalled = true;
    }
    // The flag changes under the lock, so a waiter cannot miss it; the notification comes after
    // unlocking, so woken waiters do not block again on the mutex.
    impl->changed.notify_all();
}

void StopEvent::reset()
{
    const std::lock_guard<std::mutex> lock(impl->mutex);
    impl->signalled = false;
}

StopEvent::WaitResult StopEvent::wait(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(impl->mutex);
    // The predicate handles spurious wakeups. Its final value is returned, so a set that arrives
    // just as the time runs out still reports signalled; a wait of 0 ms just reports the current
    // state.
    const bool set =
        impl->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return impl->signalled; });
    return set ? WaitResult::signalled : WaitResult::timeout;
}

#endif

} // namespace qo::core
