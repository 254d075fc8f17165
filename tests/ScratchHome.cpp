/*
 * Gives the test program a fresh temporary folder as its home: HOME on POSIX, APPDATA on Windows.
 * It records the one live instance in a file-level pointer so current() can report its path, and
 * removes the folder with all its contents on destruction. An empty path marks failure, which
 * isValid() reports.
 */
#include "ScratchHome.h"

#include <cstdlib>
#include <filesystem>

#if defined(_WIN32)
#include <process.h>
#endif

namespace
{
const ScratchHome* live = nullptr;
}

std::string ScratchHome::current()
{
    return live != nullptr ? live->path : std::string();
}

#if defined(_WIN32)

ScratchHome::ScratchHome()
{
    live = this;
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    // The process id keeps concurrent test programs apart, and the attempt number tells retries
    // apart, as in qoeq-tests-4242-0, then -1.
    const auto stem = "qoeq-tests-" + std::to_string(_getpid()) + "-";

    // A folder that did not exist before, as mkdtemp makes one.
    for (int attempt = 0; attempt < 100 && path.empty() && !error; ++attempt)
        if (const auto candidate = temp / (stem + std::to_string(attempt));
            std::filesystem::create_directory(candidate, error))
            path = candidate.string();

    // If the variable cannot be set, the folder would go unused, so path is cleared and isValid()
    // fails.
    if (!path.empty() && _putenv_s("APPDATA", path.c_str()) != 0)
        path.clear();
}

#else

ScratchHome::ScratchHome()
{
    live = this;
    char scratch[] = "/tmp/qoeq-tests-XXXXXX";
    if (mkdtemp(scratch) != nullptr && setenv("HOME", scratch, 1) == 0)
        path = scratch;
    // With XDG_CONFIG_HOME unset, code that follows the XDG rules falls back to .config under the
    // scratch HOME.
    unsetenv("XDG_CONFIG_HOME");
}

#endif

ScratchHome::~ScratchHome()
{
    live = nullptr;
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}
