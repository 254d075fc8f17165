#pragma once

#include <cstddef>
#include <vector>

namespace qo::plugins::qoeq
{

/** Second-order state-variable filter with trapezoidal integration (topology-preserving),
    one set of coefficients and one state per channel. */
class SvfFilter
{
public:
    enum Type : int
    {
        lowPass = 0,
        highPass = 1,
        bandPass = 2,
        notch = 3,
        allPass = 4,
        bell = 5,
        lowShelf = 6,
        highShelf = 7,
    };

    struct State
    {
        float ic1eq = 0.0f;
        float ic2eq = 0.0f;
    };

    /** What a design chooses: the integrators' gain g, the damping k and the output mix. a1, a2 and
        a3 follow from g and k, so a glide between two designs moves these five. */
    struct Shape
    {
        float g = 0.0f;
        float k = 0.0f;
        float m0 = 0.0f, m1 = 0.0f, m2 = 1.0f;
    };

    void prepare(double newSampleRate, int numChannels);
    void reset();
    void setTypeAndFrequency(Type newType, float hz);
    void updateCoefficients();

    float processSample(int channel, float x)
    {
        if (channel >= static_cast<int>(states.size()))
            return x;

        auto& s = states[static_cast<std::size_t>(channel)];
        const float d = x - s.ic2eq;
        const float band = a1 * s.ic1eq + a2 * d;
        const float low = s.ic2eq + a2 * s.ic1eq + a3 * d;
        s.ic1eq = 2.0f * band - s.ic1eq;
        s.ic2eq = 2.0f * low - s.ic2eq;
        return (m1 * band + m0 * x) + m2 * low;
    }

    Shape shape() const { return { g, k, m0, m1, m2 }; }

    /** Zeroes the states of one channel; other channels and the coefficients stay. */
    void resetChannel(int channel);

    /** Magnitude at hz in decibels, evaluated with the same warping the processing uses; never
        below -120. */
    float magnitudeDb(float hz) const;

    std::vector<State> states = std::vector<State>(2);
    double sampleRate = 44100.0;
    Type type = lowPass;
    float frequency = 1000.0f;
    float q = 0.7071f;
    float gainDb = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float m0 = 0.0f, m1 = 0.0f, m2 = 1.0f;
    float k = 1.414f;
    /** The integrators' gain of the last design (after the shelves' sqrt(A) shift). */
    float g = 0.0f;
};

} // namespace qo::plugins::qoeq
