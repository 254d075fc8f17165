#pragma once

namespace qo::core
{

class Diagnostics;

/** What the watchdog records when it finds the user-interface thread frozen: the call stack of
    every other thread of the process in the log, and a memory dump file beside it. */
class FreezeReport
{
public:
    FreezeReport() = delete;

    /** Runs on the watchdog thread, which is left out of the stacks. */
    static void write(Diagnostics& diagnostics, unsigned long watchdogThread);

    static constexpr int maxFrames = 40;
};

} // namespace qo::core
