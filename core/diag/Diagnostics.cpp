#include "core/diag/Diagnostics.h"

#include "core/diag/FreezeReport.h"
#include "core/diag/Platform.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <exception>
#include <filesystem>
#include <vector>

namespace qo::core
{

Diagnostics& Diagnostics::instance()
{
    // Deliberately leaked: the log must outlive every static destructor of the host.
    static Diagnostics* const diagnostics = new Diagnostics();
    return *diagnostics;
}

Diagnostics::Diagnostics() : clock(&Platform::tickCountMs) {}

void Diagnostics::log(const char* format, ...)
{
    char message[maxMessageLength + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);

    const std::lock_guard<std::mutex> lock(logMutex);
    writeLine(message);
}

void Diagnostics::writeLine(const char* text)
{
    if (file == nullptr)
        return;

    const auto t = Platform::localTime();
    std::fprintf(file, "%02d:%02d:%02d.%03d [t%5lu] %s\n", t.hour, t.minute, t.second, t.millisecond,
                 Platform::currentThreadId(), text);
    std::fflush(file);

    if (std::ftell(file) > maxLogBytes)
    {
        std::fclose(file);
        file = std::fopen(logPath.c_str(), "w");
    }
}

void Diagnostics::openLog()
{
    const auto appData = Platform::appDataFolder();
    if (appData.empty())
        return;

    const char sep = Platform::separator();
    const auto maker = appData + sep + "Qo Audio";
    // A fresh Linux account may not have ~/.config yet; %APPDATA% always exists.
    Platform::createFolder(appData);
    Platform::createFolder(maker);
    Platform::createFolder(maker + sep + "diag");

    diagFolder = maker + sep + "diag";
    logPath = diagFolder + sep + name + "-" + std::to_string(Platform::processId()) + ".log";

    file = std::fopen(logPath.c_str(), "a");
    writeLine("=== session start ===");

    // Every process leaves a log; without this the folder grows by one file per host start.
    pruneLogs(diagFolder, logPath);
}

void Diagnostics::pruneLogs(const std::string& folder, const std::string& keepPath) noexcept
{
    namespace fs = std::filesystem;

    try
    {
        const auto isProcessLog = [](const fs::path& path)
        {
            const auto stem = path.stem().string();
            const auto dash = stem.rfind('-');
            return path.extension() == ".log" && dash != std::string::npos && dash > 0 && dash + 1 < stem.size() &&
                   std::all_of(stem.begin() + long(dash) + 1, stem.end(),
                               [](char c) { return std::isdigit((unsigned char)c) != 0; });
        };

        std::error_code error;
        std::vector<std::pair<fs::file_time_type, fs::path>> logs;

        for (fs::directory_iterator it(fs::u8path(folder), error), end; !error && it != end; it.increment(error))
            if (isProcessLog(it->path()) && it->is_regular_file(error))
                if (const auto written = it->last_write_time(error); !error)
                    logs.emplace_back(written, it->path());

        std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

        const auto cutoff = fs::file_time_type::clock::now() - std::chrono::hours(24 * keepLogDays);
        const auto own = fs::u8path(keepPath);

        for (size_t i = keepLogs; i < logs.size(); ++i)
            if (logs[i].first < cutoff && !fs::equivalent(logs[i].second, own, error))
                fs::remove(logs[i].second, error);
    }
    catch (...)
    {
    }
}

void Diagnostics::setTiming(const Timing& newTiming)
{
    const std::lock_guard<std::mutex> lock(timingMutex);
    timing = newTiming;
}

Diagnostics::Timing Diagnostics::getTiming() const
{
    const std::lock_guard<std::mutex> lock(timingMutex);
    return timing;
}

std::string Diagnostics::dumpPath(uint64_t tick) const
{
    return diagFolder + Platform::separator() + "freeze-" + name + "-" + std::to_string(Platform::processId()) + "-" +
           std::to_string(tick) + ".dmp";
}

void Diagnostics::dumpWritten(const std::string& path)
{
    dumps.push_back(path);
    while (dumps.size() > maxDumps)
    {
        std::remove(dumps.front().c_str());
        dumps.pop_front();
    }
}

void Diagnostics::processorCreated(const char* processorName, const char* version)
{
    try
    {
        const std::lock_guard<std::mutex> lock(logMutex);
        if (name.empty())
        {
            name = processorName;
            openLog();
        }
    }
    catch (const std::exception&)
    {
        // Out of memory for a path: the process goes without a log, the processor does not fail.
    }

    liveProcessors.fetch_add(1);
    startWatchdog();
    log("processor CTOR %s v%s", processorName, version);
}

void Diagnostics::processorDestroyed(const char* processorName)
{
    log("processor DTOR %s", processorName);
    stopWatchdogIfLast(liveProcessors.fetch_sub(1));
}

void Diagnostics::editorOpened()
{
    // Beat first: the watchdog watches as soon as the count goes up, and the last beat may be
    // from an editor closed long ago.
    lastUiBeatMs.store(now(), std::memory_order_relaxed);
    const int32_t open = openEditors.fetch_add(1) + 1;
    log("editor OPEN  (now %d)", open);
}

void Diagnostics::editorClosed()
{
    const int32_t open = openEditors.fetch_sub(1) - 1;
    log("editor CLOSE (now %d)", open);
}

void Diagnostics::startWatchdog()
{
    const std::lock_guard<std::mutex> lock(watchdogMutex);

    if (watchdogThread.joinable())
        return;

    try
    {
        if (stopEvent == nullptr)
            stopEvent = std::make_unique<StopEvent>();

        stopEvent->reset();
        stopping = false;
        watchdogThread = std::thread(
            [this]
            {
                // Nothing may leave a thread of ours: it would end the host.
                try
                {
                    runWatchdog();
                }
                catch (...)
                {
                }
            });
    }
    catch (const std::exception&)
    {
        // No thread (or no memory) to spare: the host keeps working unwatched, and the next
        // processor created tries again.
    }
}

void Diagnostics::stopWatchdogIfLast(int32_t countBefore)
{
    if (countBefore != 1)
        return;

    // A processor created meanwhile has already raised the count, and keeps the watchdog.
    const std::lock_guard<std::mutex> lock(watchdogMutex);
    if (liveProcessors.load() == 0 && watchdogThread.joinable())
    {
        stopping = true;
        stopEvent->set();
        watchdogThread.join();
    }
}

void Diagnostics::runWatchdog()
{
    const unsigned long self = Platform::currentThreadId();
    log("watchdog started");
    uint64_t lastReportMs = 0;

    while (stopEvent->wait(getTiming().pollMs) == StopEvent::WaitResult::timeout)
    {
        watchdogPolls.fetch_add(1);
        const uint64_t nowMs = now();

        if (openEditors.load() <= 0)
            continue;

        // A beat that lands after the clock was read is at or after "now": alive, and no wrap.
        const uint64_t ui = lastUiBeatMs.load(std::memory_order_relaxed);
        const auto current = getTiming();
        if (ui == 0 || ui >= nowMs || nowMs - ui <= current.freezeMs || nowMs - lastReportMs <= current.reportGapMs)
            continue;

        lastReportMs = nowMs;
        log("!!! FREEZE DETECTED: UI-Thread seit %llu ms ohne Herzschlag (Audio vor %llu ms, Editoren %d)",
            static_cast<unsigned long long>(nowMs - ui),
            static_cast<unsigned long long>(nowMs - lastAudioBeatMs.load(std::memory_order_relaxed)),
            static_cast<int>(openEditors.load()));

        try
        {
            FreezeReport::write(*this, self);
        }
        catch (const std::exception&)
        {
            // Out of memory mid-report: what was written stays; an exception here would end the host.
        }
        log("!!! Freeze-Daten geschrieben");
    }

    log("watchdog stopped");
}

} // namespace qo::core
