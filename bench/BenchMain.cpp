#include "tests/ScratchHome.h"

#include <benchmark/benchmark.h>

// Editors save their scale, presets and logs under HOME: keep the user's real folders out of it.
int main(int argc, char** argv)
{
    const ScratchHome home;
    if (!home.isValid())
        return 2;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
