#include "plugins/qoeq/PluginEntry.h"

#include "plugins/qoeq/Processor.h"

#include <utility>

namespace qo::plugins::qoeq
{
namespace
{
    thread_local juce::AudioProcessor* lastCreated = nullptr;
}

juce::AudioProcessor* takeLastCreatedProcessor()
{
    return std::exchange(lastCreated, nullptr);
}
} // namespace qo::plugins::qoeq

// The one function JUCE's format wrappers call into the product; compiled in JUCE's shared-code
// target, which links the product's library.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new qo::plugins::qoeq::Processor();
    qo::plugins::qoeq::lastCreated = processor;
    return processor;
}
