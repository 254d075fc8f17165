#pragma once

#include <cstdint>

namespace qo::core
{

/** One thread of the process as a freeze report saw it: its registers at the moment it was
    interrupted and a copy of its stack from the stack pointer upward. Filled on Linux x86-64 by
    the thread itself, inside a signal handler, into memory prepared beforehand. */
struct ThreadCapture
{
    /** Register order of the kernel's signal frame (the REG_* indices of <sys/ucontext.h> on
        x86-64): R8..R15, RDI, RSI, RBP, RBX, RDX, RAX, RCX, RSP, RIP, EFL, CSGSFS, ERR, TRAPNO,
        OLDMASK, CR2. */
    enum Register
    {
        r8,
        r9,
        r10,
        r11,
        r12,
        r13,
        r14,
        r15,
        rdi,
        rsi,
        rbp,
        rbx,
        rdx,
        rax,
        rcx,
        rsp,
        rip,
        eflags,
        csgsfs,
        err,
        trapno,
        oldmask,
        cr2,
        numRegisters
    };

    uint32_t threadId = 0;
    bool captured = false;
    uint64_t registers[numRegisters] = {};
    bool hasFloatingPoint = false;
    /** The FXSAVE image (x87, MXCSR, XMM0-15), 512 bytes as the signal frame stores it. */
    alignas(16) uint8_t floatingPoint[512] = {};
    /** Address of stack[0], the stack pointer when the thread was stopped. */
    uint64_t stackStart = 0;
    uint32_t stackSize = 0;
    /** stackSize bytes, owned by whoever prepared the capture. */
    const uint8_t* stack = nullptr;
};

} // namespace qo::core
