#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace qo::plugins::qoeq
{

/** The processor that the last createPluginFilter() on the calling thread made, handed out once
    (null after that, or before any). The LV2 entry point learns so which processor JUCE's
    instantiate made. */
juce::AudioProcessor* takeLastCreatedProcessor();

} // namespace qo::plugins::qoeq
