#pragma once

#include "core/diag/ThreadCapture.h"

#include <cstdint>
#include <vector>

namespace qo::core
{

/** Stops every other thread of the process for a moment, one at a time, to copy its registers and
    stack (Linux). Each thread is sent a signal through tgkill; its handler copies what it needs
    into memory prepared beforehand and returns. The handler is installed only while sampling, and
    the previous one is put back. A thread that does not answer in time (it blocks the signal, or
    is stuck in the kernel) is left out. */
class ThreadSampler
{
public:
    struct Sample
    {
        ThreadCapture capture;
        std::vector<uint8_t> stack;
    };

    /** Every thread of the process except `excludedThread`, in /proc/self/task order. Threads
        that did not answer are absent. */
    static std::vector<Sample> sampleAll(unsigned long excludedThread, unsigned timeoutMs = 250);

    /** Most stack bytes copied per thread, from the stack pointer up. */
    static constexpr uint32_t maxStackBytes = 256 * 1024;
};

} // namespace qo::core
