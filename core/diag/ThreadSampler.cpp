#include "core/diag/ThreadSampler.h"

#if defined(__linux__) && defined(__x86_64__)

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace qo::core
{

namespace
{
    // SIGURG's default action is to ignore it, so a sample request that reaches a thread only
    // after the handler has been put back does no harm.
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

            const uint64_t available = end - sp;
            const uint32_t size =
                available < ThreadSampler::maxStackBytes ? uint32_t(available) : ThreadSampler::maxStackBytes;
            std::memcpy(request.buffer, reinterpret_cast<const void*>(sp), size);

            capture.stackStart = sp;
            capture.stackSize = size;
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
} // namespace

std::vector<ThreadSampler::Sample> ThreadSampler::sampleAll(unsigned long excludedThread, unsigned timeoutMs)
{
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

    for (const long thread : threadIds())
    {
        if (thread == static_cast<long>(excludedThread))
            continue;

        Sample sample;
        sample.stack.resize(maxStackBytes);
        sample.capture.threadId = static_cast<uint32_t>(thread);

        request.capture = &sample.capture;
        request.buffer = sample.stack.data();
        request.ranges = ranges.data();
        request.numRanges = static_cast<int>(ranges.size());
        request.state.store(pending, std::memory_order_release);
        request.thread.store(thread, std::memory_order_release);

        if (syscall(SYS_tgkill, process, thread, sampleSignal) == 0)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (request.state.load(std::memory_order_acquire) != done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }

        // Withdraw the request; if the handler has just started copying, let it finish first.
        int expected = pending;
        if (!request.state.compare_exchange_strong(expected, abandoned, std::memory_order_acq_rel))
            while (request.state.load(std::memory_order_acquire) == copying)
                std::this_thread::yield();

        request.thread.store(0, std::memory_order_release);
        const bool answered = request.state.load(std::memory_order_acquire) == done;
        request.state.store(idle, std::memory_order_release);

        if (answered)
        {
            sample.stack.resize(sample.capture.stackSize);
            samples.push_back(std::move(sample));
        }
    }

    sigaction(sampleSignal, &previous, nullptr);

    for (auto& s : samples)
        s.capture.stack = s.stack.data();

    return samples;
}

} // namespace qo::core

#else

namespace qo::core
{

std::vector<ThreadSampler::Sample> ThreadSampler::sampleAll(unsigned long, unsigned)
{
    return {};
}

} // namespace qo::core

#endif
