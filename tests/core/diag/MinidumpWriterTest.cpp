/*
 * Tests the minidump writer against threads parked in a known function. The fixture starts three
 * named threads and waits until each sits in qoTestBlockedHere, then signals each one so a handler
 * copies its registers, floating-point state and stack into a preallocated Slot. The tests pass
 * these captures, plus one marked as not captured, to MinidumpWriter::write. They then parse the
 * file back with bounds-checked reads, check that a write leaves no stray files, and load the dump
 * in lldb to see the threads unwind into this binary. The slot array, the gate mutex and its flags
 * are globals shared by the threads, the handler and the fixture: SetUp fills them before any
 * signal is sent, and TearDown releases the threads before freeing them.
 */
#include "core/diag/MinidumpWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <elf.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using qo::core::MinidumpWriter;
using qo::core::ThreadCapture;

namespace
{

// Three threads are captured and captures() adds a fourth, uncaptured entry, so the dump must list
// exactly this many threads.
constexpr int numBlocked = 3;
// Cap on the stack bytes copied per thread; each Slot preallocates this much so the signal handler
// never allocates.
constexpr uint64_t maxStackBytes = 256 * 1024;

/** One blocked thread and the capture its signal handler fills. Everything the handler touches is
    prepared before the signal is sent. */
struct Slot
{
    // Kernel thread id, stored by the thread itself; the handler compares it with its own id to
    // find its slot, and SetUp aims the signal at it.
    std::atomic<pid_t> threadId{ 0 };
    std::atomic<uintptr_t> stackProbe{ 0 };
    // End of the stack mapping, written by SetUp before signalling; the handler copies from the
    // stack pointer up to it.
    uint64_t stackLimit = 0;
    // Set last by the handler, once the capture is complete; SetUp polls it.
    std::atomic<bool> done{ false };
    ThreadCapture capture;
    std::vector<uint8_t> stackCopy = std::vector<uint8_t>(maxStackBytes);
};

// Array of numBlocked slots, allocated in SetUp and freed in TearDown after the threads are
// joined.
Slot* slots = nullptr;
std::mutex gateMutex;
std::condition_variable gate;
bool released = false;
// Count of threads that reached the wait; SetUp waits until it equals numBlocked.
int arrived = 0;

pid_t currentThreadId()
{
    // The kernel thread id rather than the pthread handle: the id that tgkill takes and that the
    // dump records.
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

} // namespace

/** Where the test threads wait; its name must show in the debugger's backtraces. */
extern "C" __attribute__((noinline)) void qoTestBlockedHere(int index)
{
    // The frame's address, not a local's: AddressSanitizer keeps address-taken locals on a heap
    // "fake stack" of its own, outside the thread's stack mapping.
    slots[index].stackProbe = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    // Both fields are stored before arrived is bumped under the mutex, so SetUp sees them once it
    // sees the count.
    slots[index].threadId = currentThreadId();
    std::unique_lock<std::mutex> lock(gateMutex);
    ++arrived;
    gate.notify_all();
    // The thread sleeps here until TearDown sets released; the predicate also absorbs spurious
    // wakeups and the interruption by the capture signal.
    gate.wait(lock, [] { return released; });
}

namespace
{

// Runs on the signalled thread itself, so the ucontext describes that thread where it was
// interrupted; it only writes into memory prepared before the signal.
void captureHandler(int, siginfo_t*, void* context)
{
    const pid_t self = currentThreadId();
    for (int i = 0; i < numBlocked; ++i)
    {
        auto& slot = slots[i];
        // Only the slot whose thread id matches the running thread is filled.
        if (slot.threadId != self)
            continue;
        const auto* uc = static_cast<const ucontext_t*>(context);
        auto& capture = slot.capture;
        // Registers are copied index for index from gregs, so the capture's register layout has to
        // match the kernel's.
        static_assert(NGREG == ThreadCapture::numRegisters);
        for (int r = 0; r < NGREG; ++r)
            capture.registers[r] = static_cast<uint64_t>(uc->uc_mcontext.gregs[r]);
        // When the kernel supplies no floating-point state, the area is not copied and
        // hasFloatingPoint is not set here.
        if (uc->uc_mcontext.fpregs != nullptr)
        {
            std::memcpy(capture.floatingPoint, uc->uc_mcontext.fpregs, sizeof(capture.floatingPoint));
            capture.hasFloatingPoint = true;
        }
        const auto sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
        // Copies from the interrupted stack pointer up to the mapping's end, capped. If sp is 8192
        // bytes below stackLimit, 8192 bytes are copied; if it is 1 MiB below, only the 262144
        // bytes nearest sp are. An sp at or above the limit copies nothing.
        const uint64_t size = sp < slot.stackLimit ? std::min(slot.stackLimit - sp, maxStackBytes) : 0;
        std::memcpy(slot.stackCopy.data(), reinterpret_cast<const void*>(sp), size);
        capture.threadId = static_cast<uint32_t>(self);
        capture.stackStart = sp;
        capture.stackSize = static_cast<uint32_t>(size);
        // Points at the slot's own buffer, which stays valid until TearDown deletes the slots.
        capture.stack = slot.stackCopy.data();
        capture.captured = true;
        // Stored after every other field, so SetUp, on seeing done, also sees the whole capture.
        slot.done = true;
    }
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The whole file as bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/** End of the /proc/self/maps mapping holding `address`: the top of that thread's stack. */
uint64_t mappingEnd(uintptr_t address)
{
    std::istringstream maps(readText("/proc/self/maps"));
    std::string line;
    while (std::getline(maps, line))
    {
        unsigned long long start = 0, end = 0;
        // Each line starts with "start-end" in hex. The function returns 0 when no mapping holds
        // the address, and SetUp treats that as a failure.
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2 && address >= start && address < end)
            return end;
    }
    return 0;
}

std::string executablePath()
{
    char buffer[4096] = {};
    const auto n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    // readlink does not terminate the buffer, so the returned length bounds the string; on failure
    // the path is empty.
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

/** The GNU build id of an ELF file on disk, found through its section headers (the writer reads
    the loaded program headers instead, so the two agree only if both are right). */
std::vector<uint8_t> buildIdOnDisk(const std::string& path)
{
    const auto file = readText(path);
    Elf64_Ehdr header;
    // Each header and note is bounds-checked before it is copied, so a truncated file gives an
    // empty id instead of a read past the data.
    if (file.size() < sizeof(header))
        return {};
    std::memcpy(&header, file.data(), sizeof(header));
    for (int i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section;
        const auto at = header.e_shoff + static_cast<uint64_t>(i) * header.e_shentsize;
        if (at + sizeof(section) > file.size())
            return {};
        std::memcpy(&section, file.data() + at, sizeof(section));
        // Only note sections that lie wholly inside the file are scanned.
        if (section.sh_type != SHT_NOTE || section.sh_offset + section.sh_size > file.size())
            continue;
        uint64_t pos = section.sh_offset;
        const uint64_t end = section.sh_offset + section.sh_size;
        while (pos + sizeof(Elf64_Nhdr) <= end)
        {
            Elf64_Nhdr note;
            std::memcpy(&note, file.data() + pos, sizeof(note));
            const uint64_t name = pos + sizeof(note);
            // Name and descriptor are each padded to 4 bytes. The name "GNU\0" has n_namesz 4, so
            // desc = name + 4; a 5-byte name would round up to 8.
            const uint64_t desc = name + ((note.n_namesz + 3u) & ~3u);
            if (desc + note.n_descsz > end)
                break;
            // Only a note named GNU with the build-id type counts, and its descriptor bytes are
            // the id.
            if (note.n_type == NT_GNU_BUILD_ID && std::strcmp(file.data() + name, "GNU") == 0)
                return std::vector<uint8_t>(file.begin() + static_cast<long>(desc),
                                            file.begin() + static_cast<long>(desc + note.n_descsz));
            // Steps past the padded descriptor to the next note; a 20-byte id advances 20 bytes.
            pos = desc + ((note.n_descsz + 3u) & ~3u);
        }
    }
    return {};
}

/** Starts threads that wait in qoTestBlockedHere and captures each of them through a signal, the
    way a watchdog would, without the production capture code. */
class BlockedThreadsTest : public ::testing::Test
{
protected:
    // Order matters here. Threads must be parked and their stack ends known before the handler is
    // installed and the signals are sent, and the old handler is restored before the captures are
    // checked.
    void SetUp() override
    {
        // Allocated before any thread starts, since each thread writes into its own slot.
        slots = new Slot[numBlocked];
        released = false;
        arrived = 0;
        for (int i = 0; i < numBlocked; ++i)
            threads.emplace_back(
                [i]
                {
                    // Named per index so that the thread-names stream can be checked against
                    // qo-blocked-0 to qo-blocked-2.
                    const auto name = "qo-blocked-" + std::to_string(i);
                    ::pthread_setname_np(::pthread_self(), name.c_str());
                    qoTestBlockedHere(i);
                });
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            // Once all arrived and the mutex is ours, each has released it inside the wait.
            ASSERT_TRUE(gate.wait_for(lock, std::chrono::seconds(10), [] { return arrived == numBlocked; }));
        }
        for (int i = 0; i < numBlocked; ++i)
        {
            // Top of each thread's stack: the upper bound of the handler's copy.
            slots[i].stackLimit = mappingEnd(slots[i].stackProbe);
            ASSERT_NE(slots[i].stackLimit, 0u);
        }

        struct sigaction action = {};
        action.sa_sigaction = captureHandler;
        // SA_SIGINFO hands the handler the ucontext; SA_RESTART lets the interrupted wait carry on
        // after the handler returns.
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        // SIGURG is ignored by default, so a signal arriving after the old action is restored does
        // no harm. The previous action is saved here and put back below.
        ASSERT_EQ(::sigaction(SIGURG, &action, &previous), 0);
        for (int i = 0; i < numBlocked; ++i)
            ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), slots[i].threadId.load(), SIGURG), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // All threads share one 10-second deadline, polled every millisecond.
        for (int i = 0; i < numBlocked; ++i)
            while (!slots[i].done && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::sigaction(SIGURG, &previous, nullptr);
        // A fatal assertion here ends SetUp. gtest then skips the test body but still runs
        // TearDown, which releases and joins the threads.
        for (int i = 0; i < numBlocked; ++i)
            ASSERT_TRUE(slots[i].done) << "thread " << i << " was not captured";

        char pattern[] = "/tmp/qoeq-minidump-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so pattern then holds the new directory's path.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        directory = pattern;
        dumpPath = directory + "/freeze.dmp";
    }

    void TearDown() override
    {
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            // Set under the mutex so a thread cannot miss it between checking the predicate and
            // going to sleep.
            released = true;
        }
        gate.notify_all();
        // Threads are joined before the slots are freed.
        for (auto& t : threads)
            t.join();
        delete[] slots;
        slots = nullptr;
        // After a pass, the dump and the directory are removed; after any failure, the dump is
        // kept and its path printed for inspection.
        if (!HasFailure() && !directory.empty())
        {
            std::remove(dumpPath.c_str());
            ::rmdir(directory.c_str());
        }
        else if (!directory.empty())
        {
            std::printf("dump kept at %s\n", dumpPath.c_str());
        }
    }

    /** The captures plus one that did not answer, which the writer must leave out. */
    std::vector<ThreadCapture> captures() const
    {
        std::vector<ThreadCapture> all;
        for (int i = 0; i < numBlocked; ++i)
            all.push_back(slots[i].capture);
        // Marked as not captured and given an id that no blocked thread has. The writer must skip
        // it, so the thread list stays at numBlocked records.
        ThreadCapture missing;
        missing.threadId = 0x7ffffff0;
        missing.captured = false;
        all.push_back(missing);
        return all;
    }

    bool writeDump() const
    {
        const auto all = captures();
        // Passes all numBlocked + 1 entries, the uncaptured one included.
        return MinidumpWriter::write(dumpPath.c_str(), all.data(), static_cast<int>(all.size()));
    }

    std::vector<std::thread> threads;
    struct sigaction previous = {};
    std::string directory;
    std::string dumpPath;
};

/** Reads the dump back with bounds checks, so a wrong offset fails the test instead of crashing it. */
struct DumpReader
{
    std::string bytes;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> streams; // type -> (rva, size)

    // Past the end, it records a failure and returns a zero value, so later checks fail instead of
    // reading out of bounds.
    template <typename T> T at(uint64_t offset) const
    {
        T value{};
        if (offset + sizeof(T) <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, sizeof(T));
        else
            ADD_FAILURE() << "read past the end of the dump at " << offset;
        return value;
    }

    bool contains(uint64_t offset, uint64_t size) const { return offset + size <= bytes.size(); }

    // Reads a length-prefixed UTF-16 string: a 32-bit byte length, the units, then a 2-byte zero.
    // "ab" has length 4 and needs 10 bytes from rva. An odd length, a short file or a missing
    // terminator fails the test and yields an empty string.
    std::string string(uint32_t rva) const
    {
        const auto length = at<uint32_t>(rva);
        std::string text;
        if (length % 2 != 0 || !contains(rva + 4, length + 2) || at<uint16_t>(rva + 4 + length) != 0)
        {
            ADD_FAILURE() << "bad string at " << rva;
            return text;
        }
        for (uint32_t i = 0; i < length; i += 2)
        {
            const auto unit = at<uint16_t>(rva + 4 + i);
            // Units outside ASCII become '?'.
            text += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return text;
    }
};

// Checks the header (signature, version in the low 16 bits, and the 64-bit field at offset 24),
// then indexes the stream directory, whose 12-byte entries hold type, size and rva.
DumpReader readDump(const std::string& path)
{
    DumpReader dump;
    dump.bytes = readText(path);
    EXPECT_GE(dump.bytes.size(), 32u);
    EXPECT_EQ(dump.bytes.substr(0, 4), "MDMP");
    EXPECT_EQ(dump.at<uint32_t>(4) & 0xffff, 0xa793u);
    EXPECT_EQ(dump.at<uint64_t>(24), 0x1000u);
    const auto count = dump.at<uint32_t>(8);
    const auto directory = dump.at<uint32_t>(12);
    EXPECT_TRUE(dump.contains(directory, uint64_t(count) * 12));
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto type = dump.at<uint32_t>(directory + i * 12);
        const auto size = dump.at<uint32_t>(directory + i * 12 + 4);
        const auto rva = dump.at<uint32_t>(directory + i * 12 + 8);
        // Entries of type 0 are placeholders; they must be empty and are not indexed.
        if (type == 0)
        {
            EXPECT_EQ(size, 0u) << "unused directory entries hold nothing";
            continue;
        }
        EXPECT_TRUE(dump.contains(rva, size)) << "stream " << type;
        // emplace fails on a repeated type, so each stream type may appear only once.
        EXPECT_TRUE(dump.streams.emplace(type, std::make_pair(rva, size)).second) << "stream " << type << " twice";
    }
    return dump;
}

TEST_F(BlockedThreadsTest, DumpHoldsTheCapturedThreadsModulesAndProcess)
{
    ASSERT_TRUE(writeDump());
    const auto dump = readDump(dumpPath);
    // Each stream read below must be present exactly once, so the streams.at calls that follow
    // cannot throw.
    for (uint32_t type : { 3u, 4u, 5u, 7u, 15u, 17u, 24u, 0x47670004u, 0x47670009u })
        ASSERT_EQ(dump.streams.count(type), 1u) << "stream " << type << " missing";

    {
        const auto [rva, size] = dump.streams.at(7);
        ASSERT_EQ(size, 56u);
        EXPECT_EQ(dump.at<uint16_t>(rva), 9u);                   // AMD64
        EXPECT_EQ(dump.at<uint32_t>(rva + 20), 0x8201u);         // Linux
        EXPECT_GE(dump.at<uint8_t>(rva + 6), 1u);                // processors
        // The kernel version is a string rva at offset 24; DumpReader::string fails the test if
        // that string is malformed.
        EXPECT_NE(dump.string(dump.at<uint32_t>(rva + 24)), ""); // kernel version
    }

    // Each thread's record, context and stack are the captured ones; the unanswered one is absent.
    const auto [threadsRva, threadsSize] = dump.streams.at(3);
    // The thread list is a count followed by 48-byte records, so three threads give 4 + 3 * 48 =
    // 148 bytes. A fourth record would mean the uncaptured entry was written.
    const auto numThreads = dump.at<uint32_t>(threadsRva);
    ASSERT_EQ(numThreads, static_cast<uint32_t>(numBlocked));
    ASSERT_EQ(threadsSize, 4 + numThreads * 48);
    const auto [memoryRva, memorySize] = dump.streams.at(5);
    // The memory list is a count followed by 16-byte descriptors: start address, 32-bit size and
    // rva.
    const auto numRanges = dump.at<uint32_t>(memoryRva);
    ASSERT_EQ(memorySize, 4 + numRanges * 16);
    for (int i = 0; i < numBlocked; ++i)
    {
        const auto& capture = slots[i].capture;
        SCOPED_TRACE("thread " + std::to_string(capture.threadId));
        uint64_t record = 0;
        // Records are matched by thread id, since the test does not check the order in the dump.
        for (uint32_t k = 0; k < numThreads; ++k)
            if (dump.at<uint32_t>(threadsRva + 4 + k * 48) == capture.threadId)
                record = threadsRva + 4 + k * 48;
        ASSERT_NE(record, 0u);

        // In each record, the stack start is at 24, its size at 32, its rva at 36, the context
        // size at 40 and the context rva at 44.
        const auto stackStart = dump.at<uint64_t>(record + 24);
        const auto stackSize = dump.at<uint32_t>(record + 32);
        const auto stackRva = dump.at<uint32_t>(record + 36);
        EXPECT_EQ(stackStart, capture.registers[ThreadCapture::rsp]);
        ASSERT_EQ(stackSize, capture.stackSize);
        ASSERT_GT(stackSize, 0u);
        ASSERT_TRUE(dump.contains(stackRva, stackSize));
        // The stack bytes in the file must equal the handler's copy byte for byte.
        EXPECT_EQ(std::memcmp(dump.bytes.data() + stackRva, capture.stack, stackSize), 0);

        const auto contextSize = dump.at<uint32_t>(record + 40);
        const auto context = dump.at<uint32_t>(record + 44);
        // The context is a fixed 1232 bytes with registers at fixed offsets, for example the
        // instruction pointer at 248 and the stack pointer at 152.
        ASSERT_EQ(contextSize, 1232u);
        EXPECT_EQ(dump.at<uint32_t>(context + 48), 0x10000fu);
        EXPECT_EQ(dump.at<uint64_t>(context + 248), capture.registers[ThreadCapture::rip]);
        EXPECT_EQ(dump.at<uint64_t>(context + 152), capture.registers[ThreadCapture::rsp]);
        EXPECT_EQ(dump.at<uint64_t>(context + 160), capture.registers[ThreadCapture::rbp]);
        EXPECT_EQ(dump.at<uint64_t>(context + 120), capture.registers[ThreadCapture::rax]);
        EXPECT_EQ(dump.at<uint64_t>(context + 240), capture.registers[ThreadCapture::r15]);
        // Only the low 16 bits of the packed segment register are compared with the field at
        // offset 56.
        EXPECT_EQ(dump.at<uint16_t>(context + 56), capture.registers[ThreadCapture::csgsfs] & 0xffff);
        // The 512-byte floating-point area starts at offset 256, and the field at 52 must repeat
        // the value at offset 24 inside that area.
        EXPECT_EQ(std::memcmp(dump.bytes.data() + context + 256, capture.floatingPoint, 512), 0);
        EXPECT_EQ(dump.at<uint32_t>(context + 52), dump.at<uint32_t>(context + 256 + 24)); // MXCSR

        bool covered = false;
        for (uint32_t k = 0; k < numRanges; ++k)
        {
            const auto start = dump.at<uint64_t>(memoryRva + 4 + k * 16);
            const auto size = dump.at<uint32_t>(memoryRva + 4 + k * 16 + 8);
            const auto rva = dump.at<uint32_t>(memoryRva + 4 + k * 16 + 12);
            // A range covers the stack only if it contains the stack entirely, and the bytes are
            // then compared at the stack's offset within the range. If several ranges cover it,
            // the last one decides.
            if (start <= capture.stackStart && capture.stackStart + capture.stackSize <= start + size)
                covered = std::memcmp(dump.bytes.data() + rva + (capture.stackStart - start), capture.stack,
                                      capture.stackSize) == 0;
        }
        EXPECT_TRUE(covered) << "memory list lacks the stack";
    }

    // The test binary is a module that holds its own code, with its build id.
    {
        const auto [rva, size] = dump.streams.at(4);
        const auto numModules = dump.at<uint32_t>(rva);
        // Modules are 108-byte records: base at 0, size at 8, name rva at 20, and the CodeView
        // record's size and rva at 76 and 80.
        ASSERT_EQ(size, 4 + numModules * 108);
        const auto exe = executablePath();
        // The address of a function in this binary and of one in the C library, used to find the
        // module holding each.
        const auto code = reinterpret_cast<uint64_t>(&qoTestBlockedHere);
        const auto libcCode = reinterpret_cast<uint64_t>(&::getpid);
        bool foundExe = false, foundLibc = false;
        for (uint32_t k = 0; k < numModules; ++k)
        {
            const uint64_t module = rva + 4 + k * 108;
            const auto base = dump.at<uint64_t>(module);
            const auto moduleSize = dump.at<uint32_t>(module + 8);
            const auto name = dump.string(dump.at<uint32_t>(module + 20));
            // Every module name must be an absolute path.
            EXPECT_EQ(name.substr(0, 1), "/");
            if (libcCode >= base && libcCode < base + moduleSize)
                foundLibc = name.find("libc.so") != std::string::npos;
            if (name != exe)
                continue;
            foundExe = true;
            EXPECT_LE(base, code);
            EXPECT_LT(code, base + moduleSize);
            const auto cvSize = dump.at<uint32_t>(module + 76);
            const auto cvRva = dump.at<uint32_t>(module + 80);
            const auto buildId = buildIdOnDisk(exe);
            ASSERT_FALSE(buildId.empty()) << "the test binary should carry a build id";
            // The CodeView record is a 4-byte signature followed by the build id read from the
            // file on disk, so its size is 4 plus the id's length.
            ASSERT_EQ(cvSize, 4 + buildId.size());
            EXPECT_EQ(dump.at<uint32_t>(cvRva), 0x4270454cu); // "BpEL"
            EXPECT_EQ(std::memcmp(dump.bytes.data() + cvRva + 4, buildId.data(), buildId.size()), 0);
        }
        EXPECT_TRUE(foundExe) << exe;
        EXPECT_TRUE(foundLibc);
    }

    {
        const auto [rva, size] = dump.streams.at(17);
        // A 12-byte header giving header size, entry size 64 and entry count; three threads make
        // 12 + 3 * 64 = 204 bytes.
        ASSERT_EQ(dump.at<uint32_t>(rva), 12u);
        ASSERT_EQ(dump.at<uint32_t>(rva + 4), 64u);
        ASSERT_EQ(dump.at<uint32_t>(rva + 8), static_cast<uint32_t>(numBlocked));
        ASSERT_EQ(size, 12u + numBlocked * 64);
        std::set<uint32_t> listed;
        for (int k = 0; k < numBlocked; ++k)
            listed.insert(dump.at<uint32_t>(rva + 12 + k * 64));
        for (int i = 0; i < numBlocked; ++i)
            EXPECT_EQ(listed.count(slots[i].capture.threadId), 1u);
    }

    {
        // A count, then 12-byte entries of a 32-bit thread id and a 64-bit rva of the name string:
        // 4 + 3 * 12 = 40 bytes.
        const auto [rva, size] = dump.streams.at(24);
        ASSERT_EQ(dump.at<uint32_t>(rva), static_cast<uint32_t>(numBlocked));
        ASSERT_EQ(size, 4u + numBlocked * 12);
        std::map<uint32_t, std::string> names;
        for (int k = 0; k < numBlocked; ++k)
            names[dump.at<uint32_t>(rva + 4 + k * 12)] =
                dump.string(static_cast<uint32_t>(dump.at<uint64_t>(rva + 4 + k * 12 + 4)));
        for (int i = 0; i < numBlocked; ++i)
            EXPECT_EQ(names[slots[i].capture.threadId], "qo-blocked-" + std::to_string(i));
    }

    {
        // A 24-byte record whose first field repeats its size. Bit 0 of the flags at offset 4 must
        // be set, and the process id follows at offset 8.
        const auto [rva, size] = dump.streams.at(15);
        ASSERT_EQ(size, 24u);
        EXPECT_EQ(dump.at<uint32_t>(rva), 24u);
        EXPECT_NE(dump.at<uint32_t>(rva + 4) & 1u, 0u);
        EXPECT_EQ(dump.at<uint32_t>(rva + 8), static_cast<uint32_t>(::getpid()));
    }

    // Raw bytes of one stream, for the two streams that carry text.
    const auto text = [&dump](uint32_t type)
    {
        const auto [rva, size] = dump.streams.at(type);
        return dump.bytes.substr(rva, size);
    };
    // One text stream must hold a "Pid:" line with this process id, and the other must mention the
    // executable's path.
    EXPECT_NE(text(0x47670004).find("Pid:\t" + std::to_string(::getpid()) + "\n"), std::string::npos);
    EXPECT_NE(text(0x47670009).find(executablePath()), std::string::npos);
}

TEST_F(BlockedThreadsTest, LeavesNoPartialFiles)
{
    // A successful write must leave only freeze.dmp in the fresh directory, so any temporary file
    // would show up in this listing.
    ASSERT_TRUE(writeDump());
    std::vector<std::string> names;
    if (auto* dir = ::opendir(directory.c_str()))
    {
        while (const auto* entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    EXPECT_EQ(names, std::vector<std::string>{ "freeze.dmp" });

    const auto all = captures();
    // A count of 1 passes only the first capture, so the failure has to come from the path in a
    // missing directory; a null path must fail too.
    EXPECT_FALSE(MinidumpWriter::write((directory + "/missing/freeze.dmp").c_str(), all.data(), 1));
    EXPECT_FALSE(MinidumpWriter::write(nullptr, all.data(), 1));
}

/** Runs a command through the shell and returns its output (stdout and stderr) and exit status. */
std::string run(const std::string& command, int& status)
{
    std::string output;
    // stderr is merged into the output, so lldb's error messages reach the failure text.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
    {
        status = -1;
        return output;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    const int raw = ::pclose(pipe);
    // The exit code when the command ended normally, otherwise -1, the same value as a popen
    // failure.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return output;
}

TEST_F(BlockedThreadsTest, LldbShowsTheThreadsInTheTestBinary)
{
    ASSERT_TRUE(writeDump());
    int status = 0;
    // command -v exits with 0 only when lldb is on the path; without it the test fails rather than
    // skips.
    run("command -v lldb", status);
    ASSERT_EQ(status, 0) << "lldb is not installed (Debian package lldb); it is needed to read the dump";

    // Bounded: a reader that hangs on a bad dump must fail the test, not stall it.
    const auto output =
        run("timeout 180 lldb --no-lldbinit --batch -c '" + dumpPath + "' -o 'thread list' -o 'bt all' -o 'image list'",
            status);
    // timeout exits with 124 when it had to stop lldb.
    ASSERT_NE(status, 124) << "lldb timed out\n" << output;
    SCOPED_TRACE(output);

    EXPECT_NE(output.find("Process " + std::to_string(::getpid()) + " stopped"), std::string::npos);
    for (int i = 0; i < numBlocked; ++i)
    {
        const auto tid = "tid = " + std::to_string(slots[i].capture.threadId) + ",";
        EXPECT_NE(output.find(tid), std::string::npos) << tid;
    }
    // Every blocked thread unwinds from the C library's wait into the test's function.
    const auto exe = executablePath();
    // lldb prefixes a frame's symbol with the module's file name and a backtick, as in
    // name`qoTestBlockedHere.
    const auto inTestBinary = exe.substr(exe.rfind('/') + 1) + "`";
    // Only output after the echoed bt all command is scanned. If that marker is absent, min with
    // size gives an empty string and no thread is counted.
    const auto backtraces = output.substr(std::min(output.find("(lldb) bt all"), output.size()));
    size_t threadsInTest = 0;
    std::istringstream lines(backtraces);
    std::string line, frames;
    // Counts the block just collected when it holds a C library frame, a frame in this binary and
    // the blocked function, then starts a new block.
    const auto endOfThread = [&]
    {
        if (frames.find("libc.so.6`") != std::string::npos && frames.find(inTestBinary) != std::string::npos &&
            frames.find("qoTestBlockedHere") != std::string::npos)
            ++threadsInTest;
        frames.clear();
    };
    while (std::getline(lines, line))
    {
        // A line that names a thread but no frame starts the next thread's block; the first such
        // call only flushes the text before the first thread.
        if (line.find("thread #") != std::string::npos && line.find("frame #") == std::string::npos)
            endOfThread();
        frames += line + "\n";
    }
    // Flushes the last thread's block.
    endOfThread();
    EXPECT_EQ(threadsInTest, static_cast<size_t>(numBlocked));

    // LLDB names the module by the build id of its CodeView record; a wrong id would leave the binary
    // unloaded, and its function above unnamed.
    const auto buildId = buildIdOnDisk(executablePath());
    ASSERT_FALSE(buildId.empty());
    std::ostringstream uuid;
    uuid << std::hex << std::uppercase << std::setfill('0');
    for (size_t k = 0; k < buildId.size(); ++k)
    {
        // Dashes go before bytes 4, 6, 8, 10 and 16, so a 20-byte id prints as groups of 8, 4, 4,
        // 4, 12 and 8 uppercase hex digits.
        if (k == 4 || k == 6 || k == 8 || k == 10 || k == 16)
            uuid << '-';
        uuid << std::setw(2) << static_cast<int>(buildId[k]);
    }
    const auto moduleLine = output.find(uuid.str());
    ASSERT_NE(moduleLine, std::string::npos) << uuid.str();
    // The image list line holding that UUID must also name the executable's path.
    EXPECT_NE(output.substr(moduleLine, output.find('\n', moduleLine) - moduleLine).find(exe), std::string::npos);
}

} // namespace
