/*
 * Writes a minidump file of the current process on Linux x86-64, built from threads the caller has
 * already captured (registers, floating-point state and a copy of each stack). writeDump keeps
 * only the captured threads and passes them to DumpBuilder. DumpBuilder::build collects the
 * streams into a FileImage: system info, thread list, thread info, thread names, modules with
 * their build ids, stack memory, process times and raw /proc copies. It then patches the header
 * and stream directory, which were reserved at offset 0 in the constructor. FileImage gives each
 * piece an 8-byte aligned offset when it is appended, so offsets returned earlier stay valid while
 * later streams point back at them. The image is written only if every offset fits in 32 bits,
 * first to a temporary file that is then renamed over the target path; on other platforms a stub
 * returns false.
 */
#include "core/diag/MinidumpWriter.h"

#if defined(__linux__) && defined(__x86_64__)

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace qo::core
{
namespace
{

// The file's structures, as DbgHelp lays them out: little-endian (as is x86-64), packed to 4 bytes.
#pragma pack(push, 4)

    struct LocationDescriptor
    {
        // A byte count and an offset from the start of the file; every reference from one part of
        // the file to another uses this pair.
        uint32_t dataSize;
        uint32_t rva;
    };

    struct MemoryDescriptor
    {
        // Address the range had in the process; the location that follows says where its copy lies
        // in the file.
        uint64_t startOfMemoryRange;
        LocationDescriptor memory;
    };

    struct FileHeader
    {
        // The directory offset and the stream count are only known at the end of
        // DumpBuilder::build, which writes this header over the zeros reserved for it.
        uint32_t signature;
        uint32_t version;
        uint32_t numberOfStreams;
        uint32_t streamDirectoryRva;
        uint32_t checkSum;
        uint32_t timeDateStamp;
        uint64_t flags;
    };

    struct DirectoryEntry
    {
        uint32_t streamType;
        LocationDescriptor location;
    };

    struct SystemInfo
    {
        uint16_t processorArchitecture;
        uint16_t processorLevel;
        uint16_t processorRevision;
        uint8_t numberOfProcessors;
        uint8_t productType;
        uint32_t majorVersion;
        uint32_t minorVersion;
        uint32_t buildNumber;
        uint32_t platformId;
        uint32_t csdVersionRva;
        uint16_t suiteMask;
        uint16_t reserved2;
        uint32_t vendorId[3];
        uint32_t versionInformation;
        uint32_t featureInformation;
        uint32_t amdExtendedCpuFeatures;
    };

    // Only threadId, stack and threadContext are filled by addThreadList; the other fields stay
    // zero from value-initialisation.
    struct ThreadRecord
    {
        uint32_t threadId;
        uint32_t suspendCount;
        uint32_t priorityClass;
        uint32_t priority;
        uint64_t teb;
        MemoryDescriptor stack;
        LocationDescriptor threadContext;
    };

    // Register layout as readers expect it. contextFlags tells which register groups hold data;
    // contextOf leaves the debug and vector parts zero and never flags them.
    struct ContextAmd64
    {
        uint64_t parameterHomes[6];
        uint32_t contextFlags;
        uint32_t mxCsr;
        uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
        uint32_t eFlags;
        uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
        uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
        uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
        uint64_t rip;
        uint8_t fltSave[512];
        uint8_t vectorRegisters[26 * 16];
        uint64_t vectorControl;
        uint64_t debugControl;
        uint64_t lastBranchToRip;
        uint64_t lastBranchFromRip;
        uint64_t lastExceptionToRip;
        uint64_t lastExceptionFromRip;
    };

    struct FixedFileInfo
    {
        // Filled by nothing here; addModuleList leaves it zero.
        uint32_t fields[13];
    };

    struct ModuleRecord
    {
        uint64_t baseOfImage;
        uint32_t sizeOfImage;
        uint32_t checkSum;
        uint32_t timeDateStamp;
        uint32_t moduleNameRva;
        FixedFileInfo versionInfo;
        LocationDescriptor cvRecord;
        LocationDescriptor miscRecord;
        uint64_t reserved0;
        uint64_t reserved1;
    };

    struct ThreadInfoListHeader
    {
        uint32_t sizeOfHeader;
        uint32_t sizeOfEntry;
        uint32_t numberOfEntries;
    };

    struct ThreadInfo
    {
        uint32_t threadId;
        uint32_t dumpFlags;
        uint32_t dumpError;
        uint32_t exitStatus;
        uint64_t createTime;
        uint64_t exitTime;
        uint64_t kernelTime;
        uint64_t userTime;
        uint64_t startAddress;
        uint64_t affinity;
    };

    struct ThreadName
    {
        // With 4-byte packing the 64-bit offset follows the id directly, which gives 12 bytes
        // instead of 16.
        uint32_t threadId;
        uint64_t rvaOfThreadName;
    };

    struct MiscInfo
    {
        uint32_t sizeOfInfo;
        uint32_t flags1;
        uint32_t processId;
        uint32_t processCreateTime;
        uint32_t processUserTime;
        uint32_t processKernelTime;
    };

#pragma pack(pop)

    // These asserts pin the packed layouts to the sizes and offsets readers parse. A change to any
    // field must keep them passing, or every byte after that structure is misread.
    static_assert(sizeof(FileHeader) == 32);
    static_assert(sizeof(DirectoryEntry) == 12);
    static_assert(sizeof(MemoryDescriptor) == 16);
    static_assert(sizeof(SystemInfo) == 56);
    static_assert(sizeof(ThreadRecord) == 48);
    static_assert(sizeof(ContextAmd64) == 1232);
    static_assert(offsetof(ContextAmd64, rax) == 120);
    static_assert(offsetof(ContextAmd64, rip) == 248);
    static_assert(offsetof(ContextAmd64, fltSave) == 256);
    static_assert(sizeof(ModuleRecord) == 108);
    static_assert(offsetof(ModuleRecord, cvRecord) == 76);
    static_assert(sizeof(ThreadInfoListHeader) == 12);
    static_assert(sizeof(ThreadInfo) == 64);
    static_assert(sizeof(ThreadName) == 12);
    static_assert(sizeof(MiscInfo) == 24);

    // Fixed header values. withThreadInfo goes into the header flags, alongside the thread info
    // list stream that build adds.
    constexpr uint32_t signatureMdmp = 0x504d444d;
    constexpr uint32_t formatVersion = 0xa793;
    constexpr uint64_t withThreadInfo = 0x1000;

    enum StreamType : uint32_t
    {
        threadListStream = 3,
        moduleListStream = 4,
        memoryListStream = 5,
        systemInfoStream = 7,
        miscInfoStream = 15,
        threadInfoListStream = 17,
        threadNamesStream = 24,
        // Text and binary copies of /proc files, numbered as Linux-aware readers (LLDB) expect.
        linuxProcStatusStream = 0x47670004,
        linuxCmdLineStream = 0x47670006,
        linuxAuxvStream = 0x47670008,
        linuxMapsStream = 0x47670009,
    };
    // The number of directory entries reserved by the constructor. build makes seven structured
    // streams plus up to four /proc copies, so at most 11. A new stream needs this raised, or
    // build returns false.
    constexpr int maxStreams = 11;

    constexpr uint16_t architectureAmd64 = 9;
    constexpr uint32_t platformLinux = 0x8201;

    // Each register-group bit is ORed with the architecture bit. contextOf combines the groups it
    // filled.
    constexpr uint32_t contextAmd64 = 0x100000;
    constexpr uint32_t contextControl = contextAmd64 | 0x1;
    constexpr uint32_t contextInteger = contextAmd64 | 0x2;
    constexpr uint32_t contextSegments = contextAmd64 | 0x4;
    constexpr uint32_t contextFloatingPoint = contextAmd64 | 0x8;

    constexpr uint32_t cvSignatureElfBuildId = 0x4270454c; // "BpEL": how readers expect an ELF build id
    constexpr uint32_t miscProcessId = 0x1;
    constexpr uint32_t miscProcessTimes = 0x2;

    // 100 ns units between 1601 (the FILETIME epoch) and 1970.
    constexpr uint64_t fileTimeUnixEpoch = 116444736000000000ull;

    /** The file being put together: small structures are owned, stack copies are only referenced,
        so the captures are not duplicated in memory. Every piece starts 8-byte aligned. */
    class FileImage
    {
    public:
        // Copies the bytes into a piece owned by the image, so the caller's buffer may go away at
        // once. The returned offset is where the bytes will land in the file.
        uint32_t append(const void* data, size_t size)
        {
            const auto* bytes = static_cast<const uint8_t*>(data);
            Piece piece;
            piece.rva = nextRva(size);
            piece.owned.assign(bytes, bytes + size);
            pieces.push_back(std::move(piece));
            return pieces.back().rva;
        }

        // Reserves space that patch overwrites later; the header and directory use it.
        uint32_t appendZeros(size_t size)
        {
            Piece piece;
            piece.rva = nextRva(size);
            piece.owned.assign(size, 0);
            pieces.push_back(std::move(piece));
            return pieces.back().rva;
        }

        template <typename T> uint32_t appendStruct(const T& value) { return append(&value, sizeof(T)); }

        uint32_t appendBytes(const std::vector<uint8_t>& bytes) { return append(bytes.data(), bytes.size()); }

        // Stores only the pointer, so the memory must stay alive and unchanged until writeTo. It
        // is used for the captured stacks, which can be large.
        uint32_t reference(const void* data, size_t size)
        {
            Piece piece;
            piece.rva = nextRva(size);
            piece.external = static_cast<const uint8_t*>(data);
            piece.externalSize = size;
            pieces.push_back(std::move(piece));
            return pieces.back().rva;
        }

        /** A MINIDUMP_STRING: byte length without the terminator, then UTF-16LE, then a 0 unit. */
        uint32_t appendString(const std::string& utf8)
        {
            // Example: "ab" gives 2 units, length 4, and a buffer of 4 + 4 + 2 = 10 bytes: the
            // length, the text, then the zero unit.
            const auto units = toUtf16(utf8);
            std::vector<uint8_t> bytes(4 + units.size() * 2 + 2, 0);
            const auto length = static_cast<uint32_t>(units.size() * 2);
            std::memcpy(bytes.data(), &length, 4);
            if (!units.empty())
                std::memcpy(bytes.data() + 4, units.data(), units.size() * 2);
            return appendBytes(bytes);
        }

        /** Overwrites bytes of an owned piece written earlier. */
        void patch(uint32_t rva, const void* data, size_t size)
        {
            for (auto& piece : pieces)
            {
                // Only a range lying wholly inside one owned piece is written. A range that
                // crosses pieces, or falls in a referenced piece, sets overflow instead, so fits()
                // turns false and build fails rather than leaving a half-written header.
                if (piece.external == nullptr && rva >= piece.rva && rva + size <= piece.rva + piece.owned.size())
                {
                    std::memcpy(piece.owned.data() + (rva - piece.rva), data, size);
                    return;
                }
            }
            overflow = true;
        }

        /** False once the file would outgrow the 32-bit offsets of the format. */
        bool fits() const { return !overflow; }

        // Writes the pieces in append order, which is also rising offset order because nextRva
        // only moves forward, and fills the alignment gaps with zeros.
        bool writeTo(int fd) const
        {
            static const uint8_t zeros[8] = {};
            uint64_t written = 0;
            for (const auto& piece : pieces)
            {
                // The gap is at most 7 bytes, since each start is the previous end rounded up to
                // 8, so the 8-byte zero array covers it.
                if (!writeAll(fd, zeros, static_cast<size_t>(piece.rva - written)))
                    return false;
                const auto* data = piece.external != nullptr ? piece.external : piece.owned.data();
                const auto size = piece.external != nullptr ? piece.externalSize : piece.owned.size();
                if (!writeAll(fd, data, size))
                    return false;
                written = piece.rva + size;
            }
            return true;
        }

    private:
        struct Piece
        {
            uint32_t rva = 0;
            std::vector<uint8_t> owned;
            const uint8_t* external = nullptr;
            size_t externalSize = 0;
        };

        std::vector<Piece> pieces;
        uint64_t end = 0;
        bool overflow = false;

        uint32_t nextRva(size_t size)
        {
            // Example: after a 13-byte piece end is 13, so the next piece starts at 16 and end
            // becomes 16 plus its size.
            const uint64_t start = (end + 7) & ~uint64_t(7);
            end = start + size;
            // Offsets above 4 GiB cannot be expressed in the format. The piece is still recorded,
            // with offset 0, but overflow makes build return false, so it is never written.
            if (end > UINT32_MAX)
            {
                overflow = true;
                return 0;
            }
            return static_cast<uint32_t>(start);
        }

        static bool writeAll(int fd, const uint8_t* data, size_t size)
        {
            while (size > 0)
            {
                // write may take fewer bytes than asked; the loop advances by what it took and
                // retries calls interrupted by a signal.
                const auto n = ::write(fd, data, size);
                if (n < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                data += n;
                size -= static_cast<size_t>(n);
            }
            return true;
        }

        // Paths are bytes, nearly always UTF-8; anything undecodable becomes U+FFFD.
        static std::vector<uint16_t> toUtf16(const std::string& text)
        {
            std::vector<uint16_t> units;
            size_t i = 0;
            while (i < text.size())
            {
                const auto lead = static_cast<uint8_t>(text[i]);
                // The lead byte fixes the sequence length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx
                // is 3, 11110xxx is 4. A stray continuation byte or 0xF8 and above gives 0, which
                // is invalid.
                int length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xe  ? 3
                             : (lead >> 3) == 0x1e ? 4
                                                   : 0;
                uint32_t codePoint = length == 1   ? lead
                                     : length == 2 ? (lead & 0x1fu)
                                     : length == 3 ? (lead & 0xfu)
                                                   : (lead & 0x7u);
                // A sequence cut off by the end of the text is invalid, so the loop never reads
                // past the string.
                bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
                for (int k = 1; valid && k < length; ++k)
                {
                    const auto next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
                    valid = (next & 0xc0) == 0x80;
                    codePoint = (codePoint << 6) | (next & 0x3fu);
                }
                // smallest holds the lowest code point each length may encode, which rejects
                // overlong forms. For example, C0 80 decodes to 0, which is below 0x80, so it
                // becomes U+FFFD.
                static const uint32_t smallest[5] = { 0, 0, 0x80, 0x800, 0x10000 };
                if (valid)
                    valid = codePoint >= smallest[length] && codePoint <= 0x10ffff &&
                            (codePoint < 0xd800 || codePoint > 0xdfff);
                // On error only one byte is consumed, so the next byte is looked at again as a
                // possible lead byte. Valid text that follows a bad byte is kept.
                if (!valid)
                {
                    codePoint = 0xfffd;
                    length = 1;
                }
                // Example: U+1F600 minus 0x10000 is 0xF600. The high surrogate is 0xD800 + (0xF600
                // >> 10) = 0xD83D and the low one is 0xDC00 + 0x200 = 0xDE00.
                if (codePoint >= 0x10000)
                {
                    codePoint -= 0x10000;
                    units.push_back(static_cast<uint16_t>(0xd800 + (codePoint >> 10)));
                    units.push_back(static_cast<uint16_t>(0xdc00 + (codePoint & 0x3ff)));
                }
                else
                {
                    units.push_back(static_cast<uint16_t>(codePoint));
                }
                i += static_cast<size_t>(length);
            }
            return units;
        }
    };

    /** Whole contents of a /proc file; their reported size is 0, so read to the end. */
    bool readFile(const std::string& path, std::string& contents)
    {
        // Reads in 16 KiB chunks until read returns 0, retrying on EINTR. It returns false if open
        // or a read fails; in the latter case the bytes read so far stay in contents.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        contents.clear();
        char buffer[16384];
        bool ok = true;
        for (;;)
        {
            const auto n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            contents.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        return ok;
    }

    /** Reads this process's memory without faulting if a mapping went away meanwhile (a library
        unloaded by another thread while the dump is written). */
    bool readMemory(uint64_t address, void* destination, size_t size)
    {
        // process_vm_readv on this process's own id reports a failure or a short count for an
        // unmapped range instead of raising SIGSEGV. Only a read of every requested byte counts as
        // success.
        iovec local{ destination, size };
        iovec remote{ reinterpret_cast<void*>(address), size };
        return ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(size);
    }

    struct Mapping
    {
        uint64_t start = 0;
        uint64_t end = 0;
        uint64_t offset = 0;
        bool executable = false;
        unsigned long inode = 0;
        std::string path;
    };

    std::vector<Mapping> parseMaps(const std::string& maps)
    {
        std::vector<Mapping> mappings;
        size_t lineStart = 0;
        while (lineStart < maps.size())
        {
            auto lineEnd = maps.find('\n', lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = maps.size();
            const std::string line = maps.substr(lineStart, lineEnd - lineStart);
            lineStart = lineEnd + 1;

            Mapping m;
            char permissions[8] = {};
            int pathStart = 0;
            // A maps line looks like "7f12a000-7f12c000 r-xp 00001000 08:01 1234 /usr/lib/x.so".
            // %*s skips the device, and %n records where the path starts without counting as a
            // conversion. Lines with fewer than five fields are skipped.
            if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " %7s %" SCNx64 " %*s %lu %n", &m.start, &m.end,
                            permissions, &m.offset, &m.inode, &pathStart) < 5)
                continue;
            m.executable = std::strchr(permissions, 'x') != nullptr;
            // For anonymous memory nothing follows the inode, so path stays empty.
            if (pathStart > 0 && static_cast<size_t>(pathStart) < line.size())
                m.path = line.substr(static_cast<size_t>(pathStart));
            mappings.push_back(std::move(m));
        }
        return mappings;
    }

    struct ModuleRange
    {
        std::string path;
        uint64_t base = 0;
        uint64_t end = 0;
        bool executable = false;
    };

    /** One module per load of a file: it starts at the mapping of file offset 0 and reaches to the
        end of the last later mapping of the same file. */
    std::vector<ModuleRange> findModules(const std::vector<Mapping>& mappings)
    {
        std::vector<ModuleRange> modules;
        for (const auto& m : mappings)
        {
            // Pseudo files ([vdso], [heap]) and anonymous memory are no modules on disk.
            if (m.inode == 0 || m.path.empty() || m.path[0] != '/')
                continue;
            // Offset 0 starts a new module, so a file mapped twice yields two entries.
            if (m.offset == 0)
            {
                modules.push_back({ m.path, m.start, m.end, m.executable });
                continue;
            }
            // A later mapping joins the most recent module of the same path, and only if it lies
            // above that module's base. The reverse search makes a second load of a file extend
            // its own entry, not the first one.
            for (auto it = modules.rbegin(); it != modules.rend(); ++it)
            {
                if (it->path == m.path)
                {
                    if (m.start >= it->base)
                    {
                        it->end = std::max(it->end, m.end);
                        it->executable = it->executable || m.executable;
                    }
                    break;
                }
            }
        }

        // Data files mapped read-only (fonts, locale archives, an ELF file opened for reading) hold no code.
        std::vector<ModuleRange> code;
        for (auto& module : modules)
        {
            unsigned char magic[4] = {};
            // A module counts as code only if one of its mappings is executable and its first
            // bytes in memory are the ELF magic.
            if (module.executable && readMemory(module.base, magic, sizeof(magic)) &&
                std::memcmp(magic, ELFMAG, SELFMAG) == 0)
                code.push_back(std::move(module));
        }
        return code;
    }

    /** The GNU build id from the module's loaded notes, empty if it has none. Read from memory, not
        from the file, which may have been replaced on disk since it was loaded. */
    std::vector<uint8_t> readBuildId(const ModuleRange& module)
    {
        Elf64_Ehdr header;
        // Rejects anything that is not a 64-bit ELF header with standard program-header entries.
        // The cap of 512 limits the allocation below when the header is garbage.
        if (!readMemory(module.base, &header, sizeof(header)) || header.e_ident[EI_CLASS] != ELFCLASS64 ||
            header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 512)
            return {};
        std::vector<Elf64_Phdr> segments(header.e_phnum);
        if (!readMemory(module.base + header.e_phoff, segments.data(), segments.size() * sizeof(Elf64_Phdr)))
            return {};

        // The base holds file offset 0: the first loaded segment tells which address that was linked at.
        const Elf64_Phdr* firstLoad = nullptr;
        for (const auto& segment : segments)
            if (segment.p_type == PT_LOAD && (firstLoad == nullptr || segment.p_vaddr < firstLoad->p_vaddr))
                firstLoad = &segment;
        if (firstLoad == nullptr || firstLoad->p_vaddr < firstLoad->p_offset)
            return {};
        // Example: for a shared library whose first load segment has p_vaddr 0 and p_offset 0, the
        // bias equals the base. For an executable linked at 0x400000 and mapped there, the bias is
        // 0, so note addresses equal their p_vaddr.
        const uint64_t loadBias = module.base - (firstLoad->p_vaddr - firstLoad->p_offset);

        for (const auto& segment : segments)
        {
            // Note segments over 64 KiB are skipped, which limits how much is copied per segment.
            if (segment.p_type != PT_NOTE || segment.p_filesz == 0 || segment.p_filesz > 65536)
                continue;
            const uint64_t address = loadBias + segment.p_vaddr;
            // A note address outside this module's range would read some other mapping, so it is
            // skipped.
            if (address < module.base || address + segment.p_filesz > module.end)
                continue;
            std::vector<uint8_t> notes(segment.p_filesz);
            if (!readMemory(address, notes.data(), notes.size()))
                continue;

            // Name and descriptor are each padded to the segment's alignment, 8 if it says 8 and
            // otherwise 4.
            const size_t align = segment.p_align == 8 ? 8 : 4;
            const auto padded = [align](size_t n) { return (n + align - 1) & ~(align - 1); };
            size_t pos = 0;
            while (pos + sizeof(Elf64_Nhdr) <= notes.size())
            {
                Elf64_Nhdr note;
                std::memcpy(&note, notes.data() + pos, sizeof(note));
                const size_t nameAt = pos + sizeof(note);
                const size_t descAt = nameAt + padded(note.n_namesz);
                // The size check subtracts instead of adding, so a huge n_descsz cannot wrap
                // around. Example: n_namesz 4 puts the descriptor 12 + 4 = 16 bytes after pos.
                if (descAt > notes.size() || note.n_descsz > notes.size() - descAt)
                    break;
                // Only a note named "GNU" (4 bytes with its terminator) of the build-id type with
                // 1 to 64 bytes of data is accepted; the first match wins.
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                    std::memcmp(notes.data() + nameAt, "GNU", 4) == 0 && note.n_descsz > 0 && note.n_descsz <= 64)
                    return std::vector<uint8_t>(notes.begin() + static_cast<std::ptrdiff_t>(descAt),
                                                notes.begin() + static_cast<std::ptrdiff_t>(descAt + note.n_descsz));
                pos = descAt + padded(note.n_descsz);
            }
        }
        return {};
    }

    /** Times from a /proc .../stat file, in clock ticks. */
    struct StatTimes
    {
        uint64_t userTicks = 0;
        uint64_t systemTicks = 0;
        uint64_t startTicks = 0; // since boot
    };

    // Each field after the ')' is parsed as a number. The state letter parses as nothing, so it is
    // stored as 0 and its characters are skipped. That keeps the indexes counting from the state
    // field.
    bool readStatTimes(const std::string& path, StatTimes& times)
    {
        std::string stat;
        if (!readFile(path, stat))
            return false;
        // The command name in parentheses may hold spaces; the fields follow its last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            return false;
        std::vector<uint64_t> fields;
        const char* p = stat.c_str() + close + 1;
        // Only the first 20 fields are taken; starttime is the last one needed.
        while (*p != '\0' && fields.size() < 20)
        {
            while (*p == ' ')
                ++p;
            char* next = nullptr;
            fields.push_back(std::strtoull(p, &next, 10));
            if (next == p) // the state letter
                while (*next != ' ' && *next != '\0')
                    ++next;
            p = next;
        }
        if (fields.size() < 20)
            return false;
        // Counted from the state field: utime is the 12th, stime the 13th, starttime the 20th.
        times.userTicks = fields[11];
        times.systemTicks = fields[12];
        times.startTicks = fields[19];
        return true;
    }

    uint64_t bootTime()
    {
        std::string stat;
        if (!readFile("/proc/stat", stat))
            return 0;
        const auto at = stat.find("\nbtime ");
        // btime is the boot time in seconds since the Unix epoch. 0 is returned when it is
        // missing, and callers treat 0 as unknown.
        return at == std::string::npos ? 0 : std::strtoull(stat.c_str() + at + 7, nullptr, 10);
    }

    SystemInfo systemInfo(uint32_t csdVersionRva)
    {
        SystemInfo info{};
        info.processorArchitecture = architectureAmd64;
        info.platformId = platformLinux;
        info.csdVersionRva = csdVersionRva;
        const long processors = ::sysconf(_SC_NPROCESSORS_CONF);
        // The count is kept within the 8-bit field: 512 configured CPUs are stored as 255, and an
        // error result (-1) is stored as 1.
        info.numberOfProcessors = static_cast<uint8_t>(processors < 1 ? 1 : processors > 255 ? 255 : processors);

        utsname names{};
        if (::uname(&names) == 0)
        {
            unsigned major = 0, minor = 0, build = 0;
            // A release such as "6.8.0-45-generic" gives 6, 8 and 0; parts that do not parse stay
            // 0.
            std::sscanf(names.release, "%u.%u.%u", &major, &minor, &build);
            info.majorVersion = major;
            info.minorVersion = minor;
            info.buildNumber = build;
        }

        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) != 0)
        {
            // The vendor string is spread over ebx, edx, ecx in that order, which is why the three
            // words are stored in that order before the comparison.
            info.vendorId[0] = ebx;
            info.vendorId[1] = edx;
            info.vendorId[2] = ecx;
            const bool amd = std::memcmp(info.vendorId, "AuthenticAMD", 12) == 0;
            if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0)
            {
                info.versionInformation = eax;
                info.featureInformation = edx;
                // Example: eax 0x000906EA gives family 6, model 0xE, extended model 9, hence model
                // 0x9E, processorLevel 6 and processorRevision 0x9E0A.
                unsigned family = (eax >> 8) & 0xf;
                unsigned model = (eax >> 4) & 0xf;
                if (family == 0xf)
                    family += (eax >> 20) & 0xff;
                if (family == 0x6 || family >= 0xf)
                    model += ((eax >> 16) & 0xf) << 4;
                info.processorLevel = static_cast<uint16_t>(family);
                info.processorRevision = static_cast<uint16_t>((model << 8) | (eax & 0xf));
            }
            // The extended feature word is recorded only for the vendor compared against above,
            // matching the field's name.
            if (amd && __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) != 0)
                info.amdExtendedCpuFeatures = edx;
        }
        return info;
    }

    std::string csdVersion()
    {
        utsname names{};
        if (::uname(&names) != 0)
            return {};
        // Free text that readers show as the service-pack string; its offset goes into SystemInfo.
        return std::string(names.sysname) + " " + names.release + " " + names.version + " " + names.machine;
    }

    ContextAmd64 contextOf(const ThreadCapture& thread)
    {
        using R = ThreadCapture::Register;
        // Copies each general register from the capture by its index. The floating-point group is
        // included only when the capture has it; everything else stays zero.
        const auto* r = thread.registers;
        ContextAmd64 c{};
        c.contextFlags = contextControl | contextInteger | contextSegments;
        c.rax = r[R::rax];
        c.rcx = r[R::rcx];
        c.rdx = r[R::rdx];
        c.rbx = r[R::rbx];
        c.rsp = r[R::rsp];
        c.rbp = r[R::rbp];
        c.rsi = r[R::rsi];
        c.rdi = r[R::rdi];
        c.r8 = r[R::r8];
        c.r9 = r[R::r9];
        c.r10 = r[R::r10];
        c.r11 = r[R::r11];
        c.r12 = r[R::r12];
        c.r13 = r[R::r13];
        c.r14 = r[R::r14];
        c.r15 = r[R::r15];
        c.rip = r[R::rip];
        c.eFlags = static_cast<uint32_t>(r[R::eflags]);
        // The kernel packs cs, gs, fs and (on newer kernels) ss into one word.
        const uint64_t segments = r[R::csgsfs];
        c.segCs = static_cast<uint16_t>(segments);
        c.segGs = static_cast<uint16_t>(segments >> 16);
        c.segFs = static_cast<uint16_t>(segments >> 32);
        c.segSs = static_cast<uint16_t>(segments >> 48);
        if (thread.hasFloatingPoint)
        {
            c.contextFlags |= contextFloatingPoint;
            static_assert(sizeof(c.fltSave) == sizeof(thread.floatingPoint));
            std::memcpy(c.fltSave, thread.floatingPoint, sizeof(c.fltSave));
            std::memcpy(&c.mxCsr, thread.floatingPoint + 24, sizeof(c.mxCsr)); // MXCSR's place in FXSAVE
        }
        return c;
    }

    uint64_t ticksToFileTimeUnits(uint64_t ticks, long ticksPerSecond)
    {
        // Example: 250 ticks at 100 ticks per second give 25,000,000 units of 100 ns, which is 2.5
        // s.
        return ticks * 10000000ull / static_cast<uint64_t>(ticksPerSecond);
    }

    class DumpBuilder
    {
    public:
        // Reserving header and directory first puts them at offset 0, where readers look for the
        // header.
        explicit DumpBuilder(std::vector<const ThreadCapture*> threadsToWrite) : threads(std::move(threadsToWrite))
        {
            // Header and directory come first; they are filled in once the streams are known.
            headerRva = image.appendZeros(sizeof(FileHeader) + maxStreams * sizeof(DirectoryEntry));
            // The clock tick rate converts /proc tick counts; 100 is used if sysconf gives no
            // usable value.
            ticksPerSecond = ::sysconf(_SC_CLK_TCK);
            if (ticksPerSecond <= 0)
                ticksPerSecond = 100;
            bootSeconds = bootTime();
        }

        // Returns false if the image cannot be expressed with 32-bit offsets or needs more
        // directory entries than were reserved. The file is then not written.
        bool build()
        {
            // Stacks first: the thread list and the memory list both point at these bytes.
            for (const auto* thread : threads)
            {
                // A thread without a stack copy keeps its start address with size 0; addMemoryList
                // leaves such entries out.
                MemoryDescriptor stack{ thread->stackStart, { 0, 0 } };
                if (thread->stack != nullptr && thread->stackSize > 0)
                {
                    stack.memory.dataSize = thread->stackSize;
                    // Each stack gets its offset once, so the thread list and the memory list
                    // refer to the same bytes in the file.
                    stack.memory.rva = image.reference(thread->stack, thread->stackSize);
                }
                stacks.push_back(stack);
            }

            addSystemInfo();
            addThreadList();
            addThreadInfoList();
            addThreadNames();
            addModuleList();
            addMemoryList();
            addMiscInfo();
            addProcFile(linuxProcStatusStream, "/proc/self/status");
            addProcFile(linuxMapsStream, "/proc/self/maps");
            addProcFile(linuxCmdLineStream, "/proc/self/cmdline");
            addProcFile(linuxAuxvStream, "/proc/self/auxv");

            FileHeader header{};
            header.signature = signatureMdmp;
            header.version = formatVersion;
            header.numberOfStreams = static_cast<uint32_t>(directory.size());
            header.streamDirectoryRva = headerRva + sizeof(FileHeader);
            header.timeDateStamp = static_cast<uint32_t>(std::time(nullptr));
            header.flags = withThreadInfo;
            // The header is patched last because its stream count and directory depend on every
            // add call above.
            image.patch(headerRva, &header, sizeof(header));
            if (!directory.empty())
                image.patch(header.streamDirectoryRva, directory.data(), directory.size() * sizeof(DirectoryEntry));
            // More than maxStreams entries would also make the directory patch fall outside its
            // reserved piece, which sets overflow.
            return image.fits() && directory.size() <= maxStreams;
        }

        const FileImage& file() const { return image; }

    private:
        std::vector<const ThreadCapture*> threads;
        std::vector<MemoryDescriptor> stacks;
        std::vector<DirectoryEntry> directory;
        FileImage image;
        uint32_t headerRva = 0;
        long ticksPerSecond = 100;
        uint64_t bootSeconds = 0;

        void addStream(uint32_t type, uint32_t rva, size_t size)
        {
            // The size is cast to 32 bits; a stream too large for that would already have pushed
            // the image past the 32-bit limit and failed fits().
            directory.push_back({ type, { static_cast<uint32_t>(size), rva } });
        }

        void addStream(uint32_t type, const std::vector<uint8_t>& bytes)
        {
            addStream(type, image.appendBytes(bytes), bytes.size());
        }

        template <typename T> static void put(std::vector<uint8_t>& bytes, const T& value)
        {
            // Appends the raw bytes of a packed structure. The result is little-endian because
            // x86-64 is.
            const auto* p = reinterpret_cast<const uint8_t*>(&value);
            bytes.insert(bytes.end(), p, p + sizeof(T));
        }

        void addSystemInfo()
        {
            const auto csdRva = image.appendString(csdVersion());
            const auto info = systemInfo(csdRva);
            addStream(systemInfoStream, image.appendStruct(info), sizeof(info));
        }

        void addThreadList()
        {
            // A 32-bit count followed by one record per thread; each context is appended as its
            // own piece and referenced from its record.
            std::vector<uint8_t> list;
            put(list, static_cast<uint32_t>(threads.size()));
            for (size_t i = 0; i < threads.size(); ++i)
            {
                const auto context = contextOf(*threads[i]);
                ThreadRecord record{};
                record.threadId = threads[i]->threadId;
                record.stack = stacks[i];
                record.threadContext = { sizeof(context), image.appendStruct(context) };
                put(list, record);
            }
            addStream(threadListStream, list);
        }

        void addThreadInfoList()
        {
            // The header states its own size and the entry size, so readers can step through the
            // entries.
            std::vector<uint8_t> list;
            put(list, ThreadInfoListHeader{ sizeof(ThreadInfoListHeader), sizeof(ThreadInfo),
                                            static_cast<uint32_t>(threads.size()) });
            for (const auto* thread : threads)
            {
                ThreadInfo info{};
                info.threadId = thread->threadId;
                StatTimes times;
                if (readStatTimes("/proc/self/task/" + std::to_string(thread->threadId) + "/stat", times))
                {
                    info.userTime = ticksToFileTimeUnits(times.userTicks, ticksPerSecond);
                    info.kernelTime = ticksToFileTimeUnits(times.systemTicks, ticksPerSecond);
                    // Creation time as an absolute FILETIME: the Unix epoch offset, plus boot
                    // seconds in 100 ns units, plus the thread's start ticks after boot. It is
                    // left 0 when the boot time is unknown.
                    if (bootSeconds != 0)
                        info.createTime = fileTimeUnixEpoch + bootSeconds * 10000000ull +
                                          ticksToFileTimeUnits(times.startTicks, ticksPerSecond);
                }
                cpu_set_t cpus;
                CPU_ZERO(&cpus);
                // Only CPUs 0 to 63 fit the 64-bit mask; higher CPUs are not recorded.
                if (::sched_getaffinity(static_cast<pid_t>(thread->threadId), sizeof(cpus), &cpus) == 0)
                    for (int cpu = 0; cpu < 64; ++cpu)
                        if (CPU_ISSET(cpu, &cpus))
                            info.affinity |= uint64_t(1) << cpu;
                put(list, info);
            }
            addStream(threadInfoListStream, list);
        }

        // Thread names tell the audio thread from the message thread in a freeze report.
        void addThreadNames()
        {
            std::vector<uint8_t> list;
            put(list, static_cast<uint32_t>(threads.size()));
            for (const auto* thread : threads)
            {
                std::string name;
                // If comm cannot be read the name stays empty, but an entry and an empty string
                // are still written, so every thread has one.
                readFile("/proc/self/task/" + std::to_string(thread->threadId) + "/comm", name);
                while (!name.empty() && name.back() == '\n')
                    name.pop_back();
                put(list, ThreadName{ thread->threadId, image.appendString(name) });
            }
            addStream(threadNamesStream, list);
        }

        void addModuleList()
        {
            std::string maps;
            readFile("/proc/self/maps", maps);
            // Modules are found from the same maps text each time this runs; a library unloaded
            // since then simply fails the memory reads and is dropped or left without a build id.
            const auto modules = findModules(parseMaps(maps));

            std::vector<uint8_t> list;
            put(list, static_cast<uint32_t>(modules.size()));
            for (const auto& module : modules)
            {
                ModuleRecord record{};
                record.baseOfImage = module.base;
                // Module spans above 4 GiB are clamped to the largest 32-bit size.
                record.sizeOfImage = static_cast<uint32_t>(std::min<uint64_t>(module.end - module.base, UINT32_MAX));
                record.moduleNameRva = image.appendString(module.path);
                const auto buildId = readBuildId(module);
                if (!buildId.empty())
                {
                    std::vector<uint8_t> cv;
                    put(cv, cvSignatureElfBuildId);
                    cv.insert(cv.end(), buildId.begin(), buildId.end());
                    // The cvRecord is the signature word followed by the raw build id bytes, so a
                    // 20-byte id gives 24 bytes.
                    record.cvRecord = { static_cast<uint32_t>(cv.size()), image.appendBytes(cv) };
                }
                put(list, record);
            }
            addStream(moduleListStream, list);
        }

        void addMemoryList()
        {
            // The count goes in first as a placeholder and is overwritten once the stacks without
            // data have been skipped. For example, three threads of which one has no stack give 2.
            std::vector<uint8_t> list;
            uint32_t count = 0;
            put(list, count);
            for (const auto& stack : stacks)
            {
                if (stack.memory.dataSize == 0)
                    continue;
                put(list, stack);
                ++count;
            }
            std::memcpy(list.data(), &count, sizeof(count));
            addStream(memoryListStream, list);
        }

        void addMiscInfo()
        {
            // Times here are whole seconds, truncated. processCreateTime is in Unix seconds: boot
            // seconds plus start ticks divided by the tick rate.
            MiscInfo info{};
            info.sizeOfInfo = sizeof(info);
            info.flags1 = miscProcessId;
            info.processId = static_cast<uint32_t>(::getpid());
            StatTimes times;
            // The times flag is set only when both the boot time and the stat file are available;
            // otherwise only the process id is marked valid.
            if (bootSeconds != 0 && readStatTimes("/proc/self/stat", times))
            {
                info.flags1 |= miscProcessTimes;
                const auto perSecond = static_cast<uint64_t>(ticksPerSecond);
                info.processCreateTime = static_cast<uint32_t>(bootSeconds + times.startTicks / perSecond);
                info.processUserTime = static_cast<uint32_t>(times.userTicks / perSecond);
                info.processKernelTime = static_cast<uint32_t>(times.systemTicks / perSecond);
            }
            addStream(miscInfoStream, image.appendStruct(info), sizeof(info));
        }

        void addProcFile(uint32_t type, const char* path)
        {
            std::string contents;
            // An unreadable or empty file adds no stream, so the directory may end up with fewer
            // than maxStreams entries.
            if (!readFile(path, contents) || contents.empty())
                return;
            addStream(type, image.append(contents.data(), contents.size()), contents.size());
        }
    };

    bool writeDump(const char* path, const ThreadCapture* threads, int numThreads)
    {
        // An empty path, a negative count, or a null array with a positive count fails at once.
        // Zero threads is allowed and gives empty thread and memory lists.
        if (path == nullptr || *path == '\0' || numThreads < 0 || (threads == nullptr && numThreads > 0))
            return false;

        std::vector<const ThreadCapture*> captured;
        for (int i = 0; i < numThreads; ++i)
            if (threads[i].captured)
                captured.push_back(&threads[i]);

        DumpBuilder builder(std::move(captured));
        if (!builder.build())
            return false;

        // The process id in the temporary name keeps two processes writing to the same path from
        // sharing a temporary file. Because of the rename, the final path never holds a partly
        // written dump.
        const std::string temporary = std::string(path) + ".partial-" + std::to_string(::getpid());
        // Owner only: the dump holds memory of the process.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = builder.file().writeTo(fd);
        // The result of close is checked too, since a write error can surface only there.
        ok = (::close(fd) == 0) && ok;
        ok = ok && ::rename(temporary.c_str(), path) == 0;
        if (!ok)
            ::unlink(temporary.c_str());
        return ok;
    }

} // namespace

// Every exception is turned into false, for example a failed allocation while the image is
// assembled, so a failed dump never propagates an exception to the caller.
bool MinidumpWriter::write(const char* path, const ThreadCapture* threads, int numThreads)
{
    try
    {
        return writeDump(path, threads, numThreads);
    }
    catch (...)
    {
        return false;
    }
}

} // namespace qo::core

#else

namespace qo::core
{

// Builds for other platforms or architectures cannot write a dump, so this stub returns false for
// every call.
bool MinidumpWriter::write(const char*, const ThreadCapture*, int)
{
    return false;
}

} // namespace qo::core

#endif
