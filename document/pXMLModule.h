#pragma once

#include "document/pXMLTools.h"

namespace paxid {

// The entry points of the XML module: pXMLTools.cpp with libxml2, libxslt
// and libexslt (and ICU) behind them, opened when the first XML file is
// read or unpacked.
struct TXmlModuleTable {
    void (*FreeDoc)(_xmlDoc* doc);
    decltype(&TXmlDocument::LoadFile) LoadFile;
    decltype(&TXmlDocument::LoadText) LoadText;
    decltype(&TXml::Unpack) Unpack;
    decltype(&TXml::Transform) Transform;
    decltype(&TXml::ExtractDataImages) ExtractDataImages;
};

inline constexpr char kXmlModuleFile[] = "paxid-xml.so";

}  // namespace paxid
