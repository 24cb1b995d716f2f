// The XML tools as the rest of the program calls them: reading, unpacking
// and transforming happen in the XML module, opened when the first XML file
// is read; what needs no XML library is here.
#include "document/pXMLModule.h"
#include "foundation/pLog.h"
#include "platform/modules/ProgramModule.h"
#include "retrieval/pDLStop.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace paxid {

namespace {

// The sender name every log line of this file carries.
constexpr std::string_view kLogSender = "TXml";

// The module opens on the first call, through the function-local static, and stays open from then
// on; later calls reuse it. When the module or its table cannot be had, this returns null and logs
// the load error again on each call.
const TXmlModuleTable* Xml() {
    static TProgramModule module(kXmlModuleFile);
    const TXmlModuleTable* table = module.Table<TXmlModuleTable>();
    if (!table) {
        WriteLog(kLogSender, "the XML reader is not available (" + module.LoadError() + ")");
    }
    return table;
}

// Turns a missing module into a TXmlError, so loading and unpacking fail with the same type as a
// failed XML step, and XmlChildNames falls back to the raw XML for it too.
const TXmlModuleTable& XmlOrThrow() {
    const TXmlModuleTable* table = Xml();
    if (!table) {
        throw TXmlError("the XML reader is not available");
    }
    return *table;
}

}  // namespace

TXmlDocument::~TXmlDocument() {
    if (FDoc != nullptr) {
        // A document exists only once the module read it, so the module is open.
        Xml()->FreeDoc(FDoc);
    }
}

// The source is left holding null, so only one of the two documents ever frees the parsed tree.
TXmlDocument::TXmlDocument(TXmlDocument&& other) noexcept
    : SelectionNamespaces(std::move(other.SelectionNamespaces)), FDoc(other.FDoc) {
    other.FDoc = nullptr;
}

// The current document is freed before the other one's is taken; a self-move changes nothing.
TXmlDocument& TXmlDocument::operator=(TXmlDocument&& other) noexcept {
    if (this != &other) {
        if (FDoc != nullptr) {
            Xml()->FreeDoc(FDoc);
        }
        FDoc = other.FDoc;
        other.FDoc = nullptr;
        SelectionNamespaces = std::move(other.SelectionNamespaces);
    }
    return *this;
}

TXmlDocument TXmlDocument::LoadFile(const std::string& fileName) { return XmlOrThrow().LoadFile(fileName); }

TXmlDocument TXmlDocument::LoadText(const std::string& text) { return XmlOrThrow().LoadText(text); }

// The module's table holds pointers to TXml member functions, called on this object, so the
// module's code fills this object's result fields.
bool TXml::Unpack(const std::string& fileName, std::uintptr_t windowHandle) {
    return (this->*(XmlOrThrow().Unpack))(fileName, windowHandle);
}

std::string TXml::Transform(TXmlDocument& document, TXmlDocument& stylesheet) {
    return (this->*(XmlOrThrow().Transform))(document, stylesheet);
}

void TXml::ExtractDataImages(TXmlDocument& doc) { (this->*(XmlOrThrow().ExtractDataImages))(doc); }

TXml::TXml(TXmlFetch fetch, TXmlMessageSink messages, TXslLimits limits)
    : FFetch(std::move(fetch)), FMessages(std::move(messages)), FLimits(limits) {}

// Raises TXmlStopped rather than a plain TXmlError, so a caller can tell a stop from a failure by
// type.
void TXml::ThrowWhenStopped() const {
    if (StopRequested(FLimits.Stop)) {
        throw TXmlStopped("unpacking was stopped");
    }
}

// For example, with OutputXml "a.xml", an empty TransformResult and ProducedFiles {"1.txt", "",
// "2.txt"}, the result is {"a.xml", "1.txt", "2.txt"}.
std::vector<std::string> TXml::ReportedFiles() const {
    std::vector<std::string> files;
    if (!OutputXml.empty()) {
        files.push_back(OutputXml);
    }
    if (!TransformResult.empty()) {
        files.push_back(TransformResult);
    }
    for (const std::string& file : ProducedFiles) {
        if (!file.empty()) {
            files.push_back(file);
        }
    }
    return files;
}

// Any std::exception is logged and yields an empty list, including a stop and a missing module.
// When Unpack returns false without throwing, the list comes from ReportedFiles and may still be
// empty.
std::vector<std::string> XmlChildNames(const std::string& fileName, std::uintptr_t windowHandle,
                                       const TXmlFetch& fetch, const TXmlMessageSink& messages,
                                       const TXslLimits& limits) {
    TXml xml(fetch, messages, limits);
    try {
        xml.Unpack(fileName, windowHandle);
    } catch (const std::exception& error) {
        // Fallback: the XML file itself becomes the page.
        WriteLog(kLogSender, std::string("Unpack Exception : ") + error.what());
        return {};
    }
    return xml.ReportedFiles();
}

// "png" gives ".png" and "svg+xml" gives ".svg+xml"; "x/y" holds a '/', so it gives ".bin", as
// does an empty subtype.
std::string DataImageExtension(std::string_view subtype) {
    const bool safe = !subtype.empty() && std::all_of(subtype.begin(), subtype.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
               c == '.';
    });
    return safe ? "." + std::string(subtype) : std::string(".bin");
}

// Accepts the standard and the URL-safe alphabets, skips whitespace and other characters, and
// stops at the first '='. Example "TWE=": T=19; W makes 1238 with 12 bits, and 1238>>4 gives 77
// 'M'; E makes 79236 with 10 bits, and (79236>>2)&0xFF gives 97 'a'; '=' ends the loop, giving
// "Ma".
std::string DecodeBase64(std::string_view text) {
    std::string bytes;
    // Three bytes for each four characters.
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t accumulator = 0;
    int bits = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z') {
            value = c - 'A';
        } else if (c >= 'a' && c <= 'z') {
            value = c - 'a' + 26;
        } else if (c >= '0' && c <= '9') {
            value = c - '0' + 52;
        } else if (c == '+' || c == '-') {
            value = 62;
        } else if (c == '/' || c == '_') {
            value = 63;
        } else if (c == '=') {
            break;
        }
        if (value < 0) {
            continue;
        }
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // Fewer than 8 bits stay pending after each step, so only the low bits of the accumulator
        // matter; trailing bits that never reach 8 are dropped.
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return bytes;
}

}  // namespace paxid
