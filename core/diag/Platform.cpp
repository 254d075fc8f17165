#include "core/diag/Platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <climits>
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

    std::string folder = std::string(home) + "/.config";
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
    return uint64_t(t.tv_sec) * 1000u + uint64_t(t.tv_nsec) / 1000000u;
}

unsigned long Platform::currentThreadId()
{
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
    return { parts.tm_hour, parts.tm_min, parts.tm_sec, int(now.tv_usec / 1000) };
}

void Platform::createFolder(const std::string& path)
{
    mkdir(path.c_str(), 0755);
}

#endif

} // namespace qo::core
