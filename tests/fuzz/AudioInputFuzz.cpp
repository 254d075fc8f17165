// Audio files as the render tool is handed them: the reader must read only what the bytes hold,
// allocate nothing beyond their size (libFuzzer's -malloc_limit_mb) and end.
#include "tools/AudioInput.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto input = qo::tools::AudioInput::open(std::make_unique<juce::MemoryInputStream>(data, size, false));

    if (input.reader == nullptr)
        return 0;

    // A frame takes at least a byte: more frames than bytes were never in the file.
    if (input.length < 0 || input.length > static_cast<juce::int64>(size))
        std::abort();

    const int channels = static_cast<int>(std::min(input.reader->numChannels, 8u));
    if (channels < 1)
        return 0;

    juce::AudioBuffer<float> buffer(channels, 512);
    for (juce::int64 position = 0; position < input.length; position += 512)
    {
        const int n = static_cast<int>(std::min<juce::int64>(512, input.length - position));
        input.reader->read(&buffer, 0, n, position, true, channels > 1);
    }

    return 0;
}
