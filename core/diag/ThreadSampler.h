#pragma once

#include "core/diag/ThreadCapture.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace qo::core
{

/** Stops every other thread of the process for a moment, one at a time, to copy its registers and
    stack (Linux). Each thread is sent a signal through tgkill; its handler copies what it needs
    into memory prepared beforehand and returns. The handler is installed only while sampling, and
    the previous one is put back. A thread that does not answer in time (it blocks the signal, or
    is stuck in the kernel) is left out. A thread asleep in a call that any signal would end with
    EINTR (poll, select, epoll_wait, nanosleep ...) is not signalled: its stack pointer and program
    counter come from /proc and its stack is copied from outside, the other registers stay 0. */
class ThreadSampler
{
public:
    struct Sample
    {
        ThreadCapture capture;
        std::vector<uint8_t> stack;
    };

    /** How long a capture may take: a thread that blocks the signal costs at most `perThreadMs`,
        the whole capture at most about `totalMs` (threads not reached by then are left out). */
    struct Limits
    {
        unsigned perThreadMs = 100;
        unsigned totalMs = 1000;
    };

    /** Every thread of the process except `excludedThread`, in /proc/self/task order, on the
        calling thread. Threads that did not answer in time are absent. Ends early, with what it
        has, as soon as `cancelled` is set. Throws std::bad_alloc when memory runs out. */
    static std::vector<Sample> sampleAll(unsigned long excludedThread, const Limits& limits,
                                         const std::atomic<bool>* cancelled = nullptr);

    /** Most stack bytes copied per thread, from the stack pointer up. */
    static constexpr uint32_t maxStackBytes = 256 * 1024;
};

} // namespace qo::core
