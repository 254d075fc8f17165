#include "gui/FontShim.h"

namespace qo::gui
{

juce::Font FontShim::make(const juce::Typeface::Ptr& typeface, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    if (typeface != nullptr)
        return juce::Font(juce::FontOptions().withTypeface(typeface).withHeight(height));
    return juce::Font(juce::FontOptions().withHeight(height));
#else
    if (typeface != nullptr)
        return juce::Font(typeface).withHeight(height);
    return juce::Font(height);
#endif
}

} // namespace qo::gui
