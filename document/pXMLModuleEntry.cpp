/*
 * Exports the XML module's table of entry points under a C name, so the loader can find it without
 * C++ name mangling.
 */
#include "document/pXMLModule.h"

#include <libxml/tree.h>

#include <cstddef>

extern "C" [[gnu::visibility("default")]] const void* PaxidModuleTable(std::size_t tableSize) {
    using paxid::TXml;
    using paxid::TXmlDocument;
    static constexpr paxid::TXmlModuleTable kTable{
        .FreeDoc = &xmlFreeDoc,
        .LoadFile = &TXmlDocument::LoadFile,
        .LoadText = &TXmlDocument::LoadText,
        .Unpack = &TXml::Unpack,
        .Transform = &TXml::Transform,
        .ExtractDataImages = &TXml::ExtractDataImages,
    };
    // A caller built against a table of a different size gets nullptr instead of a table it would
    // read wrongly.
    return tableSize == sizeof(kTable) ? &kTable : nullptr;
}
