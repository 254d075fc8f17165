#include "plugins/qoeq/StageDesign.h"

#include <algorithm>

namespace qo::plugins::qoeq
{

namespace
{
    // The bottom of the range plus half a step of its grid: the lowest setting reads "off".
    constexpr float highPassOutAtOrBelowHz = 20.05f;
    constexpr float highPassQ = 0.707f;
    constexpr float shelfAndBellQ = 0.7f;
    constexpr float lowShelfHz = 100.0f;
    constexpr float highShelfHz = 8000.0f;

    float belowNyquist(const SvfFilter& f, float hz)
    {
        return std::min(static_cast<float>(f.sampleRate * 0.49), hz);
    }
} // namespace

bool StageDesign::isHighPassIn(float hpfHz)
{
    return hpfHz > highPassOutAtOrBelowHz;
}

bool StageDesign::apply(const EqValues& values, SvfFilter& hpf, SvfFilter& low, SvfFilter& mid, SvfFilter& high)
{
    const bool highPassIn = isHighPassIn(values.hpf);
    if (highPassIn)
    {
        hpf.setTypeAndFrequency(SvfFilter::highPass, values.hpf);
        hpf.q = highPassQ;
        hpf.gainDb = 0.0f;
        hpf.updateCoefficients();
    }

    // The shelves' corners are fixed; only very low sample rates pull them down.
    low.type = SvfFilter::lowShelf;
    low.q = shelfAndBellQ;
    low.gainDb = values.lowGain;
    low.frequency = belowNyquist(low, lowShelfHz);
    low.updateCoefficients();

    mid.setTypeAndFrequency(SvfFilter::bell, values.midFreq);
    mid.q = shelfAndBellQ;
    mid.gainDb = values.midGain;
    mid.updateCoefficients();

    high.type = SvfFilter::highShelf;
    high.q = shelfAndBellQ;
    high.gainDb = values.highGain;
    high.frequency = belowNyquist(high, highShelfHz);
    high.updateCoefficients();

    return highPassIn;
}

} // namespace qo::plugins::qoeq
