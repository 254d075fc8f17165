// The LV2 entry point. JUCE's LV2 wrapper (7 and 8) leaves activate empty, so a host's deactivate
// and activate kept the filters' history, where LV2 says activate clears all of it. This hands
// out JUCE's descriptor (as the state guard wraps it, under the name qoJuceLv2Descriptor: see
// CMakeLists.txt, whose renaming also gives the declaration below) with an activate that also
// resets the processor.

#include "plugins/qoeq/PluginEntry.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <mutex>
#include <vector>

#undef lv2_descriptor

namespace
{
struct Instance
{
    LV2_Handle handle;
    juce::AudioProcessor* processor;
};

// Instantiate, activate and cleanup are LV2's instantiation calls: never on the audio thread and
// never concurrent with run for the same instance; other instances may come and go meanwhile.
std::mutex instancesMutex;
std::vector<Instance> instances;

const LV2_Descriptor& juceDescriptor()
{
    return *qoJuceLv2Descriptor(0);
}

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    (void)qo::plugins::qoeq::takeLastCreatedProcessor(); // none left over from an earlier call
    auto* handle = juceDescriptor().instantiate(&juceDescriptor(), sampleRate, bundlePath, features);
    auto* processor = qo::plugins::qoeq::takeLastCreatedProcessor();

    if (handle != nullptr && processor != nullptr)
    {
        const std::scoped_lock lock(instancesMutex);
        instances.push_back({ handle, processor });
    }

    return handle;
}

void activate(LV2_Handle handle)
{
    if (juceDescriptor().activate != nullptr)
        juceDescriptor().activate(handle);

    const std::scoped_lock lock(instancesMutex);
    for (const auto& instance : instances)
        if (instance.handle == handle)
            instance.processor->reset();
}

void cleanup(LV2_Handle handle)
{
    {
        const std::scoped_lock lock(instancesMutex);
        instances.erase(std::remove_if(instances.begin(), instances.end(),
                                       [handle](const Instance& i) { return i.handle == handle; }),
                        instances.end());
    }
    juceDescriptor().cleanup(handle);
}
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index);

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0 || qoJuceLv2Descriptor(0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor{
        juceDescriptor().URI,        instantiate, juceDescriptor().connect_port,  activate, juceDescriptor().run,
        juceDescriptor().deactivate, cleanup,     juceDescriptor().extension_data
    };
    return &descriptor;
}
