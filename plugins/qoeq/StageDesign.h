#pragma once

#include "plugins/qoeq/SvfFilter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace qo::plugins::qoeq
{

/** How the five equaliser parameters become the four filter stages. The processor (per block, at
    the host's rate) and the curve view (at its fixed display rate) both design through here, so
    the drawn response cannot drift from what is heard. */
class StageDesign
{
public:
    StageDesign() = delete;

    /** Plain parameter values: "hpf" and "midFreq" in Hz, the gains in dB. */
    struct Settings
    {
        float hpf = 20.0f;
        float lowGain = 0.0f;
        float midGain = 0.0f;
        float midFreq = 1000.0f;
        float highGain = 0.0f;
    };

    /** Whether the high-pass is in the chain at this "hpf" value (Hz): its lowest settings, up to
        and including 20.05 Hz, switch it out. */
    static bool isHighPassIn(float hpfHz);

    /** Redesigns the stages' coefficients at each filter's own prepared sample rate and returns
        whether the high-pass is in. An out high-pass is left untouched. Filter states are never
        touched. Real-time safe: no allocation, no locks; any thread. */
    static bool apply(const Settings& settings, SvfFilter& hpf, SvfFilter& low, SvfFilter& mid, SvfFilter& high);

    /** The parameter's raw plain value in the tree, or a shared constant 0 when the tree has no
        parameter of that ID, so readers never check for null. Never null. */
    static std::atomic<float>* rawValue(juce::AudioProcessorValueTreeState& apvts, const char* id);
};

} // namespace qo::plugins::qoeq
