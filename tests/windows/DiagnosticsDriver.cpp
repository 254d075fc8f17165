// A processor-like life cycle, a frozen "message thread" and a freeze report, for the Windows
// build of the diagnostics (cross-compiled, run under Wine). It checks its own log and dump and
// exits non-zero on anything missing.

#include "core/diag/Diagnostics.h"
#include "core/diag/Platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qo::core::Diagnostics;

namespace
{
std::mutex blockMutex;
std::condition_variable blockRelease;
bool released = false;

__attribute__((noinline)) void blockedInKnownFunction()
{
    std::unique_lock<std::mutex> lock(blockMutex);
    blockRelease.wait(lock, [] { return released; });
}

int failures = 0;

void expect(bool condition, const std::string& what)
{
    std::printf("%s %s\n", condition ? "ok  " : "FAIL", what.c_str());
    failures += condition ? 0 : 1;
}

std::vector<std::string> readLog(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

size_t count(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const auto& l : lines)
        n += l.find(text) != std::string::npos ? 1 : 0;
    return n;
}
} // namespace

int main()
{
    // Wine reuses process ids, and a log of an earlier run with the same id would be appended to.
    using qo::core::Platform;
    std::remove((Platform::appDataFolder() + "\\Qo Audio\\diag\\QoEQ-" + std::to_string(Platform::processId()) + ".log")
                    .c_str());

    auto& d = Diagnostics::instance();
    // A short freeze threshold keeps the run quick; the product's values are longer.
    d.setTiming({ 50, 1000, 60000 });

    d.processorCreated("QoEQ", "1.0.0");
    d.log("prepareToPlay sr=%.0f block=%d", 48000.0, 0);
    d.processorCreated("QoEQ", "1.0.0");

    std::thread blocked(blockedInKnownFunction);
    d.editorOpened();
    d.audioBeat();

    // The "message thread" stops beating; the watchdog reports once its threshold has passed.
    // Waited for, not timed: under Wine on a loaded machine naming frames takes its while.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (count(readLog(d.logPath), "] !!! Freeze-Daten geschrieben") == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));

    d.editorClosed();
    {
        const std::lock_guard<std::mutex> lock(blockMutex);
        released = true;
    }
    blockRelease.notify_all();
    blocked.join();

    d.processorDestroyed("QoEQ");
    d.processorDestroyed("QoEQ");

    const auto lines = readLog(d.logPath);

    std::printf("log: %s (%zu lines)\n", d.logPath.c_str(), lines.size());
    expect(!lines.empty(), "the log exists under %APPDATA%\\Qo Audio\\diag");
    expect(count(lines, "=== session start ===") == 1, "one session start");
    expect(count(lines, "] processor CTOR QoEQ v1.0.0") == 2, "two processor CTOR lines");
    expect(count(lines, "] prepareToPlay sr=48000 block=0") == 1, "prepareToPlay line");
    expect(count(lines, "] editor OPEN  (now 1)") == 1 && count(lines, "] editor CLOSE (now 0)") == 1, "editor lines");
    expect(count(lines, "] !!! FREEZE DETECTED: UI-Thread seit ") == 1, "one freeze report");
    expect(count(lines, "] --- Stack Thread ") >= 2, "stacks of the other threads");
    expect(count(lines, "DiagnosticsDriver.exe") + count(lines, "qoeq-diag-driver.exe") > 0, "frames in the driver");
    expect(count(lines, "] !!! Freeze-Daten geschrieben") == 1, "report end line");
    expect(count(lines, "] watchdog started") == 1 && count(lines, "] watchdog stopped") == 1,
           "watchdog start and stop");

    std::string dump;
    for (const auto& l : lines)
        if (const auto at = l.find("] Minidump: "); at != std::string::npos)
            dump = l.substr(at + 12);
    char signature[4] = {};
    std::ifstream(dump, std::ios::binary).read(signature, 4);
    expect(!dump.empty() && std::string(signature, 4) == "MDMP", "minidump written: " + dump);

    for (const auto& l : lines)
        std::printf("| %s\n", l.c_str());

    std::printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
