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

    /** One channel's block levels: the largest magnitude, and the sum of the squares, each square
        formed in single precision and summed in double precision. The first numSamples rounded
        down to a multiple of 8 go into eight partial sums (sample i into sum i mod 8, in order),
        which are added as ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)); the rest follow one
        by one. Every path gives the same bits; withAvx2 false keeps to the baseline SSE2 path
        (tests), true takes AVX2 where the CPU has it. A NaN sample makes the sum NaN. */
    struct Levels
    {
        float peak = 0.0f;
        double sumOfSquares = 0.0;
    };
    static Levels levels(const float* samples, int numSamples, bool withAvx2 = true);

    std::atomic<float> peak[2] = { 0.0f, 0.0f };
    std::atomic<float> rms[2] = { 0.0f, 0.0f };
    std::atomic<bool> clipped{ false };
};

} // namespace qo::core
