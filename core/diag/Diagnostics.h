#pragma once

#include "core/diag/StopEvent.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#if defined(__GNUC__)
#define QO_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))
#else
#define QO_PRINTF_FORMAT(formatIndex, firstArg)
#endif

namespace qo::core
{

/** The process-wide diagnostics: one log file per host process, the heartbeats and instance
    counts, and the freeze watchdog that reports a stalled user-interface thread. Created on first
    use and never destroyed, so the log stays open to the end of the process. Plain C++, no JUCE:
    it also builds for Windows with a cross compiler. */
class Diagnostics
{
public:
    static Diagnostics& instance();

    /** printf-style; cut at 511 characters. Any thread but the audio callback. */
    void log(const char* format, ...) QO_PRINTF_FORMAT(2, 3);

    /** One time-stamped line; the caller holds logMutex. */
    void writeLine(const char* text);

    /** Opens the log file; the caller holds logMutex. */
    void openLog();

    /** Host thread, from the processor base. Never throws: a watchdog that cannot start (no
        thread or memory left) just leaves the process unwatched. */
    void processorCreated(const char* processorName, const char* version);
    void processorDestroyed(const char* processorName);

    /** Start of every audio block: one tick read and one store, nothing else. */
    void audioBeat() noexcept { lastAudioBeatMs.store(now(), std::memory_order_relaxed); }

    void editorOpened();
    void uiBeat() noexcept { lastUiBeatMs.store(now(), std::memory_order_relaxed); }
    void editorClosed();

    std::mutex logMutex;
    std::FILE* file = nullptr;
    std::string name;
    std::string logPath;
    std::string diagFolder;
    std::atomic<uint64_t> lastUiBeatMs{ 0 };
    std::atomic<uint64_t> lastAudioBeatMs{ 0 };
    std::atomic<int32_t> openEditors{ 0 };
    std::atomic<int32_t> liveProcessors{ 0 };
    std::mutex watchdogMutex;
    std::thread watchdogThread;
    std::unique_ptr<StopEvent> stopEvent;
    /** Set with stopEvent: a report under way cuts its stack capture short. */
    std::atomic<bool> stopping{ false };
    bool symbolsReady = false;

    /** The watchdog's timing. Tests shorten these; the product never changes them. */
    struct Timing
    {
        unsigned pollMs = 1000;
        uint64_t freezeMs = 5000;
        uint64_t reportGapMs = 30000;
        /** A report's stack capture holds each thread at most captureThreadMs and gathers threads
            for at most captureTotalMs (threads not reached by then are left out); naming the
            frames comes after, while the threads run again. */
        unsigned captureThreadMs = 100;
        unsigned captureTotalMs = 1000;
    };
    /** Any thread, also while the watchdog runs: it takes the new values at its next poll. */
    void setTiming(const Timing& newTiming);
    Timing getTiming() const;
    /** The tick source; tests drive time through it. */
    std::atomic<uint64_t (*)()> clock;
    /** Completed watchdog polls, so tests can step in lock-step with the thread. */
    std::atomic<uint64_t> watchdogPolls{ 0 };

    uint64_t now() const noexcept { return clock.load(std::memory_order_relaxed)(); }

    /** Where a freeze report's memory dump goes, for the tick count at the time of writing. */
    std::string dumpPath(uint64_t tick) const;

    /** Records a dump file just written (watchdog thread) and deletes this process's oldest ones
        beyond maxDumps, so a long freeze cannot fill the disk. Throws std::bad_alloc only. */
    void dumpWritten(const std::string& path);

    /** Deletes the logs of earlier processes ("<name>-<pid>.log") in folder that are neither among
        the newest keepLogs nor younger than keepLogDays days; keepPath (this process's log) always
        stays. Called when the log is opened; swallows every error. */
    static void pruneLogs(const std::string& folder, const std::string& keepPath) noexcept;

    static constexpr size_t keepLogs = 20;
    static constexpr int keepLogDays = 14;
    static constexpr long maxLogBytes = 8388608;
    static constexpr int maxMessageLength = 511;
    static constexpr size_t maxDumps = 5;

private:
    Diagnostics();
    std::deque<std::string> dumps;
    mutable std::mutex timingMutex;
    Timing timing;

    void startWatchdog();
    void stopWatchdogIfLast(int32_t countBefore);
    void runWatchdog();
};

} // namespace qo::core
