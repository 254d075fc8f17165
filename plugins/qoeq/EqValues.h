#pragma once

namespace qo::plugins::qoeq
{

/** The equaliser's five parameters as plain values at one moment: "hpf" and "midFreq" in Hz, the
    gains in dB; the defaults are the parameters' own. Plain data, so the audio thread, the filter
    design and the curve view copy and compare it freely. */
struct EqValues
{
    float hpf = 20.0f;
    float lowGain = 0.0f;
    float midGain = 0.0f;
    float midFreq = 1000.0f;
    float highGain = 0.0f;
};

} // namespace qo::plugins::qoeq
