#include "core/diag/ThreadSampler.h"

#if defined(__linux__) && defined(__x86_64__)

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace qo::core
{

namespace
{
    // SIGURG's default action is to ignore it, so a sample request that reaches a thread only
    // after the handler has been put back does no harm (a real-time signal would end the host).
    // Hosts rarely use it (out-of-band socket data); one arriving during a capture is swallowed.
    // With SA_RESTART most blocking calls carry on after the handler; those the kernel never
    // restarts are not signalled at all (see interruptsForGood). What remains: a thread that enters
    // one of them between our look at it and the signal, and socket calls with a timeout set
    // (SO_RCVTIMEO / SO_SNDTIMEO), return EINTR.
    constexpr int sampleSignal = SIGURG;

    struct Range
    {
        uint64_t begin, end;
    };

    enum State : int
    {
        idle,
        pending,
        copying,
        done,
        abandoned
    };

    /** The one request in flight. Static, so a handler that runs late never touches freed memory;
        the state machine decides whether it may write at all. */
    struct Request
    {
        std::atomic<long> thread{ 0 };
        std::atomic<int> state{ idle };
        ThreadCapture* capture = nullptr;
        uint8_t* buffer = nullptr;
        const Range* ranges = nullptr;
        int numRanges = 0;
    };

    Request request;

    /** Copies [sp, end) capped at maxStackBytes into `buffer`; returns the bytes copied, 0 when
        the range cannot be read. Async-signal-safe. */
    uint32_t copyStack(uint64_t sp, uint64_t end, uint8_t* buffer)
    {
        const uint64_t available = end > sp ? end - sp : 0;
        const size_t size = available < ThreadSampler::maxStackBytes ? size_t(available) : ThreadSampler::maxStackBytes;
        if (size == 0)
            return 0;
        iovec local{ buffer, size };
        iovec remote{ reinterpret_cast<void*>(sp), size };
        const ssize_t copied = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        return copied > 0 ? uint32_t(copied) : 0;
    }

    void onSampleSignal(int, siginfo_t*, void* context)
    {
        const int savedErrno = errno;
        const long self = syscall(SYS_gettid);

        int expected = pending;
        if (request.thread.load(std::memory_order_acquire) == self &&
            request.state.compare_exchange_strong(expected, copying, std::memory_order_acq_rel))
        {
            const auto* uc = static_cast<const ucontext_t*>(context);
            auto& capture = *request.capture;

            for (int r = 0; r < ThreadCapture::numRegisters; ++r)
                capture.registers[r] = static_cast<uint64_t>(uc->uc_mcontext.gregs[r]);

            if (uc->uc_mcontext.fpregs != nullptr)
            {
                std::memcpy(capture.floatingPoint, uc->uc_mcontext.fpregs, sizeof(capture.floatingPoint));
                capture.hasFloatingPoint = true;
            }

            const uint64_t sp = capture.registers[ThreadCapture::rsp];
            uint64_t end = sp;
            for (int i = 0; i < request.numRanges; ++i)
                if (sp >= request.ranges[i].begin && sp < request.ranges[i].end)
                    end = request.ranges[i].end;

            // The mapping may have shrunk since it was listed: a system call fails where memcpy
            // would fault inside the host.
            capture.stackStart = sp;
            capture.stackSize = copyStack(sp, end, request.buffer);
            capture.captured = true;
            request.state.store(done, std::memory_order_release);
        }

        errno = savedErrno;
    }

    /** The readable, writable private mappings: thread stacks are among them. */
    std::vector<Range> writableRanges()
    {
        std::vector<Range> ranges;
        if (std::FILE* maps = std::fopen("/proc/self/maps", "r"))
        {
            char line[512];
            while (std::fgets(line, sizeof(line), maps) != nullptr)
            {
                unsigned long long begin = 0, end = 0;
                char perms[5] = {};
                if (std::sscanf(line, "%llx-%llx %4s", &begin, &end, perms) == 3 && perms[0] == 'r' && perms[1] == 'w')
                    ranges.push_back({ begin, end });
            }
            std::fclose(maps);
        }
        return ranges;
    }

    std::vector<long> threadIds()
    {
        std::vector<long> ids;
        if (DIR* dir = opendir("/proc/self/task"))
        {
            while (const dirent* entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    ids.push_back(std::strtol(entry->d_name, nullptr, 10));
            closedir(dir);
        }
        return ids;
    }

    /** What /proc/self/task/<id>/syscall shows: the call a thread is blocked in (-1 for none)
        with its stack pointer and program counter. */
    struct SyscallView
    {
        bool blocked = false;
        long number = -1;
        uint64_t sp = 0, pc = 0;
    };

    SyscallView readSyscall(long thread)
    {
        SyscallView view;
        char path[64];
        std::snprintf(path, sizeof(path), "/proc/self/task/%ld/syscall", thread);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return view;
        char text[256] = {};
        const ssize_t n = read(fd, text, sizeof(text) - 1);
        close(fd);
        if (n <= 0)
            return view;

        unsigned long long field[8] = {};
        int consumed = 0;
        if (std::sscanf(text, "%ld%n", &view.number, &consumed) != 1)
            return view;
        const char* rest = text + consumed;
        const int fields = std::sscanf(rest, "%llx %llx %llx %llx %llx %llx %llx %llx", &field[0], &field[1], &field[2],
                                       &field[3], &field[4], &field[5], &field[6], &field[7]);
        const int spField = view.number >= 0 ? 6 : 0;
        if (fields == (view.number >= 0 ? 8 : 2))
        {
            view.blocked = true;
            view.sp = field[spField];
            view.pc = field[spField + 1];
        }
        return view;
    }

    /** Calls the kernel ends with EINTR whenever a handler runs, SA_RESTART or not. */
    bool interruptsForGood(long number)
    {
        static const long calls[] = {
            SYS_poll,          SYS_ppoll,         SYS_select,          SYS_pselect6,
            SYS_epoll_wait,    SYS_epoll_pwait,   SYS_nanosleep,       SYS_clock_nanosleep,
            SYS_pause,         SYS_rt_sigsuspend, SYS_rt_sigtimedwait, SYS_io_getevents,
            SYS_semop,         SYS_semtimedop,    SYS_msgrcv,          SYS_msgsnd,
#ifdef SYS_epoll_pwait2
            SYS_epoll_pwait2,
#endif
#ifdef SYS_io_pgetevents
            SYS_io_pgetevents,
#endif
        };
        for (const long call : calls)
            if (call == number)
                return true;
        return false;
    }

    uint64_t rangeEnd(const std::vector<Range>& ranges, uint64_t sp)
    {
        for (const auto& r : ranges)
            if (sp >= r.begin && sp < r.end)
                return r.end;
        return sp;
    }

    enum class Passive
    {
        notApplicable, // running, or in a call a signal does not break: ask the thread itself
        captured,
        unsettled // it moved while we looked: leave it out rather than signal it
    };

    /** A thread asleep in a call that a signal would break is read from outside instead: stack
        pointer and program counter from /proc, the stack through process_vm_readv. The other
        registers stay 0, which the unwinder's tables rarely need at such a call. */
    Passive capturePassively(long thread, const std::vector<Range>& ranges, ThreadCapture& capture, uint8_t* buffer)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto before = readSyscall(thread);
            if (!before.blocked || before.number < 0 || !interruptsForGood(before.number))
                return Passive::notApplicable;

            const uint32_t size = copyStack(before.sp, rangeEnd(ranges, before.sp), buffer);
            const auto after = readSyscall(thread);
            // Same call, same place: it slept all along, so the copy is consistent.
            if (after.blocked && after.number == before.number && after.sp == before.sp && after.pc == before.pc)
            {
                capture.registers[ThreadCapture::rsp] = before.sp;
                capture.registers[ThreadCapture::rip] = before.pc;
                capture.stackStart = before.sp;
                capture.stackSize = size;
                capture.captured = true;
                return Passive::captured;
            }
        }
        return Passive::unsettled;
    }
} // namespace

std::vector<ThreadSampler::Sample> ThreadSampler::sampleAll(unsigned long excludedThread, const Limits& limits,
                                                            const std::atomic<bool>* cancelled)
{
    using Clock = std::chrono::steady_clock;
    const auto overall = Clock::now() + std::chrono::milliseconds(limits.totalMs);
    const auto stopNow = [&]
    { return (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) || Clock::now() >= overall; };

    std::vector<Sample> samples;
    const auto ranges = writableRanges();
    const pid_t process = getpid();

    struct sigaction action
    {
    }, previous{};
    action.sa_sigaction = &onSampleSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    if (sigaction(sampleSignal, &action, &previous) != 0)
        return samples;

    // Put back whatever the host had, also when an allocation below throws.
    struct Restore
    {
        const struct sigaction& handler;
        ~Restore() { sigaction(sampleSignal, &handler, nullptr); }
    } restore{ previous };

    for (const long thread : threadIds())
    {
        if (thread == static_cast<long>(excludedThread))
            continue;
        if (stopNow())
            break;

        Sample sample;
        sample.stack.resize(maxStackBytes);
        sample.capture.threadId = static_cast<uint32_t>(thread);

        const auto passive = capturePassively(thread, ranges, sample.capture, sample.stack.data());
        if (passive == Passive::unsettled)
            continue;

        bool answered = passive == Passive::captured;
        if (!answered)
        {
            request.capture = &sample.capture;
            request.buffer = sample.stack.data();
            request.ranges = ranges.data();
            request.numRanges = static_cast<int>(ranges.size());
            request.state.store(pending, std::memory_order_release);
            request.thread.store(thread, std::memory_order_release);

            if (syscall(SYS_tgkill, process, thread, sampleSignal) == 0)
            {
                const auto deadline = std::min(overall, Clock::now() + std::chrono::milliseconds(limits.perThreadMs));
                while (request.state.load(std::memory_order_acquire) != done && Clock::now() < deadline &&
                       (cancelled == nullptr || !cancelled->load(std::memory_order_relaxed)))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
            }

            // Withdraw the request; if the handler has just started copying, let it finish first.
            int expected = pending;
            if (!request.state.compare_exchange_strong(expected, abandoned, std::memory_order_acq_rel))
                while (request.state.load(std::memory_order_acquire) == copying)
                    std::this_thread::yield();

            request.thread.store(0, std::memory_order_release);
            answered = request.state.load(std::memory_order_acquire) == done;
            request.state.store(idle, std::memory_order_release);
        }

        if (answered)
        {
            sample.stack.resize(sample.capture.stackSize);
            samples.push_back(std::move(sample));
        }
    }

    for (auto& s : samples)
        s.capture.stack = s.stack.data();

    return samples;
}

} // namespace qo::core

#else

namespace qo::core
{

std::vector<ThreadSampler::Sample> ThreadSampler::sampleAll(unsigned long, const Limits&, const std::atomic<bool>*)
{
    return {};
}

} // namespace qo::core

#endif
