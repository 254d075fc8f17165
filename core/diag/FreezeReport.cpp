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

#include <algorithm>
#include <chrono>
#include <vector>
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
    // Bytes copied from a held thread's stack pointer upward: what 40 frames of ordinary code use.
    constexpr SIZE_T maxStackBytes = 256 * 1024;

    /** A thread as it was while held: its registers and a copy of its stack. */
    struct HeldThread
    {
        DWORD id = 0;
        HANDLE handle = nullptr;
        CONTEXT context{};
        DWORD64 stackStart = 0;
        std::vector<unsigned char> stack;
    };

    /** The copied stack the walk reads in place of the live one, which has moved on. Only the
        watchdog thread walks stacks. */
    const HeldThread* walked = nullptr;

    BOOL CALLBACK readMemory(HANDLE process, DWORD64 address, PVOID buffer, DWORD size, LPDWORD read)
    {
        if (walked != nullptr && address >= walked->stackStart &&
            address + size <= walked->stackStart + walked->stack.size())
        {
            std::memcpy(buffer, walked->stack.data() + (address - walked->stackStart), size);
            *read = size;
            return TRUE;
        }

        SIZE_T got = 0;
        const BOOL ok = ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), buffer, size, &got);
        *read = static_cast<DWORD>(got);
        return ok;
    }

    /** Copies the stack of a held thread, from its stack pointer to the end of the stack's memory,
        into thread.stack as prepared beforehand: a held thread may hold the heap's lock, so nothing
        here allocates. Returns the bytes copied. */
    SIZE_T copyStack(HeldThread& thread)
    {
        const DWORD64 sp = thread.context.Rsp;
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<LPCVOID>(sp), &region, sizeof(region)) == 0)
            return 0;

        const auto end = reinterpret_cast<DWORD64>(region.BaseAddress) + region.RegionSize;
        const SIZE_T size = static_cast<SIZE_T>(std::min<DWORD64>(end - sp, thread.stack.size()));
        SIZE_T got = 0;
        if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<LPCVOID>(sp), thread.stack.data(), size, &got))
            return 0;
        thread.stackStart = sp;
        return got;
    }

    /** Holds every other thread of the process in turn just long enough to read its registers and
        copy its stack. Stops early when the host asks the watchdog to stop or the budget is spent. */
    std::vector<HeldThread> captureThreads(Diagnostics& d, unsigned long watchdogThread)
    {
        std::vector<HeldThread> threads;
        const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (snapshot == INVALID_HANDLE_VALUE)
            return threads;

        const auto budget = std::chrono::milliseconds(d.getTiming().captureTotalMs);
        const auto until = std::chrono::steady_clock::now() + budget;
        const DWORD self = GetCurrentProcessId();
        THREADENTRY32 entry{};
        entry.dwSize = sizeof(entry);

        for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        {
            if (d.stopping || std::chrono::steady_clock::now() >= until)
                break;
            if (entry.th32OwnerProcessID != self || entry.th32ThreadID == watchdogThread)
                continue;

            HeldThread thread;
            thread.id = entry.th32ThreadID;
            thread.handle = OpenThread(THREAD_QUERY_INFORMATION | THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME, FALSE,
                                       entry.th32ThreadID);
            if (thread.handle == nullptr)
                continue;

            thread.context.ContextFlags = CONTEXT_FULL;
            thread.stack.resize(maxStackBytes);
            bool read = false;
            SIZE_T copied = 0;
            if (SuspendThread(thread.handle) != static_cast<DWORD>(-1))
            {
                read = GetThreadContext(thread.handle, &thread.context) != FALSE;
                if (read)
                    copied = copyStack(thread);
                ResumeThread(thread.handle);
            }
            thread.stack.resize(copied);

            if (read)
                threads.push_back(std::move(thread));
            else
                CloseHandle(thread.handle);
        }

        CloseHandle(snapshot);
        return threads;
    }

    /** Walks a captured stack and writes it. Symbol lookup is slow (under Wine tens of
        milliseconds a frame); once the host wants the watchdog to stop, frames are written with
        their module and address only. */
    void dumpThreadStack(Diagnostics& d, HANDLE process, HeldThread& thread)
    {
        STACKFRAME64 frame{};
        frame.AddrPC.Offset = thread.context.Rip;
        frame.AddrPC.Mode = AddrModeFlat;
        frame.AddrFrame.Offset = thread.context.Rbp;
        frame.AddrFrame.Mode = AddrModeFlat;
        frame.AddrStack.Offset = thread.context.Rsp;
        frame.AddrStack.Mode = AddrModeFlat;

        // Named before the log lock is taken, so other threads can log meanwhile.
        char lines[FreezeReport::maxFrames][512];
        int count = 0;
        walked = &thread;
        CONTEXT context = thread.context;

        for (; count < FreezeReport::maxFrames; ++count)
        {
            if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, thread.handle, &frame, &context, readMemory,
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

            if (!d.stopping && SymFromAddr(process, pc, &displacement, symbol))
                formatFrame(lines[count], module, symbol->Name, displacement, pc);
            else
                formatFrame(lines[count], module, nullptr, 0, pc);
        }
        walked = nullptr;

        const std::lock_guard<std::mutex> lock(d.logMutex);
        writeHeader(d, thread.id);
        for (int i = 0; i < count; ++i)
            d.writeLine(lines[i]);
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

    // Every thread first, while the budget lasts; naming them takes far longer than holding them.
    auto threads = captureThreads(d, watchdogThread);

    if (!d.symbolsReady)
    {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES);
        SymInitialize(process, nullptr, TRUE);
        d.symbolsReady = true;
    }

    for (auto& thread : threads)
    {
        dumpThreadStack(d, process, thread);
        CloseHandle(thread.handle);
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
    // Every thread first, while the budget lasts; unwinding and naming them follow.
    const auto timing = d.getTiming();
    const auto samples =
        ThreadSampler::sampleAll(watchdogThread, { timing.captureThreadMs, timing.captureTotalMs }, &d.stopping);

    for (const auto& sample : samples)
        dumpThreadStack(d, sample.capture);

    writeMiniDump(d, samples);
}

#endif

} // namespace qo::core
