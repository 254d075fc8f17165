#pragma once

#include "core/diag/ThreadCapture.h"

namespace qo::core
{

/** Writes a memory dump of this process in the Windows minidump format, which crash tools and
    debuggers read on every platform (LLDB, WinDbg, minidump-stackwalk). Linux x86-64 only: on
    other platforms `write` does nothing and returns false.

    The dump holds the given threads (registers and stack copies), the modules mapped into the
    process with their build ids, and the process's status and memory map. No JUCE: it runs in
    the freeze watchdog, next to other plain diagnostics code. */
class MinidumpWriter
{
public:
    /** Writes a dump of this process with the given threads (registers and stack copies) and the
        modules from /proc/self/maps. Threads whose `captured` flag is false are left out. The file
        is written under a temporary name beside `path` and renamed at the end, so `path` never
        holds a partial dump. Returns false on any failure; never throws. */
    static bool write(const char* path, const ThreadCapture* threads, int numThreads);
};

} // namespace qo::core
