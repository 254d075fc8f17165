#pragma once

#include <array>
#include <vector>

namespace qo::plugins::qoeq
{

/** Soft bypass: a linear crossfade between the processed block and a dry copy of its input, for
    the first two channels of a block. Plain C++; blocks are arrays of channel pointers. */
struct BypassMixer
{
    /** A linear ramp towards a target, stepped once per sample; the same steps as JUCE's linear
        SmoothedValue, so the fade is unchanged to the bit. */
    class Ramp
    {
    public:
        explicit Ramp(float initial) : current(initial), target(initial) {}

        /** Ramps of rampSeconds at sampleRate (Hz) from now on; jumps to the target. */
        void reset(double sampleRate, double rampSeconds);
        void setCurrentAndTargetValue(float value);
        /** Starts a ramp from the current value, unless value is the target already. */
        void setTargetValue(float value);
        /** One step along the ramp; the target once it is reached. */
        float getNextValue();

        bool isSmoothing() const { return countdown > 0; }
        float getCurrentValue() const { return current; }
        float getTargetValue() const { return target; }

    private:
        float current;
        float target;
        float step = 0.0f;
        int stepsToTarget = 0;
        int countdown = 0;
    };

    /** Sets up a 30 ms fade for blocks of at most maxBlockSize samples, starting fully at the
        bypass state that holds now, so a prepare while bypassed plays no processed audio.
        Allocates: not on the audio thread. */
    void prepare(double sampleRate, int maxBlockSize, bool bypassed);
    /** Keeps a copy of the block's input. Audio thread; no allocation, no locks. */
    void pushDry(const float* const* channels, int numChannels, int numSamples);
    /** Fades the processed block towards the dry copy (bypassed) or back. Once the fade to bypass
        has ended the block is the dry copy to the bit, whatever the processed block held (NaN
        included). Audio thread; no allocation, no locks. */
    void mixDry(float* const* channels, int numChannels, int numSamples, bool bypassed);

    Ramp wetGain{ 1.0f };
    std::array<std::vector<float>, 2> dryBuffer;
};

} // namespace qo::plugins::qoeq
