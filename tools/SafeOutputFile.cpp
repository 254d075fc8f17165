#include "tools/SafeOutputFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace qo::tools
{

namespace
{
    juce::File followLinks(juce::File file)
    {
        // Bounded like the kernel's own limit, so a link loop cannot hang the tool.
        for (int i = 0; i < 40 && file.isSymbolicLink(); ++i)
            file = file.getLinkedTarget();

        return file;
    }

    juce::String quoted(const juce::File& file)
    {
        return "'" + file.getFullPathName() + "'";
    }

    juce::String systemError()
    {
        return std::strerror(errno);
    }

    // What a signal handler may touch: plain bytes, prepared before the handler can run.
    char pendingTemporary[4096];
    char stoppedMessage[8192];
    volatile sig_atomic_t temporaryPending = 0;
    constexpr int cleanedSignals[] = { SIGINT, SIGTERM, SIGHUP };
    struct sigaction previousActions[3];

    void writeAll(const char* text)
    {
        for (size_t left = std::strlen(text); left > 0;)
        {
            const auto written = ::write(STDERR_FILENO, text, left);
            if (written <= 0)
                return;
            text += written;
            left -= size_t(written);
        }
    }

    void removeTemporaryAndStop(int signal)
    {
        if (temporaryPending != 0)
        {
            ::unlink(pendingTemporary);
            writeAll(signal == SIGINT    ? "\nqoeq-render: interrupted"
                     : signal == SIGTERM ? "\nqoeq-render: terminated"
                                         : "\nqoeq-render: hung up");
            writeAll(stoppedMessage);
        }

        // Ends the process as the signal would have, so the caller sees how it ended.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }

    /** Arms the handlers for one temporary; false (nothing armed) if a path does not fit. */
    bool armCleanup(const juce::File& temp, const juce::File& destination)
    {
        const auto path = temp.getFullPathName();
        const auto message = "; removed the unfinished " + temp.getFileName() + ", " + destination.getFullPathName() +
                             " was not written\n";

        if (path.getNumBytesAsUTF8() >= sizeof(pendingTemporary) ||
            message.getNumBytesAsUTF8() >= sizeof(stoppedMessage))
            return false;

        std::strcpy(pendingTemporary, path.toRawUTF8());
        std::strcpy(stoppedMessage, message.toRawUTF8());
        temporaryPending = 1;

        struct sigaction action = {};
        action.sa_handler = removeTemporaryAndStop;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(cleanedSignals); ++i)
            ::sigaction(cleanedSignals[i], &action, &previousActions[i]);
        return true;
    }

    void disarmCleanup()
    {
        if (temporaryPending == 0)
            return;

        temporaryPending = 0;
        for (size_t i = 0; i < std::size(cleanedSignals); ++i)
            ::sigaction(cleanedSignals[i], &previousActions[i], nullptr);
    }
} // namespace

SafeOutputFile::SafeOutputFile(const juce::File& destinationToUse)
    : requested(destinationToUse), destination(followLinks(destinationToUse))
{
}

SafeOutputFile::~SafeOutputFile()
{
    if (temporary != juce::File())
        ::unlink(temporary.getFullPathName().toRawUTF8());

    disarmCleanup();
}

juce::String SafeOutputFile::check(const juce::File& input) const
{
    struct stat in = {};
    struct stat out = {};

    if (::stat(destination.getFullPathName().toRawUTF8(), &out) == 0)
    {
        if (S_ISDIR(out.st_mode))
            return "cannot write " + quoted(destination) + ": it is a directory";

        // Renaming over a device or pipe would replace it with a file, and JUCE's WAV writer must
        // seek back to finish its header, which they cannot.
        if (!S_ISREG(out.st_mode))
            return "cannot write " + quoted(destination) + ": not a regular file (a device, pipe or socket)";

        if (::stat(input.getFullPathName().toRawUTF8(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return "OUT " + quoted(requested) + " is the same file as IN " + quoted(input) +
                   "; refusing to overwrite the input";
    }

    if (!destination.getParentDirectory().isDirectory())
        return "cannot write " + quoted(destination) + ": no such directory";

    return {};
}

std::unique_ptr<juce::FileOutputStream> SafeOutputFile::open(juce::String& error)
{
    const auto directory = destination.getParentDirectory();
    auto& random = juce::Random::getSystemRandom();

    // O_EXCL: the name is ours alone, never a file or link someone else put there.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + destination.getFileName() + ".tmp-" + juce::String::toHexString(random.nextInt());
        const auto candidate = directory.getChildFile(name);

        // A stop signal between creating the file and arming its removal would leave it behind.
        sigset_t stops, previous;
        sigemptyset(&stops);
        for (const int signal : cleanedSignals)
            sigaddset(&stops, signal);
        ::sigprocmask(SIG_BLOCK, &stops, &previous);

        const int fd = ::open(candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int openError = errno;

        if (fd >= 0)
        {
            ::close(fd);
            temporary = candidate;
            armCleanup(temporary, destination);
        }

        ::sigprocmask(SIG_SETMASK, &previous, nullptr);

        if (fd < 0)
        {
            if (openError == EEXIST)
                continue;

            error = "cannot write in " + quoted(directory) + ": " + juce::String(std::strerror(openError));
            return nullptr;
        }

        if (temporaryPending == 0)
        {
            error = "cannot write " + quoted(temporary) + ": the path is too long";
            return nullptr;
        }

        auto stream = std::make_unique<juce::FileOutputStream>(temporary);

        if (stream->failedToOpen())
        {
            error = "cannot write " + quoted(temporary) + ": " + stream->getStatus().getErrorMessage();
            return nullptr;
        }

        return stream;
    }

    error = "cannot find a free temporary file name in " + quoted(directory);
    return nullptr;
}

juce::String SafeOutputFile::commit()
{
    // rename() swaps the directory entry in one step: readers see the old file or the new one.
    if (std::rename(temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return "cannot move the rendered file to " + quoted(destination) + ": " + systemError();

    temporary = juce::File();
    disarmCleanup();
    return {};
}

} // namespace qo::tools
