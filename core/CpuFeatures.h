#pragma once

namespace qo::core
{

/** What the CPU running this process can do beyond the baseline the code is compiled for. The
    build stays baseline x86-64; kernels compiled for more are chosen through here. */
class CpuFeatures
{
public:
    CpuFeatures() = delete;

    /** Whether the CPU and the operating system support AVX2 (always false off x86 and on
        compilers without the GCC/Clang CPU builtins). Asked once when the library loads; any
        thread, no locks. */
    static bool hasAvx2();
};

} // namespace qo::core
