#include "core/CpuFeatures.h"

namespace qo::core
{

namespace
{
    bool detectAvx2()
    {
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
        // Also checks that the operating system saves the 256-bit registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    }

    // Once, before any audio runs: the audio thread only reads it.
    const bool avx2 = detectAvx2();
} // namespace

bool CpuFeatures::hasAvx2()
{
    return avx2;
}

} // namespace qo::core
