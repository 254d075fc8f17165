#pragma once

#include "core/diag/ThreadCapture.h"

#include <cstdint>

namespace qo::core
{

/** Walks a captured thread's call stack after the fact, from its saved registers and its copied
    stack, using the unwind tables of the code loaded in this process (Linux x86-64, libunwind).
    The thread itself runs on meanwhile; nothing of it is touched. */
class StackUnwinder
{
public:
    StackUnwinder() = delete;

    /** Fills up to maxFrames program counters, innermost first; returns how many. */
    static int unwind(const ThreadCapture& thread, uint64_t* programCounters, int maxFrames);
};

} // namespace qo::core
