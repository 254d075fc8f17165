#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace qo::core
{

/** Per-channel level maxima, raised by the audio thread and taken (read and reset) by a meter. */
struct MeterBlock
{
    /** Raises the peak and RMS maxima of the first two channels by this block's levels and sets
        clipped when a peak exceeds 1. A channel holding a NaN or infinite sample raises both of its
        maxima to +infinity. Audio thread; no locks, no allocation. */
    void measure(const juce::AudioBuffer<float>& buffer);

    std::atomic<float> peak[2] = { 0.0f, 0.0f };
    std::atomic<float> rms[2] = { 0.0f, 0.0f };
    std::atomic<bool> clipped{ false };
};

} // namespace qo::core
