/*
 * Implements the diagnostics' operating-system helpers twice, picked at compile time: Win32 calls
 * under _WIN32, POSIX and Linux calls otherwise. Every function is static and keeps no state
 * between calls, so they can be called from any thread in any order. Only appDataFolder signals
 * trouble, by returning an empty string; the other functions ignore failures of the calls they
 * make.
 */
#include "core/diag/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace qo::core
{

#if defined(_WIN32)

std::string Platform::appDataFolder()
{
    char buffer[260];
    const DWORD length = GetEnvironmentVariableA("APPDATA", buffer, sizeof(buffer));
    // GetEnvironmentVariableA returns 0 when the variable is unset or empty, and the size it would
    // need when the buffer is too small, so a length of 260 or more means the value did not fit.
    if (length == 0 || length >= sizeof(buffer))
        return {};
    return std::string(buffer, length);
}

char Platform::separator()
{
    return '\\';
}

uint64_t Platform::tickCountMs()
{
    return GetTickCount64();
}

unsigned long Platform::currentThreadId()
{
    return GetCurrentThreadId();
}

unsigned long Platform::processId()
{
    return GetCurrentProcessId();
}

Platform::LocalTime Platform::localTime()
{
    SYSTEMTIME t;
    GetLocalTime(&t);
    return { t.wHour, t.wMinute, t.wSecond, t.wMilliseconds };
}

void Platform::createFolder(const std::string& path)
{
    CreateDirectoryA(path.c_str(), nullptr);
}

#else

std::string Platform::appDataFolder()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return {};

    // JUCE's rule for the preset folder, so logs and presets stay side by side: an
    // XDG_CONFIG_HOME line in ~/.config/user-dirs.dirs naming an existing folder, else ~/.config.
    std::string folder = std::string(home) + "/.config";
    if (std::FILE* dirs = std::fopen((folder + "/user-dirs.dirs").c_str(), "r"))
    {
        char buffer[1024];
        while (std::fgets(buffer, sizeof(buffer), dirs) != nullptr)
        {
            std::string line(buffer);
            // Leading blanks are stripped so that indented lines still match.
            line.erase(0, line.find_first_not_of(" \t"));
            const auto equals = line.find('=');
            // rfind from position 0 only tests whether the line starts with the key; a line
            // without '=' is skipped.
            if (line.rfind("XDG_CONFIG_HOME", 0) != 0 || equals == std::string::npos)
                continue;

            std::string value = line.substr(equals + 1);
            // Removes the newline fgets keeps. Example: XDG_CONFIG_HOME="$HOME/cfg" with
            // HOME=/home/u loses its quotes below and becomes /home/u/cfg.
            value.erase(value.find_last_not_of(" \t\r\n") + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            // Each occurrence of $HOME is replaced by the HOME value, searching again just past
            // the start of the last replacement.
            for (auto at = value.find("$HOME"); at != std::string::npos; at = value.find("$HOME", at + 1))
                value.replace(at, 5, home);

            struct stat info
            {
            };
            // Only an absolute path to an existing directory is accepted; otherwise scanning
            // continues and folder keeps ~/.config.
            if (!value.empty() && value.front() == '/' && stat(value.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            {
                folder = value;
                break;
            }
        }
        std::fclose(dirs);
    }

    // Too long for a filesystem path, so it is reported like a missing HOME.
    if (folder.size() >= PATH_MAX)
        return {};
    return folder;
}

char Platform::separator()
{
    return '/';
}

uint64_t Platform::tickCountMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Example: 12 s plus 345678901 ns gives 12345 ms; the sub-millisecond part is dropped.
    return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
}

unsigned long Platform::currentThreadId()
{
    // The kernel thread id, the same number that names entries under /proc/self/task.
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

unsigned long Platform::processId()
{
    return static_cast<unsigned long>(getpid());
}

Platform::LocalTime Platform::localTime()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm parts{};
    localtime_r(&now.tv_sec, &parts);
    // tv_usec runs from 0 to 999999, so the millisecond field stays in 0..999.
    return { parts.tm_hour, parts.tm_min, parts.tm_sec, int(now.tv_usec / 1000) };
}

void Platform::createFolder(const std::string& path)
{
    // The requested 0755 is further reduced by the process umask.
    mkdir(path.c_str(), 0755);
}

#endif

} // namespace qo::core
