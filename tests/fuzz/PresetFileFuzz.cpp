// Preset files as a user downloads them: any bytes. The reader must end quickly, stay inside its
// buffers, and accept only what JUCE's parser reads whole.
#include "core/PresetFile.h"
#include "core/PresetFileSyntax.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto tree = qo::core::PresetFile::parse(data, size);

    if (tree.isValid())
    {
        // What passed the check must be a document JUCE's parser read without an error.
        juce::MemoryBlock bytes(data, size);
        bytes.append("\0\0\0\0", 4);
        juce::XmlDocument document(juce::String::createStringFromData(bytes.getData(), static_cast<int>(size)));
        if (document.getDocumentElement() == nullptr || document.getLastParseError().isNotEmpty())
            std::abort();
    }

    return 0;
}
