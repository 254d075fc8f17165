/*
 * Keeps, for each tapped point, a ring of mono samples shared by the audio thread and one consumer
 * thread. push writes at the free-running written counter and pop reads at the read counter. Each
 * side publishes its counter with a release store, and the other side reads it with an acquire
 * load, so slots are never read before they are filled or overwritten before they are taken.
 * listen switches a point's copying on or off, and empties a point's ring when its copying starts
 * again.
 */
#include "plugins/qoeq/AnalyzerTap.h"

#include <algorithm>

namespace qo::plugins::qoeq
{

namespace
{
    // The counters run freely and only their low bits pick a slot: with a capacity of 65536, count
    // 65537 lands in slot 1.
    constexpr std::uint32_t mask = AnalyzerTap::capacity - 1;
    static_assert((AnalyzerTap::capacity & mask) == 0, "the counters wrap around a power of two");

    bool has(AnalyzerSources sources, AnalyzerSources point)
    {
        return (static_cast<int>(sources) & static_cast<int>(point)) != 0;
    }
} // namespace

AnalyzerTap::AnalyzerTap()
{
    for (auto& ring : rings)
        ring.samples.assign(capacity, 0.0f);
}

void AnalyzerTap::listen(AnalyzerSources sources)
{
    for (const auto point : { input, output })
    {
        auto& ring = rings[point];
        const bool on = has(sources, point == input ? AnalyzerSources::input : AnalyzerSources::output);
        // Turning a point on drops what it held from before, so the consumer never sees stale
        // audio joined to new audio.
        if (on && !ring.listened.load())
            discard(point);
        ring.listened.store(on);
    }
}

AnalyzerSources AnalyzerTap::listening() const noexcept
{
    // Rebuilds the enum's bits from the two flags: input 1, output 2, both 3.
    return static_cast<AnalyzerSources>((rings[input].listened.load() ? 1 : 0) |
                                        (rings[output].listened.load() ? 2 : 0));
}

void AnalyzerTap::push(Point point, const float* const* channels, int numChannels, int numSamples) noexcept
{
    auto& ring = rings[point];
    if (!ring.listened.load(std::memory_order_relaxed) || numChannels < 1 || numSamples < 1)
        return;

    const std::uint32_t writeAt = ring.written.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right across wrap-around: written 5 after wrapping minus read
    // 4294967291 gives 10.
    const std::uint32_t held = writeAt - ring.read.load(std::memory_order_acquire);
    // Only the free room is written: with 65000 held, a block of 1024 writes 536 samples and marks
    // a gap.
    const int n = std::min(numSamples, static_cast<int>(capacity - held));
    if (n < numSamples)
        ring.dropped.store(true, std::memory_order_relaxed);
    const float* left = channels[0];
    // A mono block averages its one channel with itself, which leaves it unchanged.
    const float* right = numChannels > 1 ? channels[1] : channels[0];
    float* data = ring.samples.data();
    for (int i = 0; i < n; ++i)
        data[(writeAt + static_cast<std::uint32_t>(i)) & mask] = 0.5f * (left[i] + right[i]);

    ring.written.store(writeAt + static_cast<std::uint32_t>(n), std::memory_order_release);
}

int AnalyzerTap::pop(Point point, float* destination, int maxSamples) noexcept
{
    auto& ring = rings[point];
    const std::uint32_t readAt = ring.read.load(std::memory_order_relaxed);
    const std::uint32_t held = ring.written.load(std::memory_order_acquire) - readAt;
    // A negative maxSamples takes nothing.
    const int n = std::min(std::max(maxSamples, 0), static_cast<int>(held));
    const float* data = ring.samples.data();
    for (int i = 0; i < n; ++i)
        destination[i] = data[(readAt + static_cast<std::uint32_t>(i)) & mask];

    ring.read.store(readAt + static_cast<std::uint32_t>(n), std::memory_order_release);
    return n;
}

void AnalyzerTap::discard(Point point) noexcept
{
    auto& ring = rings[point];
    // Skips everything written so far by moving read up to written.
    ring.read.store(ring.written.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace qo::plugins::qoeq
