#include "core/ProductFolder.h"

namespace qo::core
{

juce::File productFolder(const juce::String& productName)
{
    const auto appData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);

    // Without a home folder JUCE answers "" or "/", and a relative child would land wherever the
    // host happens to run.
    if (appData.getFullPathName().isEmpty() || appData == juce::File("/"))
        return {};

    return appData.getChildFile("Qo Audio").getChildFile(productName);
}

} // namespace qo::core
