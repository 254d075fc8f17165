#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace qo::plugins::qoeq
{

/** Which signals the spectrum analyzer shows; as bits, input 1 and output 2. */
enum class AnalyzerSources
{
    off = 0,
    input = 1,
    output = 2,
    both = 3
};

/** The audio thread's side of the spectrum analyzer: for each of the two points it taps (the
    block as it arrives, the block as it leaves), a lock-free single-producer single-consumer ring
    of mono samples. The audio thread copies into a ring only while a consumer listens to that
    point, so with no analyzer showing a block costs two atomic loads. Plain C++. */
class AnalyzerTap
{
public:
    enum Point
    {
        input = 0,
        output = 1
    };

    /** Samples each ring holds: over 300 ms at 192 kHz, far more than a display frame takes. */
    static constexpr int capacity = 1 << 16;

    /** Allocates both rings. Not on the audio thread. */
    AnalyzerTap();

    /** Which points the audio thread copies from now on. The consumer's thread; a point that
        starts being listened to starts empty. */
    void listen(AnalyzerSources sources);
    AnalyzerSources listening() const noexcept;

    /** Copies the mean of the first two channels of a block into point's ring when that point is
        listened to; what does not fit is dropped. Audio thread: no allocation, lock or system
        call. */
    void push(Point point, const float* const* channels, int numChannels, int numSamples) noexcept;

    /** Takes up to maxSamples of point's oldest samples into destination; how many it took. The
        consumer's thread. */
    int pop(Point point, float* destination, int maxSamples) noexcept;

    /** Whether push dropped samples of point (a gap in the stream) since the last call. The
        consumer's thread. */
    bool takeDropped(Point point) noexcept { return rings[point].dropped.exchange(false); }

    /** Drops everything point's ring holds. The consumer's thread. */
    void discard(Point point) noexcept;

    /** The rate of the samples, Hz; 0 before the processor was first prepared. Any thread. */
    void setSampleRate(double rate) noexcept { sampleRate.store(rate); }
    double getSampleRate() const noexcept { return sampleRate.load(); }

private:
    struct Ring
    {
        std::vector<float> samples;
        // Counts of samples ever written and read; their difference is what the ring holds.
        std::atomic<std::uint32_t> written{ 0 };
        std::atomic<std::uint32_t> read{ 0 };
        std::atomic<bool> listened{ false };
        std::atomic<bool> dropped{ false };
    };

    Ring rings[2];
    std::atomic<double> sampleRate{ 0.0 };
};

} // namespace qo::plugins::qoeq
