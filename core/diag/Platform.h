#pragma once

#include <cstdint>
#include <string>

namespace qo::core
{

/** The few operating-system services the diagnostics need, behind one small interface:
    Windows implementation under _WIN32, POSIX (Linux) otherwise. Plain C++, no JUCE. */
class Platform
{
public:
    Platform() = delete;

    /** The user's roaming application-data folder: %APPDATA% on Windows; on Linux the folder
        JUCE's userApplicationDataDirectory names (XDG_CONFIG_HOME from ~/.config/user-dirs.dirs
        when that folder exists, else ~/.config). Empty when HOME / APPDATA is not set or the
        result is too long for a path. */
    static std::string appDataFolder();

    static char separator();

    /** Milliseconds since an arbitrary start, never going backwards (GetTickCount64 on Windows). */
    static uint64_t tickCountMs();

    static unsigned long currentThreadId();
    static unsigned long processId();

    struct LocalTime
    {
        int hour, minute, second, millisecond;
    };
    static LocalTime localTime();

    /** Creates one folder; failures (including "already there") are ignored. */
    static void createFolder(const std::string& path);
};

} // namespace qo::core
