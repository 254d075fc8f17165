#include "core/diag/Diagnostics.h"
#include "core/ProductFolder.h"
#include "core/diag/Platform.h"
#include "core/diag/ThreadSampler.h"
#include "plugins/qoeq/Editor.h"
#include "plugins/qoeq/Processor.h"
#include "tests/MessagePump.h"
#include "tests/ScratchHome.h"
#include "tests/core/diag/WatchdogClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/epoll.h>
#include <sys/select.h>
#include <thread>
#include <unistd.h>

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

using qo::test::WatchdogClock;

/** Drives the watchdog with a clock the test moves: one poll per simulated step. */
class WatchdogFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        auto& d = Diagnostics::instance();
        ASSERT_EQ(d.liveProcessors.load(), 0) << "another test left a processor alive";
        clock = std::make_unique<WatchdogClock>();
        processor = std::make_unique<qo::plugins::qoeq::Processor>();
        ASSERT_FALSE(d.logPath.empty());
    }

    void TearDown() override
    {
        auto& d = Diagnostics::instance();
        processor.reset();
        clock.reset();
        d.lastUiBeatMs = 0;
        d.lastAudioBeatMs = 0;
    }

    /** Moves the clock on and waits until the watchdog has polled at the new time. After one
        failed wait the rest return at once, so a stalled watchdog fails the test quickly. */
    void advance(uint64_t ms, bool audioRuns = false)
    {
        if (stalled)
            return;
        WatchdogClock::jump(ms);
        if (audioRuns)
            Diagnostics::instance().audioBeat();
        stalled = !WatchdogClock::advance(0);
        EXPECT_FALSE(stalled) << "the watchdog stopped polling";
    }

    std::unique_ptr<WatchdogClock> clock;
    std::unique_ptr<qo::plugins::qoeq::Processor> processor;
    bool stalled = false;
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
    // The watchdog thread of the first processor may log "watchdog started" at any time.
    const auto cutAt =
        std::find_if(lines.rbegin(), lines.rend(), [](auto& l) { return l.find("] xxx") != std::string::npos; });
    ASSERT_NE(cutAt, lines.rend());
    const auto& cut = *cutAt;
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

/** Where a fresh test process notes its scratch HOME, so the parent can check it was removed. */
std::string childHomeNote()
{
    return std::string(std::getenv("HOME")) + "/child-home";
}

/** Runs `scenario` in a fresh test process (a new diagnostics singleton and a new scratch HOME),
    which must exit with 0 and leave no scratch folder behind. */
#define EXPECT_IN_FRESH_PROCESS(scenario)                                                                              \
    do                                                                                                                 \
    {                                                                                                                  \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                                \
        const auto note = childHomeNote();                                                                             \
        setenv("QO_TEST_CHILD_HOME_NOTE", note.c_str(), 0); /* a re-run child keeps its parent's */                    \
        EXPECT_EXIT(scenario, testing::ExitedWithCode(0), "");                                                         \
        std::string childHome;                                                                                         \
        std::getline(std::ifstream(note), childHome);                                                                  \
        EXPECT_FALSE(childHome.empty());                                                                               \
        EXPECT_FALSE(std::filesystem::exists(childHome)) << "left behind";                                             \
        std::filesystem::remove(note);                                                                                 \
    } while (false)

/** Ends a fresh test process: _Exit skips the scratch HOME's destructor, so remove it here. */
[[noreturn]] void exitWith(bool ok, const std::string& why)
{
    if (!ok)
        std::fprintf(stderr, "%s\n", why.c_str());
    const auto home = ScratchHome::current();
    if (const char* note = std::getenv("QO_TEST_CHILD_HOME_NOTE"))
        std::ofstream(note) << home << "\n";
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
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
                countContaining(lines, "] processor CTOR QoEQ v" QOEQ_VERSION) == 3 &&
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

TEST(DiagnosticLog, OpeningTheLogKeepsTheNewestAndRecentLogsOfEarlierProcesses)
{
    EXPECT_IN_FRESH_PROCESS({
        namespace fs = std::filesystem;
        const fs::path diag = std::string(std::getenv("HOME")) + "/.config/Qo Audio/diag";
        fs::create_directories(diag);
        const auto now = fs::file_time_type::clock::now();
        const auto make = [&](const std::string& name, std::chrono::hours age)
        {
            std::ofstream(diag / name) << "=== session start ===\n";
            fs::last_write_time(diag / name, now - age);
        };

        // 25 logs of the last day, 25 of three to seven weeks ago (process ids above any the
        // kernel gives, so none is this process's); and files that are no process's log, which
        // stay whatever their age.
        for (int i = 0; i < 25; ++i)
        {
            make("QoEQ-" + std::to_string(50000000 + i) + ".log", std::chrono::hours(1 + i));
            make("QoEQ-" + std::to_string(60000000 + i) + ".log", std::chrono::hours(24 * (21 + i)));
        }
        make("notes.log", std::chrono::hours(24 * 100));
        make("QoEQ-old.log", std::chrono::hours(24 * 100));
        make("freeze-QoEQ-1-2.dmp", std::chrono::hours(24 * 100));

        qo::plugins::qoeq::Processor p;

        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(diag))
            left.insert(entry.path().filename().string());

        bool ok = left.count(fs::path(Diagnostics::instance().logPath).filename().string()) == 1 &&
                  left.count("notes.log") == 1 && left.count("QoEQ-old.log") == 1 &&
                  left.count("freeze-QoEQ-1-2.dmp") == 1 && left.size() == 25 + 1 + 3;
        for (int i = 0; i < 25; ++i)
            ok = ok && left.count("QoEQ-" + std::to_string(50000000 + i) + ".log") == 1 &&
                 left.count("QoEQ-" + std::to_string(60000000 + i) + ".log") == 0;

        exitWith(ok, "kept " + std::to_string(left.size()) + " files: the old logs were not pruned, or too many were");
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
            // A futex wait: a call the signal would not break, so the thread is asked, and refuses.
            std::unique_lock<std::mutex> lock(blockMutex);
            blockRelease.wait(lock, [&] { return stopMasked.load(); });
        });
    ASSERT_TRUE(qo::test::waitUntil([&] { return blockedId != 0 && maskedId != 0; }));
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
    {
        const std::lock_guard<std::mutex> lock(blockMutex);
        stopMasked = true;
    }
    blockRelease.notify_all();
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
    // With debug information LLDB names the function from it, with its (anonymous) namespace.
    EXPECT_TRUE(std::regex_search(view, std::regex("qoeq-tests`(::)?qoTestBlockedInKnownFunction"))) << view;
}

TEST(DiagnosticLog, FollowsTheConfigFolderThePresetsUse)
{
    EXPECT_IN_FRESH_PROCESS({
        const std::string home = std::getenv("HOME");
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/elsewhere");
        std::ofstream(home + "/.config/user-dirs.dirs") << "# xdg-user-dirs\n  XDG_CONFIG_HOME=\"$HOME/elsewhere\"\n";

        qo::plugins::qoeq::Processor p;
        const auto presets = qo::core::productFolder("QoEQ").getParentDirectory().getFullPathName().toStdString();
        const auto log = Diagnostics::instance().logPath;
        exitWith(log.rfind(home + "/elsewhere/Qo Audio/diag/", 0) == 0 && log.rfind(presets + "/diag/", 0) == 0,
                 "log at " + log + ", presets under " + presets);
    });
}

namespace
{
/** Blocks in one call until a byte arrives on `fd`, for up to 10 s; returns what the call returned. */
struct BlockingCall
{
    const char* name;
    int (*wait)(int fd);
    bool signalled; // captured by its own signal handler rather than from outside
};

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer holds a signal back until the thread leaves the call it intercepts: a thread
// asleep in read() answers only once its byte has come, after the capture gave up on it.
constexpr bool sleepersAnswerSignals = false;
#else
constexpr bool sleepersAnswerSignals = true;
#endif

const BlockingCall blockingCalls[] = {
    // The kernel never restarts these after a handler: the capture must not signal them.
    { "poll",
      [](int fd)
      {
          pollfd p{ fd, POLLIN, 0 };
          return poll(&p, 1, 10000);
      },
      false },
    { "select",
      [](int fd)
      {
          fd_set set;
          FD_ZERO(&set);
          FD_SET(fd, &set);
          timeval timeout{ 10, 0 };
          return select(fd + 1, &set, nullptr, nullptr, &timeout);
      },
      false },
    { "epoll_wait",
      [](int fd)
      {
          const int ep = epoll_create1(0);
          epoll_event e{};
          e.events = EPOLLIN;
          epoll_ctl(ep, EPOLL_CTL_ADD, fd, &e);
          const int result = epoll_wait(ep, &e, 1, 10000);
          close(ep);
          return result;
      },
      false },
    // Restarted thanks to SA_RESTART: this one is signalled.
    { "read",
      [](int fd)
      {
          char c = 0;
          return int(read(fd, &c, 1));
      },
      true },
};

/** The call a thread is blocked in, from /proc; -1 while it runs. */
long blockedIn(unsigned long thread)
{
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string first;
    in >> first;
    return first.empty() || first == "running" ? -1 : std::stol(first);
}

/** Threads that block the capture signal and wait on a futex until released. */
struct SignalRefusers
{
    explicit SignalRefusers(int count)
    {
        // A handler of our own, which a capture puts back when it ends: with the default one, which
        // ignores the signal, putting it back would discard the signals still pending.
        struct sigaction keep
        {
        };
        keep.sa_handler = [](int) {};
        sigemptyset(&keep.sa_mask);
        sigaction(SIGURG, &keep, &previous);

        for (int i = 0; i < count; ++i)
            threads.emplace_back(
                [this]
                {
                    sigset_t set;
                    sigemptyset(&set);
                    sigaddset(&set, SIGURG);
                    pthread_sigmask(SIG_BLOCK, &set, nullptr);
                    std::unique_lock<std::mutex> lock(mutex);
                    ids.push_back(qo::core::Platform::currentThreadId());
                    ++ready;
                    changed.notify_all();
                    changed.wait(lock, [this] { return released; });
                });
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready == count; });
    }

    ~SignalRefusers()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        for (auto& t : threads)
            t.join();
        sigaction(SIGURG, &previous, nullptr);
    }

    /** How many of them a capture has asked: the signal they block waits, pending, in /proc. */
    int asked()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(ids.begin(), ids.end(), [](unsigned long id) { return signalPending(id, SIGURG); }));
    }

    static bool signalPending(unsigned long thread, int signal)
    {
        std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("SigPnd:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
        return false;
    }

    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    bool released = false;
    std::vector<unsigned long> ids;
    std::vector<std::thread> threads;
    struct sigaction previous
    {
    };
};

} // namespace

TEST(ThreadSampler, BlockingCallsCarryOnUndisturbedAndAreStillSampled)
{
    for (const auto& call : blockingCalls)
    {
        SCOPED_TRACE(call.name);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);

        std::atomic<unsigned long> id{ 0 };
        int result = 0, error = 0;
        std::thread waiter(
            [&]
            {
                id = qo::core::Platform::currentThreadId();
                result = call.wait(fds[0]);
                error = errno;
            });
        ASSERT_TRUE(qo::test::waitUntil([&] { return id != 0 && blockedIn(id) >= 0; })) << "never blocked";

        const auto samples = qo::core::ThreadSampler::sampleAll(qo::core::Platform::currentThreadId(), {});

        ASSERT_EQ(write(fds[1], "x", 1), 1);
        waiter.join();
        close(fds[0]);
        close(fds[1]);

        EXPECT_EQ(result, 1) << "errno " << error << (error == EINTR ? " (EINTR)" : "");
        if (call.signalled && !sleepersAnswerSignals)
        {
            std::printf("%s: not sampled under ThreadSanitizer, which holds signals back in the calls it "
                        "intercepts\n",
                        call.name);
            continue;
        }
        const auto sample =
            std::find_if(samples.begin(), samples.end(), [&](const auto& s) { return s.capture.threadId == id; });
        ASSERT_NE(sample, samples.end()) << "the waiting thread is missing";
        EXPECT_NE(sample->capture.registers[qo::core::ThreadCapture::rip], 0u);
        EXPECT_GT(sample->capture.stackSize, 0u);
    }
}

// Each refuser costs a capture its full wait for an answer, so how many were asked shows how far
// a capture got, whatever the machine's load: load only makes every wait longer.
TEST(ThreadSampler, ThreadsRefusingTheSignalCannotStretchACapture)
{
    const auto self = qo::core::Platform::currentThreadId();
    {
        // Thirty refusers at the product's limits: unbounded, the waits alone would take 3 s, and
        // the budget holds room for ten of them.
        SignalRefusers refusers(30);
        const qo::core::ThreadSampler::Limits limits;
        qo::core::ThreadSampler::sampleAll(self, limits);
        const int asked = refusers.asked();
        std::printf("refusers asked within the budget: %d of 30\n", asked);
        EXPECT_LE(asked, int(limits.totalMs / limits.perThreadMs) + 1);
    }
    {
        // A stop request ends a capture whose budget alone would let it ask all of them.
        SignalRefusers refusers(30);
        std::atomic<bool> cancelled{ false };
        std::thread stopper(
            [&]
            {
                EXPECT_TRUE(qo::test::waitUntil([&] { return refusers.asked() > 0; })) << "nobody asked";
                cancelled = true;
            });
        qo::core::ThreadSampler::sampleAll(self, { 100, 600000 }, &cancelled);
        stopper.join();
        const int asked = refusers.asked();
        std::printf("refusers asked before the stop request took effect: %d of 30\n", asked);
        EXPECT_LT(asked, 30);
    }
}

TEST_F(WatchdogFixture, DestroyingTheLastProcessorCutsARunningReportShort)
{
    auto& d = Diagnostics::instance();
    // A budget that would let the report ask every refuser in turn, 3 s in all.
    auto timing = d.getTiming();
    timing.captureTotalMs = 600000;
    d.setTiming(timing);
    SignalRefusers refusers(30);
    d.editorOpened();
    d.uiBeat();
    LogMark mark;
    WatchdogClock::jump(7000);
    ASSERT_TRUE(qo::test::waitUntil([&] { return refusers.asked() > 0; })) << "no report began";

    processor.reset();
    d.editorClosed();
    const int asked = refusers.asked();
    std::printf("refusers asked before the stop: %d of 30\n", asked);
    EXPECT_LT(asked, 30) << "the report ran to its end";
    EXPECT_EQ(countContaining(mark.since(), "!!! FREEZE DETECTED"), 1u);
    EXPECT_EQ(countContaining(mark.since(), "] watchdog stopped"), 1u);
}

TEST_F(WatchdogFixture, KeepsOnlyTheNewestDumps)
{
    auto& d = Diagnostics::instance();
    d.editorOpened();
    d.uiBeat();
    LogMark mark;
    advance(6000);
    for (int i = 0; i < 6; ++i)
        advance(31000);
    d.editorClosed();

    std::vector<std::string> written;
    for (const auto& line : mark.since())
        if (const auto at = line.find("] Minidump: "); at != std::string::npos)
            written.push_back(line.substr(at + 12));
    ASSERT_EQ(written.size(), 7u);

    const auto prefix = "freeze-QoEQ-" + std::to_string(qo::core::Platform::processId()) + "-";
    std::set<std::string> onDisk;
    for (const auto& entry : std::filesystem::directory_iterator(d.diagFolder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            onDisk.insert(entry.path().string());
    EXPECT_EQ(onDisk, std::set<std::string>(written.end() - 5, written.end()));
}

// The product's timing with a real editor's heartbeat and a real message loop. The clock is the
// watchdog's own poll count, one second a poll: a loaded machine may stretch the real seconds, but
// the watchdog sees exactly the freeze it would see on an idle one.
TEST(Watchdog, AFrozenMessageLoopIsReportedOnceWithTheProductTimings)
{
    EXPECT_IN_FRESH_PROCESS({
        auto& d = Diagnostics::instance();
        d.clock = +[]() -> uint64_t { return 1000000 + 1000 * Diagnostics::instance().watchdogPolls.load(); };
        qo::plugins::qoeq::Processor processor;
        auto editor = std::make_unique<qo::plugins::qoeq::Editor>(processor);
        auto* messages = juce::MessageManager::getInstance();

        // Beat for a second, then hang the message thread until seven seconds have passed since
        // its last beat, then let it run a moment and quit.
        static bool frozenLongEnough = false;
        juce::Timer::callAfterDelay(
            1000,
            []
            {
                auto& diagnostics = Diagnostics::instance();
                frozenLongEnough =
                    qo::test::waitUntil([&] { return diagnostics.now() >= diagnostics.lastUiBeatMs + 7000; }, 60000);
            });
        juce::Timer::callAfterDelay(1100, [messages] { messages->stopDispatchLoop(); });
        messages->runDispatchLoop();
        editor.reset();

        const auto lines = logLines();
        std::smatch m;
        const auto report = std::find_if(lines.begin(), lines.end(),
                                         [](auto& l) { return l.find("FREEZE DETECTED") != std::string::npos; });
        const bool found =
            report != lines.end() && std::regex_search(*report, m, std::regex(R"(UI-Thread seit (\d+) ms)"));
        const auto age = found ? std::stoll(m[1]) : 0;
        exitWith(frozenLongEnough && countContaining(lines, "!!! FREEZE DETECTED") == 1 &&
                     countContaining(lines, "!!! Freeze-Daten geschrieben") == 1 && age > 5000 && age <= 6000,
                 "expected one report 5 to 6 s into a 7 s freeze; age " + std::to_string(age) +
                     (frozenLongEnough ? "" : ", and the watchdog stopped polling"));
    });
}

TEST_F(WatchdogFixture, NoFalseReportsFromBeatsRacingTheWatchdog)
{
    auto& d = Diagnostics::instance();
    LogMark mark;

    // A beat that lands between the watchdog's clock read and its beat read is ahead of "now".
    d.editorOpened();
    d.lastUiBeatMs = WatchdogClock::now() + 3;
    for (int i = 0; i < 3; ++i)
        advance(0);
    d.editorClosed();

    // An editor opened a minute after the last one closed starts from a fresh beat.
    advance(60'000);
    d.editorOpened();
    advance(1000);
    d.uiBeat();
    d.editorClosed();

    EXPECT_EQ(countContaining(mark.since(), "FREEZE"), 0u);
}
