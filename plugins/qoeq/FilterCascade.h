#pragma once

#include "plugins/qoeq/SvfFilter.h"

namespace qo::plugins::qoeq
{

/** Runs audio through a chain of up to four SvfFilters, in place.

    The result is bit-identical to feeding every sample of every channel through
    SvfFilter::processSample of each stage in turn (processScalar). The fast path gets its speed
    from parallelism, not from different arithmetic: the stages of a channel share the lanes of
    one SIMD register as a pipeline (stage k works on an earlier sample than stage k-1), and the
    two channels run side by side, so the long chains of dependent multiply-adds overlap. */
class FilterCascade
{
public:
    FilterCascade() = delete;

    static constexpr int maxStages = 4;
    static constexpr int maxChannels = 2;

    /** Filters channels[0 .. numChannels) (at most two) through stages[0 .. numStages). */
    static void process(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                        int numSamples);

    /** The reference order: sample by sample, stage by stage, through SvfFilter::processSample. */
    static void processScalar(SvfFilter* const* stages, int numStages, float* const* channels, int numChannels,
                              int numSamples);
};

} // namespace qo::plugins::qoeq
