#pragma once

#include <juce_core/juce_core.h>

namespace qo::tests
{

/** What a finished child process left behind. */
struct ToolRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

/** Runs a command-line program as a child process, as a user would from a shell, and keeps its
    standard output and standard error apart.

    On Windows it runs a program of the build machine (the Linux render tool) from a Windows test
    program under Wine, and fails with a message in `err` when not under Wine. */
class ToolProcess
{
public:
    /** shellSetup runs in the shell first, e.g. "ulimit -f 100" to limit what the program may write. */
    static ToolRun run(const juce::File& program, const juce::StringArray& args, const juce::File& workingDirectory,
                       const juce::String& shellSetup = {});
};

} // namespace qo::tests
