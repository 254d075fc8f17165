#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qo::tools
{

/** The file a render writes. It is created under a temporary name beside its destination and
    renamed over it only once complete, so a failed render leaves neither a partial file nor a
    damaged earlier one. Devices, pipes and sockets are refused: renaming over one would replace it
    with a file.

    While a temporary exists, SIGINT, SIGTERM and SIGHUP remove it, say so on stderr and end the
    process as the signal would have; one temporary per process (the render tool writes one file). */
class SafeOutputFile
{
public:
    /** Follows symbolic links, as a shell redirect does: a link's target gets replaced. */
    explicit SafeOutputFile(const juce::File& destination);
    /** Removes the temporary file unless it was committed. */
    ~SafeOutputFile();

    /** A one-line reason why the destination cannot be written, or an empty string. The input
        is compared by device and inode, so a symbolic or hard link to it is refused too; so is
        anything that is not a regular file (a device, pipe or socket). */
    juce::String check(const juce::File& input) const;

    /** Creates the temporary file; on failure returns nullptr and sets error. */
    std::unique_ptr<juce::FileOutputStream> open(juce::String& error);

    /** Moves the finished temporary file into place; returns an error or an empty string. The
        stream from open() must be closed by then. */
    juce::String commit();

    const juce::File& getDestination() const { return destination; }

private:
    juce::File requested;
    juce::File destination;
    juce::File temporary;

    JUCE_DECLARE_NON_COPYABLE(SafeOutputFile)
};

} // namespace qo::tools
