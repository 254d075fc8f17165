#pragma once

#include <memory>

namespace qo::core
{

/** A manual-reset event the watchdog thread waits on: a Windows event object, or a condition
    variable elsewhere. */
class StopEvent
{
public:
    StopEvent();
    ~StopEvent();

    /** False if the event could not be created; waits on it then fail at once. */
    bool isValid() const;

    void set();
    void reset();

    enum class WaitResult
    {
        timeout,
        signalled,
        failed
    };
    WaitResult wait(unsigned milliseconds);

    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace qo::core
