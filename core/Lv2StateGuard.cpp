// JUCE's LV2 descriptor (compiled under the name juce_lv2_descriptor), with its state restore
// checking the stored state string before JUCE decodes it. JUCE sizes its decode buffer
// from the string's size prefix alone, so a damaged session could make it ask for gigabytes or
// throw std::bad_alloc through the host (see Lv2StateText). Linked into the LV2 plug-in only.

#include "core/Lv2StateText.h"
#include "core/diag/Diagnostics.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

extern "C" const LV2_Descriptor* juce_lv2_descriptor(uint32_t index);

namespace
{
const LV2_Descriptor& juceDescriptor()
{
    return *juce_lv2_descriptor(0);
}

/** Each instance's URID map, from its instantiation: restore is not always given one. */
struct Maps
{
    std::mutex mutex;
    std::map<LV2_Handle, const LV2_URID_Map*> byInstance;
};

Maps& maps()
{
    static Maps instance;
    return instance;
}

const LV2_URID_Map* mapFor(LV2_Handle instance)
{
    auto& m = maps();
    const std::lock_guard lock(m.mutex);
    const auto it = m.byInstance.find(instance);
    return it != m.byInstance.end() ? it->second : nullptr;
}

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double rate, const char* bundlePath,
                       const LV2_Feature* const* features)
{
    auto* instance = juceDescriptor().instantiate(descriptor, rate, bundlePath, features);

    if (instance != nullptr && features != nullptr)
        for (auto* const* f = features; *f != nullptr; ++f)
            if (std::strcmp((*f)->URI, LV2_URID__map) == 0)
            {
                auto& m = maps();
                const std::lock_guard lock(m.mutex);
                m.byInstance[instance] = static_cast<const LV2_URID_Map*>((*f)->data);
            }

    return instance;
}

void cleanup(LV2_Handle instance)
{
    {
        auto& m = maps();
        const std::lock_guard lock(m.mutex);
        m.byInstance.erase(instance);
    }
    juceDescriptor().cleanup(instance);
}

/** The host's retrieve function, with the state string checked on its way to JUCE. */
struct CheckedRetrieve
{
    LV2_State_Retrieve_Function retrieve;
    LV2_State_Handle handle;
    LV2_URID stateKey;
    LV2_URID stringType;
    bool refused = false;
};

const void* retrieveChecked(LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
{
    auto& checked = *static_cast<CheckedRetrieve*>(handle);
    const void* data = checked.retrieve(checked.handle, key, size, type, flags);

    if (data == nullptr || key != checked.stateKey || type == nullptr || *type != checked.stringType ||
        size == nullptr || qo::core::Lv2StateText::isSafeToDecode(static_cast<const char*>(data), *size))
        return data;

    // As if the session held no state: JUCE then leaves the plug-in as it is.
    checked.refused = true;
    return nullptr;
}

const LV2_State_Interface& juceState()
{
    return *static_cast<const LV2_State_Interface*>(juceDescriptor().extension_data(LV2_STATE__interface));
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                         uint32_t flags, const LV2_Feature* const* features)
{
    const auto* map = mapFor(instance);

    if (map == nullptr)
        return juceState().restore(instance, retrieve, handle, flags, features);

    const auto stateUri = std::string(JucePlugin_LV2URI) + ":StateString";
    CheckedRetrieve checked{ retrieve, handle, map->map(map->handle, stateUri.c_str()),
                             map->map(map->handle, LV2_ATOM__String) };
    const auto status = juceState().restore(instance, retrieveChecked, &checked, flags, features);

    if (checked.refused)
        qo::core::Diagnostics::instance().log("LV2 state ignored: its size prefix does not match its data");

    return status;
}

const void* extensionData(const char* uri)
{
    static const LV2_State_Interface state{ juceState().save, restore };

    if (std::strcmp(uri, LV2_STATE__interface) == 0)
        return &state;

    return juceDescriptor().extension_data(uri);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor = []
    {
        auto d = juceDescriptor();
        d.instantiate = instantiate;
        d.cleanup = cleanup;
        d.extension_data = extensionData;
        return d;
    }();

    return &descriptor;
}
