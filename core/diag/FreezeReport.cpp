#include "core/diag/FreezeReport.h"

#include "core/diag/Diagnostics.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
// windows.h first: the other two build on it.
#include <windows.h>

#include <dbghelp.h>
#include <tlhelp32.h>
#else
#include "core/diag/MinidumpWriter.h"
#include "core/diag/StackUnwinder.h"
#include "core/diag/ThreadSampler.h"

#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <vector>
#endif

namespace qo::core
{

namespace
{
    void writeHeader(Diagnostics& d, unsigned long thread)
    {
        char header[128];
        std::snprintf(header, sizeof(header), "--- Stack Thread %lu ---", thread);
        d.writeLine(header);
    }

    void formatFrame(char (&line)[512], const char* module, const char* symbol, unsigned long long displacement,
                     unsigned long long programCounter)
    {
        if (symbol != nullptr)
            std::snprintf(line, sizeof(line), "    %-24s %s +0x%llx", module, symbol, displacement);
        else
            std::snprintf(line, sizeof(line), "    %-24s 0x%llx", module, programCounter);
    }

} // namespace

#if defined(_WIN32)

namespace
{
    void writeFrame(Diagnostics& d, const char* module, const char* symbol, unsigned long long displacement,
                    unsigned long long programCounter)
    {
        char line[512];
        formatFrame(line, module, symbol, displacement, programCounter);
        d.writeLine(line);
    }

    void dumpThreadStack(Diagnostics& d, HANDLE process, HANDLE thread, CONTEXT context, DWORD threadId)
    {
        const std::lock_guard<std::mutex> lock(d.logMutex);
        writeHeader(d, threadId);

        STACKFRAME64 frame{};
        frame.AddrPC.Offset = context.Rip;
        frame.AddrPC.Mode = AddrModeFlat;
        frame.AddrFrame.Offset = context.Rbp;
        frame.AddrFrame.Mode = AddrModeFlat;
        frame.AddrStack.Offset = context.Rsp;
        frame.AddrStack.Mode = AddrModeFlat;

        for (int i = 0; i < FreezeReport::maxFrames; ++i)
        {
            if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread, &frame, &context, nullptr,
                             SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
                frame.AddrPC.Offset == 0)
                break;

            const DWORD64 pc = frame.AddrPC.Offset;

            char module[MAX_PATH] = "?";
            HMODULE handle = nullptr;
            if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(pc), &handle))
            {
                char path[MAX_PATH] = {};
                if (GetModuleFileNameA(handle, path, MAX_PATH) > 0)
                {
                    const char* base = std::strrchr(path, '\\');
                    std::snprintf(module, sizeof(module), "%s", base != nullptr ? base + 1 : path);
                }
            }

            alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + 256] = {};
            auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
            symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
            symbol->MaxNameLen = 255;
            DWORD64 displacement = 0;

            if (SymFromAddr(process, pc, &displacement, symbol))
                writeFrame(d, module, symbol->Name, displacement, pc);
            else
                writeFrame(d, module, nullptr, 0, pc);
        }
    }

    void writeMiniDump(Diagnostics& d)
    {
        HMODULE library = LoadLibraryA("dbghelp.dll");
        if (library == nullptr)
            return;

        using WriteDump = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                                        PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
        const auto writeDump =
            reinterpret_cast<WriteDump>(reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
        if (writeDump == nullptr)
            return;

        // Without a diagnostics folder there is no sensible place: never the root of a drive.
        if (d.diagFolder.empty())
            return;

        const auto path = d.dumpPath(d.now());
        HANDLE file =
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;

        writeDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpWithThreadInfo, nullptr, nullptr, nullptr);
        CloseHandle(file);
        d.log("Minidump: %s", path.c_str());
        d.dumpWritten(path);
    }
} // namespace

void FreezeReport::write(Diagnostics& d, unsigned long watchdogThread)
{
    const HANDLE process = GetCurrentProcess();

    if (!d.symbolsReady)
    {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
        SymInitialize(process, nullptr, TRUE);
        d.symbolsReady = true;
    }

    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot != INVALID_HANDLE_VALUE)
    {
        const DWORD self = GetCurrentProcessId();
        THREADENTRY32 entry{};
        entry.dwSize = sizeof(entry);

        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        {
            if (d.stopping)
                break;
            if (entry.th32OwnerProcessID != self || entry.th32ThreadID == watchdogThread)
                continue;

            HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME, FALSE,
                                       entry.th32ThreadID);
            if (thread == nullptr)
                continue;

            CONTEXT context{};
            context.ContextFlags = CONTEXT_FULL;

            if (SuspendThread(thread) != static_cast<DWORD>(-1))
            {
                const BOOL read = GetThreadContext(thread, &context);
                ResumeThread(thread);

                if (read)
                    dumpThreadStack(d, process, thread, context, entry.th32ThreadID);
            }

            CloseHandle(thread);
        }

        CloseHandle(snapshot);
    }

    writeMiniDump(d);
}

#else

namespace
{
    void dumpThreadStack(Diagnostics& d, const ThreadCapture& thread)
    {
        uint64_t frames[FreezeReport::maxFrames];
        const int count = StackUnwinder::unwind(thread, frames, FreezeReport::maxFrames);

        // dladdr takes the loader's lock: resolve everything before the log lock, so no thread
        // that logs while loading a library can deadlock with us.
        char lines[FreezeReport::maxFrames][512];
        for (int i = 0; i < count; ++i)
        {
            const uint64_t pc = frames[i];
            // Past the first frame these are return addresses: look up the call, not what follows it.
            const auto lookup = reinterpret_cast<const void*>(i == 0 ? pc : pc - 1);

            Dl_info info{};
            const bool found = dladdr(lookup, &info) != 0;
            const char* path = found && info.dli_fname != nullptr ? info.dli_fname : "?";
            const char* slash = std::strrchr(path, '/');
            const char* module = slash != nullptr ? slash + 1 : path;

            if (found && info.dli_sname != nullptr && info.dli_saddr != nullptr)
            {
                int status = -1;
                char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                char name[256];
                std::snprintf(name, sizeof(name), "%s",
                              status == 0 && demangled != nullptr ? demangled : info.dli_sname);
                std::free(demangled);
                formatFrame(lines[i], module, name, pc - reinterpret_cast<uint64_t>(info.dli_saddr), pc);
            }
            else
            {
                formatFrame(lines[i], module, nullptr, 0, pc);
            }
        }

        const std::lock_guard<std::mutex> lock(d.logMutex);
        writeHeader(d, thread.threadId);
        for (int i = 0; i < count; ++i)
            d.writeLine(lines[i]);
    }

    void writeMiniDump(Diagnostics& d, const std::vector<ThreadSampler::Sample>& samples)
    {
        // Without a diagnostics folder there is no sensible place: never the filesystem root.
        if (d.diagFolder.empty())
            return;

        std::vector<ThreadCapture> threads;
        threads.reserve(samples.size());
        for (const auto& s : samples)
            threads.push_back(s.capture);

        const auto path = d.dumpPath(d.now());
        if (MinidumpWriter::write(path.c_str(), threads.data(), static_cast<int>(threads.size())))
        {
            d.log("Minidump: %s", path.c_str());
            d.dumpWritten(path);
        }
    }
} // namespace

void FreezeReport::write(Diagnostics& d, unsigned long watchdogThread)
{
    const auto samples = ThreadSampler::sampleAll(watchdogThread, {}, &d.stopping);

    for (const auto& sample : samples)
        dumpThreadStack(d, sample.capture);

    writeMiniDump(d, samples);
}

#endif

} // namespace qo::core
