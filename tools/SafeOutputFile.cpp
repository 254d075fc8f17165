#include "tools/SafeOutputFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
} // namespace

SafeOutputFile::SafeOutputFile(const juce::File& destinationToUse)
    : requested(destinationToUse), destination(followLinks(destinationToUse))
{
}

SafeOutputFile::~SafeOutputFile()
{
    if (temporary != juce::File())
        ::unlink(temporary.getFullPathName().toRawUTF8());
}

juce::String SafeOutputFile::check(const juce::File& input) const
{
    struct stat in = {};
    struct stat out = {};

    if (::stat(destination.getFullPathName().toRawUTF8(), &out) == 0)
    {
        if (S_ISDIR(out.st_mode))
            return "cannot write " + quoted(destination) + ": it is a directory";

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
        const int fd = ::open(candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;

            error = "cannot write in " + quoted(directory) + ": " + systemError();
            return nullptr;
        }

        ::close(fd);
        temporary = candidate;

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
    return {};
}

} // namespace qo::tools
