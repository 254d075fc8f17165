#pragma once

#include "core/diag/Diagnostics.h"
#include "core/diag/Platform.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace qo::test
{

/** The watchdog on a clock that only the test moves, polling every 2 ms with the product's
    thresholds, so a test steps through minutes of freezes in lock-step with the thread. While one
    exists the diagnostics read this clock; its destructor puts back the system clock and the
    product's timing. Test thread; one at a time. */
class WatchdogClock
{
public:
    explicit WatchdogClock(uint64_t startMs = 1000000, qo::core::Diagnostics::Timing timing = { 2, 5000, 30000 })
    {
        current = startMs;
        auto& d = qo::core::Diagnostics::instance();
        d.setTiming(timing);
        d.clock = &now;
    }

    ~WatchdogClock()
    {
        auto& d = qo::core::Diagnostics::instance();
        d.setTiming({});
        d.clock = &qo::core::Platform::tickCountMs;
    }

    static uint64_t now() { return current.load(); }

    /** Moves the clock without waiting for the watchdog. */
    static void jump(uint64_t ms) { current += ms; }

    /** Moves the clock on by ms and waits until the watchdog has finished a poll that read the new
        time; false when it did not within a deadline far beyond any loaded machine's delays (a
        watchdog that stopped polling), so the test fails instead of hanging. */
    static bool advance(uint64_t ms)
    {
        auto& d = qo::core::Diagnostics::instance();
        current += ms;
        // A poll counts itself before it reads the clock: the next count is a poll that reads the
        // new time, and the one after it starts only once that poll is done.
        const auto polls = d.watchdogPolls.load();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (d.watchdogPolls.load() < polls + 2)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

private:
    static inline std::atomic<uint64_t> current{ 0 };
};

} // namespace qo::test
