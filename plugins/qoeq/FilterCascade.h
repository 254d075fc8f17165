#pragma once

#include "plugins/qoeq/SvfFilter.h"

namespace qo::plugins::qoeq
{

/** Runs audio through a chain of up to four SvfFilters, in place.

    Every path gives a result bit-identical to feeding every sample of every channel through
    SvfFilter::processSample of each stage in turn (processScalar). The vector paths get their
    speed from parallelism, not from different arithmetic: the stages of a channel share the lanes
    of a SIMD register as a pipeline (stage k works on an earlier sample than stage k-1), and the
    two channels run side by side, so the long chains of dependent multiply-adds overlap. */
class FilterCascade
{
public:
    FilterCascade() = delete;

    static constexpr int maxStages = 4;
    static constexpr int maxChannels = 2;

    /** The kernels. `sse` runs each channel's pipeline in a 4-lane register (any x86-64 CPU);
        `avx2` runs both channels' pipelines in one 8-lane register (x86-64 CPUs with AVX2). */
    enum class Path
    {
        scalar,
        sse,
        avx2
    };

    /** Whether this build and this CPU can run the path; the CPU is asked once per process.
        scalar is always available. Any thread. */
    static bool available(Path path);

    /** The fastest available path: what process() without a path runs. Any thread. */
    static Path best();

    /** Filters channels[0 .. numChannels) (numSamples samples each, in place)
        through stages[0 .. numStages) on the best path, updating the stages' states. A stage with
        fewer states than channels sends the block down the scalar path, which passes such a
        channel through that stage unchanged; nothing happens for numSamples <= 0. Audio thread;
        no allocation, no locks. */
    static void process(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                        int numSamples);

    /** The same on the given path, for tests and benchmarks. A path that is not available, and a
        chain the vector kernels do not cover (other than 3 or 4 stages, more than two channels,
        a stage with too few states), runs as processScalar. */
    static void process(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                        int numSamples, Path path);

    /** Filters as processScalar does while each stage glides from the design from[s] to its own:
        sample i of n runs on g, k and the output mix taken (i + 1) / n of the way, with a1, a2 and
        a3 formed from them as SvfFilter::updateCoefficients forms them, and the last sample on the
        stage's own coefficients exactly, so the next block carries on from that design. A stage
        whose from[s] is its own shape runs on its own coefficients throughout. At most maxStages
        stages; a channel a stage has no state for passes that stage unchanged. Costs a division
        per gliding stage and sample. Audio thread; no allocation, no locks. */
    static void processGliding(SvfFilter* const* stages, const SvfFilter::Shape* from, int numStages,
                               float* const* channels, int numChannels, int numSamples);

    /** The reference order: sample by sample, stage by stage, through SvfFilter::processSample.
        The caller's thread; no allocation, no locks. */
    static void processScalar(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                              int numSamples);
};

} // namespace qo::plugins::qoeq
