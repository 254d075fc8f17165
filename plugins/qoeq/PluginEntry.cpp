#include "plugins/qoeq/Processor.h"

// The one function JUCE's format wrappers call into the product; compiled in JUCE's shared-code
// target, which links the product's library.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new qo::plugins::qoeq::Processor();
}
