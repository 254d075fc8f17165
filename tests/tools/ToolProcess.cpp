#include "tests/tools/ToolProcess.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX // JUCE's headers define it already
#define NOMINMAX
#endif
#include <vector>
#include <windows.h>
#endif

namespace qo::tests
{

#if JUCE_WINDOWS

namespace
{
    /** Wine's mapping of a Windows path to the build machine's path, or back (kernel32's
        wine_get_unix_file_name, wine_get_dos_file_name); empty when not under Wine. */
    juce::String unixPath(const juce::File& file)
    {
        using ToUnix = char*(CDECL*)(const WCHAR*);
        static const auto toUnix = reinterpret_cast<ToUnix>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        auto* converted = toUnix != nullptr ? toUnix(file.getFullPathName().toWideCharPointer()) : nullptr;
        if (converted == nullptr)
            return {};

        const auto result = juce::String(juce::CharPointer_UTF8(converted));
        HeapFree(GetProcessHeap(), 0, converted);
        return result;
    }

    juce::String dosPath(const char* path)
    {
        using ToDos = WCHAR*(CDECL*)(const char*);
        static const auto toDos = reinterpret_cast<ToDos>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        auto* converted = toDos != nullptr ? toDos(path) : nullptr;
        if (converted == nullptr)
            return {};

        const juce::String result(converted);
        HeapFree(GetProcessHeap(), 0, converted);
        return result;
    }

    /** One argument of a Windows command line, quoted so that the usual parsing gives it back whole. */
    juce::String quoted(const juce::String& argument)
    {
        juce::String result("\"");
        int backslashes = 0;

        for (const auto c : argument)
        {
            if (c == '\\')
            {
                ++backslashes;
                continue;
            }

            result << juce::String::repeatedString("\\", c == '"' ? backslashes * 2 + 1 : backslashes)
                   << juce::String::charToString(c);
            backslashes = 0;
        }

        return result + juce::String::repeatedString("\\", backslashes * 2) + "\"";
    }
} // namespace

ToolRun ToolProcess::run(const juce::File& program, const juce::StringArray& args, const juce::File& workingDirectory,
                         const juce::String& shellSetup)
{
    // Wine starts a program of the build machine natively, but it neither waits for it nor hands
    // back its exit code or standard streams. A shell leaves all three in files; the exit code's
    // file appears whole, once the program has ended.
    constexpr int timeoutMs = 120000;
    constexpr DWORD pollMs = 20;
    const juce::TemporaryFile outFile(".txt");
    const juce::TemporaryFile errFile(".txt");
    const juce::TemporaryFile statusFile(".txt");
    const juce::StringArray paths{
        dosPath("/bin/sh"),          unixPath(workingDirectory),     unixPath(outFile.getFile()),
        unixPath(errFile.getFile()), unixPath(statusFile.getFile()), unixPath(program)
    };

    ToolRun result;
    if (paths.contains({}))
    {
        result.err = "cannot start " + program.getFullPathName() + ": not under Wine";
        return result;
    }

    juce::StringArray command{
        paths[0], "-c",
        "dir=$1 out=$2 err=$3 status=$4; shift 4; (cd \"$dir\" || exit 125; " + shellSetup +
            "\nexec \"$@\" >\"$out\" 2>\"$err\"); echo $? >\"$status.part\" && mv \"$status.part\" "
            "\"$status\"",
        "sh"
    };
    command.addArray(paths, 1);
    command.addArray(args);

    juce::String commandLine;
    for (const auto& part : command)
        commandLine << (commandLine.isEmpty() ? "" : " ") << quoted(part);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    auto writableLine = commandLine.toWideCharPointer();
    std::vector<WCHAR> line(writableLine, writableLine + wcslen(writableLine) + 1);

    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) == FALSE)
    {
        result.err = "could not start " + program.getFullPathName();
        return result;
    }

    if (process.hThread != nullptr)
        CloseHandle(process.hThread);
    if (process.hProcess != nullptr)
        CloseHandle(process.hProcess);

    const auto deadline = juce::Time::getMillisecondCounter() + timeoutMs;
    while (!statusFile.getFile().existsAsFile())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            result.err = "timed out";
            return result;
        }

        Sleep(pollMs);
    }

    result.exitCode = statusFile.getFile().loadFileAsString().trim().getIntValue();
    result.out = outFile.getFile().loadFileAsString();
    result.err = errFile.getFile().loadFileAsString();
    return result;
}

#else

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

#endif

} // namespace qo::tests
