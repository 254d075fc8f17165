/*
 * Lists the generated binary resources once, pairing each name with its original file name, data
 * pointer and byte size.
 */
#include "gui/EmbeddedResources.h"

#include "BinaryData.h"

namespace qo::gui
{

const std::vector<EmbeddedResources::Entry>& EmbeddedResources::all()
{
    // Built on the first call as a function-local static; every later call returns the same
    // vector.
    static const std::vector<Entry> entries = []
    {
        std::vector<Entry> list;
        for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        {
            const char* name = BinaryData::namedResourceList[i];
            Entry e;
            e.resourceName = name;
            e.fileName = BinaryData::getNamedResourceOriginalFilename(name);
            e.data = BinaryData::getNamedResource(name, e.size);
            list.push_back(e);
        }
        return list;
    }();
    return entries;
}

} // namespace qo::gui
