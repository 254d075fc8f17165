#include "core/diag/Diagnostics.h"
#include "core/diag/Platform.h"
#include "plugins/qoeq/Processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

using qo::core::Diagnostics;

namespace
{
std::vector<std::string> logLines()
{
    std::ifstream in(Diagnostics::instance().logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/** Lines written after this point. */
struct LogMark
{
    std::vector<std::string> since() const
    {
        auto all = logLines();
        if (all.size() < start)
            return all; // emptied by the size cap in between
        return { all.begin() + long(start), all.end() };
    }

    size_t start = logLines().size();
};

size_t countContaining(const std::vector<std::string>& lines, const std::string& text)
{
    return size_t(
        std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return l.find(text) != std::string::npos; }));
}

/** What Debian's LLDB makes of a memory dump: its thread list and every thread's backtrace. */
std::string lldbView(const std::string& dump)
{
    const std::string command = "timeout 120 lldb --batch -c '" + dump + "' -o 'thread list' -o 'bt all' 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

std::atomic<uint64_t> fakeNow{ 1000000 };
uint64_t fakeClock()
{
    return fakeNow.load();
}

/** Drives the watchdog with a clock the test moves: one poll per simulated second. */
class WatchdogFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        auto& d = Diagnostics::instance();
        ASSERT_EQ(d.liveProcessors.load(), 0) << "another test left a processor alive";
        d.timing = { 2, 5000, 30000 };
        d.clock = &fakeClock;
        processor = std::make_unique<qo::plugins::qoeq::Processor>();
        ASSERT_FALSE(d.logPath.empty());
    }

    void TearDown() override
    {
        auto& d = Diagnostics::instance();
        processor.reset();
        d.timing = {};
        d.clock = &qo::core::Platform::tickCountMs;
        d.lastUiBeatMs = 0;
        d.lastAudioBeatMs = 0;
    }

    /** Moves the clock on and waits until the watchdog has polled at the new time. */
    void advance(uint64_t ms, bool audioRuns = false)
    {
        auto& d = Diagnostics::instance();
        fakeNow += ms;
        if (audioRuns)
            d.audioBeat();
        const auto polls = d.watchdogPolls.load();
        while (d.watchdogPolls.load() < polls + 2)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    std::unique_ptr<qo::plugins::qoeq::Processor> processor;
};

// Blocks where a test can find it in a stack report.
std::mutex blockMutex;
std::condition_variable blockRelease;
bool released = false;

extern "C" __attribute__((noinline)) void qoTestBlockedInKnownFunction()
{
    std::unique_lock<std::mutex> lock(blockMutex);
    blockRelease.wait(lock, [] { return released; });
    asm volatile("" ::: "memory");
}
} // namespace

TEST(DiagnosticLog, LinesAreStampedCutAndCapped)
{
    qo::plugins::qoeq::Processor p;
    auto& d = Diagnostics::instance();
    LogMark mark;

    p.prepareToPlay(48000.0, 0);
    d.log("%s", std::string(600, 'x').c_str());

    const auto lines = mark.since();
    ASSERT_GE(lines.size(), 2u);
    const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d \[t[ \d]{4}\d+\] .*$)");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    EXPECT_EQ(countContaining(lines, "] prepareToPlay sr=48000 block=0"), 1u);
    const auto& cut = lines.back();
    EXPECT_EQ(cut.substr(cut.find("] ") + 2), std::string(511, 'x'));

    const auto tid = std::to_string(qo::core::Platform::currentThreadId());
    EXPECT_NE(cut.find("[t" + std::string(tid.size() < 5 ? 5 - tid.size() : 0, ' ') + tid + "] "), std::string::npos);

    // The write that passes the cap leaves an empty file; the next message is its first line.
    const std::string filler(500, 'f');
    auto previous = std::filesystem::file_size(d.logPath);
    bool emptied = false;
    for (int i = 0; i < 20000 && !emptied; ++i)
    {
        d.log("%s", filler.c_str());
        const auto size = std::filesystem::file_size(d.logPath);
        emptied = size < previous;
        previous = size;
    }
    ASSERT_TRUE(emptied);
    EXPECT_EQ(previous, 0u);
    EXPECT_GT(d.maxLogBytes, 8000000);

    d.log("first after the cap");
    const auto after = logLines();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after.front().find("] first after the cap"), std::string::npos) << after.front();
}

/** Runs `scenario` in a fresh test process (a new diagnostics singleton and a new scratch HOME),
    which must exit with 0. */
#define EXPECT_IN_FRESH_PROCESS(scenario)                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
        EXPECT_EXIT(scenario, testing::ExitedWithCode(0), "");                                                         \
    } while (false)

[[noreturn]] void exitWith(bool ok, const std::string& why)
{
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(nullptr);
    std::_Exit(ok ? 0 : 1);
}

TEST(DiagnosticLog, OneFilePerProcessOneSessionStart)
{
    EXPECT_IN_FRESH_PROCESS({
        auto first = std::make_unique<qo::plugins::qoeq::Processor>();
        auto second = std::make_unique<qo::plugins::qoeq::Processor>();
        const auto path = Diagnostics::instance().logPath;
        first.reset();
        second.reset();
        qo::plugins::qoeq::Processor third;

        const auto lines = logLines();
        const auto expectedName = "/Qo Audio/diag/QoEQ-" + std::to_string(qo::core::Platform::processId()) + ".log";
        exitWith(
            path.size() > expectedName.size() &&
                path.compare(path.size() - expectedName.size(), expectedName.size(), expectedName) == 0 &&
                Diagnostics::instance().logPath == path && countContaining(lines, "=== session start ===") == 1 &&
                countContaining(lines, "] processor CTOR QoEQ v1.0.0") == 3 &&
                countContaining(lines, "] processor DTOR QoEQ") == 2,
            "unexpected log " + path + ":\n" +
                [&]
                {
                    std::string all;
                    for (const auto& l : lines)
                        all += l + "\n";
                    return all;
                }());
    });
}

TEST(DiagnosticLog, NoHomeMeansNoLogAndTheEqualiserStillWorks)
{
    EXPECT_IN_FRESH_PROCESS({
        const std::string home = std::getenv("HOME");
        unsetenv("HOME");
        qo::plugins::qoeq::Processor p;
        p.prepareToPlay(48000.0, 64);
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        buffer.setSample(0, 3, 0.5f);
        juce::MidiBuffer midi;
        p.processBlock(buffer, midi);

        auto& d = Diagnostics::instance();
        exitWith(d.file == nullptr && d.logPath.empty() && d.diagFolder.empty() &&
                     !std::filesystem::exists(home + "/.config/Qo Audio") && buffer.getSample(0, 3) == 0.5f &&
                     d.watchdogThread.joinable(),
                 "a log was opened without HOME, or the processor misbehaved");
    });
}

TEST(Watchdog, OneSharedThreadStartedAndStoppedWithTheProcessors)
{
    auto& d = Diagnostics::instance();
    ASSERT_EQ(d.liveProcessors.load(), 0);
    const auto running = [&]
    {
        const std::lock_guard<std::mutex> lock(d.watchdogMutex);
        return d.watchdogThread.joinable();
    };

    LogMark mark;
    {
        auto a = std::make_unique<qo::plugins::qoeq::Processor>();
        qo::plugins::qoeq::Processor b;
        EXPECT_TRUE(running());
        a.reset();
        EXPECT_TRUE(running()) << "one processor is still alive";
    }
    EXPECT_FALSE(running());
    auto lines = mark.since();
    EXPECT_EQ(countContaining(lines, "] watchdog started"), 1u);
    EXPECT_EQ(countContaining(lines, "] watchdog stopped"), 1u);

    {
        qo::plugins::qoeq::Processor again;
        EXPECT_TRUE(running());
    }
    EXPECT_EQ(countContaining(mark.since(), "] watchdog started"), 2u);

    // Processors come and go on several threads; one of them always alive at the end of a round
    // must find the watchdog running, and none alive must find it stopped.
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&d, t]
                {
                    for (int i = 0; i < 25; ++i)
                    {
                        d.processorCreated("QoEQ", "1.0.0");
                        if (i != 24 || t != 0)
                            d.processorDestroyed("QoEQ");
                    }
                });
        for (auto& t : threads)
            t.join();

        ASSERT_EQ(d.liveProcessors.load(), 1);
        ASSERT_TRUE(running()) << "round " << round;
        d.processorDestroyed("QoEQ");
        ASSERT_FALSE(running()) << "round " << round;
    }
}

TEST_F(WatchdogFixture, NoEditorMeansNoReport)
{
    auto& d = Diagnostics::instance();
    LogMark mark;
    d.uiBeat();
    for (int s = 0; s < 60; ++s)
        advance(1000);
    EXPECT_EQ(countContaining(mark.since(), "FREEZE"), 0u);
}

TEST_F(WatchdogFixture, ReportsAFreezeOnceAndRepeatsOnlyAfterThirtySeconds)
{
    auto& d = Diagnostics::instance();
    d.editorOpened();
    d.uiBeat();
    LogMark mark;

    // A 7 s freeze, with the beat 400 ms before the first poll: one report, 5.4 s after the beat.
    advance(400, true);
    for (int s = 0; s < 7; ++s)
        advance(1000, true);

    auto lines = mark.since();
    ASSERT_EQ(countContaining(lines, "!!! FREEZE DETECTED"), 1u);
    const std::regex summary(R"(UI-Thread seit (\d+) ms ohne Herzschlag \(Audio vor (\d+) ms, Editoren 1\))");
    std::smatch m;
    const auto report =
        *std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.find("FREEZE") != std::string::npos; });
    ASSERT_TRUE(std::regex_search(report, m, summary)) << report;
    const auto frozen = std::stoull(m[1]);
    EXPECT_GT(frozen, 5000u);
    EXPECT_LE(frozen, 6000u);
    EXPECT_LT(std::stoull(m[2]), frozen) << "the audio kept running";
    EXPECT_EQ(countContaining(lines, "!!! Freeze-Daten geschrieben"), 1u);

    // Carry on to a 75 s freeze with the audio stopped too: three reports in all.
    for (int s = 7; s < 75; ++s)
        advance(1000);
    lines = mark.since();
    EXPECT_EQ(countContaining(lines, "!!! FREEZE DETECTED"), 3u);
    EXPECT_EQ(countContaining(lines, "!!! Freeze-Daten geschrieben"), 3u);
    EXPECT_EQ(countContaining(lines, "Minidump: "), 3u);

    const auto last =
        *std::find_if(lines.rbegin(), lines.rend(), [](auto& l) { return l.find("FREEZE") != std::string::npos; });
    ASSERT_TRUE(std::regex_search(last, m, summary)) << last;
    EXPECT_GE(std::stoull(m[2]), std::stoull(m[1]) - 8000) << "with the audio stopped both ages grow";

    d.editorClosed();
}

TEST_F(WatchdogFixture, StacksNameTheThreadsAndTheirCode)
{
    auto& d = Diagnostics::instance();
    released = false;
    std::atomic<unsigned long> blockedId{ 0 }, maskedId{ 0 };
    std::thread blocked(
        [&]
        {
            blockedId = qo::core::Platform::currentThreadId();
            qoTestBlockedInKnownFunction();
        });
    std::atomic<bool> stopMasked{ false };
    std::thread masked(
        [&]
        {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGURG);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            maskedId = qo::core::Platform::currentThreadId();
            while (!stopMasked)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    while (blockedId == 0 || maskedId == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    d.editorOpened();
    d.uiBeat();
    LogMark mark;
    for (int s = 0; s < 7; ++s)
        advance(1000);
    d.editorClosed();

    {
        const std::lock_guard<std::mutex> lock(blockMutex);
        released = true;
    }
    blockRelease.notify_all();
    blocked.join();
    stopMasked = true;
    masked.join();

    const auto lines = mark.since();
    const auto header = "--- Stack Thread " + std::to_string(blockedId.load()) + " ---";
    const auto at =
        std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.find(header) != std::string::npos; });
    ASSERT_NE(at, lines.end()) << "no stack for the blocked thread";

    // Frame lines: the stamp, four blanks, the module padded to 24, then symbol + offset or address.
    const std::regex frameLine(R"(\]     (\S.{23}) (\S.*)$)");
    std::string knownFunctionFrame;
    int frames = 0, binaryFrames = 0;
    for (auto it = at + 1; it != lines.end() && it->find("] --- Stack") == std::string::npos; ++it)
    {
        std::smatch m;
        if (!std::regex_search(*it, m, frameLine))
            break;
        ++frames;
        if (m[1].str().rfind("qoeq-tests", 0) == 0)
            ++binaryFrames;
        if (m[2].str().find("qoTestBlockedInKnownFunction +0x") == 0)
            knownFunctionFrame = *it;
    }
    EXPECT_GT(binaryFrames, 0) << "no frame in the test program";
    EXPECT_FALSE(knownFunctionFrame.empty()) << "the blocking function is not named";
    EXPECT_GT(frames, 2);
    EXPECT_LE(frames, 40);

    // Neither the watchdog nor a thread that refuses the signal appear.
    EXPECT_EQ(countContaining(lines, "--- Stack Thread " + std::to_string(maskedId.load()) + " ---"), 0u);
    const auto all = logLines();
    const auto started = std::find_if(all.rbegin(), all.rend(),
                                      [](auto& l) { return l.find("] watchdog started") != std::string::npos; });
    ASSERT_NE(started, all.rend());
    const auto watchdogId = std::stoul(started->substr(started->find("[t") + 2));
    EXPECT_EQ(countContaining(lines, "--- Stack Thread " + std::to_string(watchdogId) + " ---"), 0u);
    EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                            [](auto& l) { return l.find("--- Stack Thread") != std::string::npos; }),
              2)
        << "the test thread and the blocked one";

    // The memory dump beside the log, named for the process and the tick, opens in LLDB.
    const auto dumpLine =
        std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.find("] Minidump: ") != std::string::npos; });
    ASSERT_NE(dumpLine, lines.end());
    const auto dump = dumpLine->substr(dumpLine->find("] Minidump: ") + 12);
    const auto pid = std::to_string(qo::core::Platform::processId());
    EXPECT_TRUE(std::regex_search(dump, std::regex("/Qo Audio/diag/freeze-QoEQ-" + pid + "-[0-9]+\\.dmp$"))) << dump;

    char signature[4] = {};
    std::ifstream(dump, std::ios::binary).read(signature, 4);
    EXPECT_EQ(std::string(signature, 4), "MDMP");

    const auto view = lldbView(dump);
    EXPECT_NE(view.find("tid = " + std::to_string(blockedId.load())), std::string::npos) << view;
    EXPECT_NE(view.find("qoeq-tests`qoTestBlockedInKnownFunction"), std::string::npos) << view;
}
