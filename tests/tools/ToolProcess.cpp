#include "tests/tools/ToolProcess.h"

namespace qo::tests
{

ToolRun ToolProcess::run(const juce::File& program, const juce::StringArray& args, const juce::File& workingDirectory,
                         const juce::String& shellSetup)
{
    // juce::ChildProcess merges both streams into one pipe, so a shell sends standard error to
    // a file and runs the program from the working directory. Without exec, a crash shows up as
    // the shell's exit status 128 + signal rather than as JUCE's 0.
    const juce::TemporaryFile errFile(".txt");
    juce::StringArray command{ "/bin/sh",
                               "-c",
                               "cd \"$1\" || exit 125; err=$2; shift 2; " + shellSetup + "\n\"$@\" 2>\"$err\"",
                               "sh",
                               workingDirectory.getFullPathName(),
                               errFile.getFile().getFullPathName(),
                               program.getFullPathName() };
    command.addArray(args);

    ToolRun result;
    juce::ChildProcess child;

    if (!child.start(command, juce::ChildProcess::wantStdOut))
    {
        result.err = "could not start " + program.getFullPathName();
        return result;
    }

    result.out = child.readAllProcessOutput();

    if (!child.waitForProcessToFinish(120000))
    {
        child.kill();
        result.err = "timed out";
        return result;
    }

    result.exitCode = static_cast<int>(child.getExitCode());
    result.err = errFile.getFile().loadFileAsString();
    return result;
}

} // namespace qo::tests
