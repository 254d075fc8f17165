#include "core/ProductFolder.h"

namespace qo::core
{

juce::File productFolder(const juce::String& productName)
{
    return productFolderUnder(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory), productName);
}

juce::File productFolderUnder(const juce::File& applicationData, const juce::String& productName)
{
    // Without a home folder JUCE answers "" or "/", and a relative child would land wherever the
    // host happens to run.
    if (applicationData.getFullPathName().isEmpty() || applicationData == juce::File("/"))
        return {};

    return applicationData.getChildFile("Qo Audio").getChildFile(productName);
}

} // namespace qo::core
