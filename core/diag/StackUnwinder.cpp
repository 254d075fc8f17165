/*
 * Walks a captured thread's stack with libunwind's remote interface, applied to this process
 * itself. A custom address space keeps the local process's accessors, so unwind tables are looked
 * up in the modules mapped here. Register reads, however, come from the capture's saved registers,
 * and memory reads come from its copied stack first, then from live memory. unwind records the
 * saved rip as frame 0, then steps the cursor until a step fails, an ip of 0 appears, or maxFrames
 * is reached. Other platforms return only the saved rip.
 */
#include "core/diag/StackUnwinder.h"

#if defined(__linux__) && defined(__x86_64__)

#include <cstring>
#include <libunwind.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qo::core
{

namespace
{
    int accessMemory(unw_addr_space_t, unw_word_t address, unw_word_t* value, int write, void* arg)
    {
        // The capture is read-only, so any write request is refused.
        if (write != 0)
            return -UNW_EINVAL;

        const auto& thread = *static_cast<const ThreadCapture*>(arg);

        // The stack as it was when the thread was stopped, not as it is now.
        if (address >= thread.stackStart && address + sizeof(unw_word_t) <= thread.stackStart + thread.stackSize)
        {
            std::memcpy(value, thread.stack + (address - thread.stackStart), sizeof(unw_word_t));
            return 0;
        }

        // Code, unwind tables and the rest of this process; the address comes from the stack, so
        // it is read in a way that fails instead of faulting.
        iovec local{ value, sizeof(unw_word_t) };
        iovec remote{ reinterpret_cast<void*>(address), sizeof(unw_word_t) };
        // A short or failed read gives -UNW_EINVAL rather than a partial word.
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof(unw_word_t)))
            return 0;

        return -UNW_EINVAL;
    }

    int accessRegister(unw_addr_space_t, unw_regnum_t reg, unw_word_t* value, int write, void* arg)
    {
        if (write != 0)
            return -UNW_EINVAL;

        const auto& r = static_cast<const ThreadCapture*>(arg)->registers;
        using R = ThreadCapture;

        // Translates libunwind's register numbers into the signal-frame order of
        // ThreadCapture::Register, since the two orders differ. A passively captured thread has
        // only rsp and rip set, so the other registers read as 0.
        switch (reg)
        {
        case UNW_X86_64_RAX:
            *value = r[R::rax];
            return 0;
        case UNW_X86_64_RDX:
            *value = r[R::rdx];
            return 0;
        case UNW_X86_64_RCX:
            *value = r[R::rcx];
            return 0;
        case UNW_X86_64_RBX:
            *value = r[R::rbx];
            return 0;
        case UNW_X86_64_RSI:
            *value = r[R::rsi];
            return 0;
        case UNW_X86_64_RDI:
            *value = r[R::rdi];
            return 0;
        case UNW_X86_64_RBP:
            *value = r[R::rbp];
            return 0;
        case UNW_X86_64_RSP:
            *value = r[R::rsp];
            return 0;
        case UNW_X86_64_R8:
            *value = r[R::r8];
            return 0;
        case UNW_X86_64_R9:
            *value = r[R::r9];
            return 0;
        case UNW_X86_64_R10:
            *value = r[R::r10];
            return 0;
        case UNW_X86_64_R11:
            *value = r[R::r11];
            return 0;
        case UNW_X86_64_R12:
            *value = r[R::r12];
            return 0;
        case UNW_X86_64_R13:
            *value = r[R::r13];
            return 0;
        case UNW_X86_64_R14:
            *value = r[R::r14];
            return 0;
        case UNW_X86_64_R15:
            *value = r[R::r15];
            return 0;
        case UNW_X86_64_RIP:
            *value = r[R::rip];
            return 0;
        default:
            return -UNW_EBADREG;
        }
    }

    // No floating-point registers are served; libunwind gets an error if it asks for one.
    int accessFloatRegister(unw_addr_space_t, unw_regnum_t, unw_fpreg_t*, int, void*)
    {
        return -UNW_EBADREG;
    }

    int resume(unw_addr_space_t, unw_cursor_t*, void*)
    {
        // The cursor only inspects a snapshot and must never transfer control, so resuming is
        // refused.
        return -UNW_EINVAL;
    }

    /** This process's own unwind-table lookup, with memory and registers served from a capture. */
    unw_addr_space_t captureAddressSpace()
    {
        // Built once, on first use, with thread-safe static initialisation; if creation fails,
        // every later call also gets nullptr.
        static const unw_addr_space_t space = []
        {
            unw_accessors_t accessors = *unw_get_accessors(unw_local_addr_space);
            accessors.access_mem = &accessMemory;
            accessors.access_reg = &accessRegister;
            accessors.access_fpreg = &accessFloatRegister;
            accessors.resume = &resume;
            const auto created = unw_create_addr_space(&accessors, 0);
            if (created != nullptr)
                unw_set_caching_policy(created, UNW_CACHE_NONE);
            return created;
        }();
        return space;
    }
} // namespace

int StackUnwinder::unwind(const ThreadCapture& thread, uint64_t* programCounters, int maxFrames)
{
    // programCounters must have room for maxFrames entries.
    if (!thread.captured || maxFrames <= 0)
        return 0;

    int count = 0;
    // The saved rip becomes frame 0, so even a failed unwinder setup still yields one frame.
    programCounters[count++] = thread.registers[ThreadCapture::rip];

    const auto space = captureAddressSpace();
    unw_cursor_t cursor;
    // The capture is passed as libunwind's accessor argument, which takes a non-const pointer; the
    // accessors above only read through it.
    if (space == nullptr || unw_init_remote(&cursor, space, const_cast<ThreadCapture*>(&thread)) != 0)
        return count;

    // unw_step returns a positive value for another frame, 0 at the outermost frame and a negative
    // value on error.
    while (count < maxFrames && unw_step(&cursor) > 0)
    {
        unw_word_t ip = 0;
        // An ip of 0 is treated as the end of the chain.
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) != 0 || ip == 0)
            break;
        programCounters[count++] = ip;
    }

    return count;
}

} // namespace qo::core

#else

namespace qo::core
{

int StackUnwinder::unwind(const ThreadCapture& thread, uint64_t* programCounters, int maxFrames)
{
    if (!thread.captured || maxFrames <= 0)
        return 0;
    // Without libunwind support, only the interrupted program counter can be reported.
    programCounters[0] = thread.registers[ThreadCapture::rip];
    return 1;
}

} // namespace qo::core

#endif
