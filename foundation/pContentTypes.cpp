/*
 * Maps between file extensions, content types and file signatures. Three constant tables hold the
 * built-in rows: extension to type, type to extension, and alias to the system's own type name.
 * Lookup searches each of them without regard to case. The system MIME glob database is asked
 * first; the built-in table overrides its answer in ExtToContentType and fills in when it gives
 * nothing in ContentTypeToExt. DetectContentType weighs the database's answer for a file name
 * against the file's first bytes, read through ReadHead, and the extension tables, and both
 * conversions write their result to the log.
 */
#include "foundation/pContentTypes.h"

#include "foundation/pLog.h"
#include "platform/mime/MimeGlobDatabase.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/text/AsciiText.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace paxid {

namespace {

using TTypePair = std::pair<std::string_view, std::string_view>;

// The image formats that came after the original rows (WebP, HEIF, AVIF) are
// added to each table, so that they are typed as images without the MIME database.
constexpr std::array<TTypePair, 25> kExtensionTable{{
    {".tif", "image/tiff"},
    {".tiff", "image/tiff"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpg"},
    {".gif", "image/gif"},
    {".png", "image/png"},
    {".webp", "image/webp"},
    {".heic", "image/heif"},
    {".heif", "image/heif"},
    {".hif", "image/heif"},
    {".avif", "image/avif"},
    {".txt", "text/plain"},
    {".html", "text/html"},
    {".htm", "text/html"},
    {".mht", "message/rfc822"},
    {".css", "text/css"},
    {".csv", "text/csv"},
    {".xml", "text/xml"},
    {".rtf", "application/rtf"},
    {".pdf", "application/pdf"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".mpp", "application/vnd.ms-project"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".vsd", "application/vnd.visio"},
    {".datacrypt", "application/datacrypt"},
}};

// Several type names may share one extension. The extension in each row is what ContentTypeToExt
// returns when the database gives nothing, and what ExtensionFromDatabase prefers among the
// database's candidates.
constexpr std::array<TTypePair, 31> kContentTypeTable{{
    {"image/tiff", ".tif"},
    {"image/tif", ".tif"},
    {"image/tiff-fx", ".tif"},
    {"image/jpeg", ".jpg"},
    {"image/pjpeg", ".jpg"},
    {"image/jpg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/png", ".png"},
    {"image/webp", ".webp"},
    {"image/heif", ".heic"},
    {"image/avif", ".avif"},
    {"text/plain", ".txt"},
    {"text/html", ".html"},
    {"message/rfc822", ".mht"},
    {"text/htm", ".htm"},
    {"text/css", ".css"},
    {"text/csv", ".csv"},
    {"text/xml", ".xml"},
    {"text/xml-external-parsed-entity", ".xml"},
    {"text/xsl", ".xml"},
    {"application/rtf", ".rtf"},
    {"text/rtf", ".rtf"},
    {"text/richtext", ".rtf"},
    {"application/pdf", ".pdf"},
    {"application/powerpoint", ".ppt"},
    {"application/vnd.ms-powerpoint", ".ppt"},
    {"application/project", ".mpp"},
    {"application/vnd.ms-project", ".mpp"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
    {"application/visio", ".vsd"},
    {"application/vnd.visio", ".vsd"},
}};

// Names of the MIME database and of servers -> names of the system's lists.
constexpr std::array<TTypePair, 13> kAliasTable{{
    {"application/xml", "text/xml"},
    {"application/x-mimearchive", "message/rfc822"},
    {"multipart/related", "message/rfc822"},
    {"image/x-ms-bmp", "image/bmp"},
    {"image/x-bmp", "image/bmp"},
    {"application/oxps", "application/vnd.ms-xpsdocument"},
    {"application/x-pdf", "application/pdf"},
    {"application/xhtml+xml", "text/html"},
    {"image/x-jbig", "image/jbig"},
    {"image/x-webp", "image/webp"},
    {"image/heic", "image/heif"},
    {"image/heif-sequence", "image/heif"},
    {"application/xslt+xml", "text/xsl"},
}};

// Each entry is six characters including its quote marks, matching the six bytes that
// StartsWithIndexDataMagic reads and compares without regard to case.
constexpr std::array<std::string_view, 3> kIndexDataMagics{"\"I02R\"", "\"I04T\"", "\"I05U\""};

// Linear search that returns the value of the first row whose key matches without regard to case,
// or an empty view when no row matches; for example ".JPG" finds "image/jpg".
template <std::size_t N>
std::string_view Lookup(const std::array<TTypePair, N>& table, std::string_view key) {
    const auto row = std::find_if(table.begin(), table.end(),
                                  [key](const TTypePair& pair) { return SameContentType(pair.first, key); });
    return row == table.end() ? std::string_view() : row->second;
}

// Reads exactly size bytes from the start of the file; false on any error.
bool ReadHead(const std::string& fileName, std::size_t size, std::string& head, off_t& fileSize) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, which the S_ISREG test below then rejects
    // along with folders and devices.
    TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    // The size comes from fstat, not from the bytes read, so callers can check that the file holds
    // more than its head.
    fileSize = info.st_size;
    head.assign(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(file.Get(), head.data() + got, size - got);
        // A file shorter than size reaches end of file (0) and fails, as does any read error; a
        // short read is continued from where it stopped.
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool StartsWithIndexDataMagic(const std::string& fileName) {
    std::string head;
    off_t size = 0;
    // A file under six bytes cannot be read this far and counts as having no magic.
    if (!ReadHead(fileName, 6, head, size)) {
        return false;
    }
    return std::any_of(kIndexDataMagics.begin(), kIndexDataMagics.end(),
                       [&head](std::string_view magic) { return SameTextASCII(head, magic); });
}

// The database often lists several extensions of equal weight for a type;
// among them the one the built-in table names is the one users expect.
std::string ExtensionFromDatabase(std::string_view contentType) {
    const std::vector<std::string> extensions = TMimeGlobDatabase::System().ExtensionsForType(contentType);
    if (extensions.empty()) {
        return {};
    }
    // The preferred extension is looked up under the normalized name, so "image/heic" is turned
    // into "image/heif" and then prefers ".heic" among the database's candidates.
    const std::string_view preferred = Lookup(kContentTypeTable, ToProgramContentType(contentType));
    const auto match = std::find_if(extensions.begin(), extensions.end(),
                                    [preferred](const std::string& ext) { return SameContentType(ext, preferred); });
    // When no candidate equals the built-in extension, the database's first extension is returned.
    return match != extensions.end() ? *match : extensions.front();
}

}  // namespace

// The single case-insensitive comparison used by every table lookup here, for types and extensions
// alike.
bool SameContentType(std::string_view a, std::string_view b) { return SameTextASCII(a, b); }

std::string ToProgramContentType(std::string_view contentType) {
    // Only exact alias rows are mapped, for example "image/x-webp" -> "image/webp"; any other
    // text, including an empty one, is returned as it is.
    const std::string_view mapped = Lookup(kAliasTable, contentType);
    return std::string(mapped.empty() ? contentType : mapped);
}

std::string ExtractFileExt(std::string_view path) {
    // The dot is searched only after the last '/', so "dir.v2/readme" has no extension, while
    // "a.tar.gz" gives ".gz" and ".bashrc" gives ".bashrc".
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string ExtToContentType(std::string_view ext) {
    std::string result;
    if (!ext.empty()) {
        // The database matches whole file names against globs, so the extension gets a one-letter
        // stem: ".png" is asked as "x.png".
        const std::string fromDatabase = TMimeGlobDatabase::System().TypeForFileName("x" + std::string(ext));
        result = fromDatabase.empty() ? std::string() : ToProgramContentType(fromDatabase);
    }
    // The built-in row replaces whatever the database said. ".jpg" therefore always yields
    // "image/jpg", and an extension that neither knows yields an empty string.
    const std::string_view builtIn = Lookup(kExtensionTable, ext);
    if (!builtIn.empty()) {
        result = builtIn;
    }
    WriteLog(nullptr, "ExtToContentType " + std::string(ext) + " = " + result);
    return result;
}

std::string ContentTypeToExt(std::string_view contentType) {
    // The database answer is tried first; the built-in table is used only when that answer is
    // empty or only blanks and control characters.
    std::string result = contentType.empty() ? std::string() : ExtensionFromDatabase(contentType);
    if (TrimText(result, kBlanksAndControls).empty() && !contentType.empty()) {
        // This fallback looks up the type as given, not its alias-normalized form.
        result = Lookup(kContentTypeTable, contentType);
    }
    // ".tiff" from either source, in any case, is returned as ".tif".
    if (SameContentType(result, ".tiff")) {
        result = ".tif";
    }
    WriteLog(nullptr, "ContentTypeToExt " + std::string(contentType) + " = " + result);
    return result;
}

bool StartsWithPackageSignature(const std::string& fileName) {
    std::string head;
    off_t size = 0;
    // The size test is strict, so a file of exactly the 16 signature bytes does not count; the
    // signature is compared byte for byte.
    return ReadHead(fileName, kPackageSignature.size(), head, size) &&
           size > static_cast<off_t>(kPackageSignature.size()) && head == kPackageSignature;
}

std::string ContentTypeOfSignature(std::string_view head) {
    struct TSignature {
        std::string_view Magic;
        std::string_view ContentType;
    };
    // The TIFF magics and kPackageSignature contain NUL bytes, so their lengths are given
    // explicitly rather than taken from the literal.
    static constexpr TSignature kSignatures[] = {
        {{"II*\0", 4}, "image/tiff"},    {{"MM\0*", 4}, "image/tiff"},
        {"\x89PNG\r\n\x1A\n", "image/png"}, {"\xFF\xD8\xFF", "image/jpeg"},
        {"GIF87a", "image/gif"},          {"GIF89a", "image/gif"},
        {"BM", "image/bmp"},              {"%PDF-", "application/pdf"},
        {"<?xml", "text/xml"},            {kPackageSignature, kContentTypeDataCrypt},
    };
    for (const TSignature& signature : kSignatures) {
        // The first entry whose magic is a prefix of head wins. A head shorter than a magic yields
        // a shorter substring and cannot match, so an empty head gives an empty type.
        if (head.substr(0, signature.Magic.size()) == signature.Magic) {
            return std::string(signature.ContentType);
        }
    }
    return {};
}

std::string ContentTypeOfURLName(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    std::string_view path = schemeEnd == std::string_view::npos ? url : url.substr(schemeEnd + 3);
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t pathStart = path.find('/');
    if (pathStart == std::string_view::npos) {
        return {};
    }
    const std::string_view name = path.substr(path.rfind('/') + 1);
    // A trailing '/' leaves an empty last segment and so no type; otherwise "b.pdf" gives ".pdf"
    // and then "application/pdf".
    return name.empty() ? std::string() : ExtToContentType(ExtractFileExt(name));
}

std::string DetectContentType(const std::string& fileName) {
    const std::string fromName = TMimeGlobDatabase::System().TypeForFileName(fileName);
    const std::string candidate = fromName.empty() ? std::string() : ToProgramContentType(fromName);
    // The package signature outranks the name, so an encrypted package is reported as such
    // whatever its extension.
    if (StartsWithPackageSignature(fileName)) {
        return std::string(kContentTypeDataCrypt);
    }
    if (!candidate.empty()) {
        return candidate;
    }
    const std::string ext = ExtractFileExt(fileName);
    // The database has already failed on the full name by this point, so in practice the built-in
    // extension table decides here.
    std::string result = ExtToContentType(ext);
    // The .DAT test (any case) runs only when the extension tables give nothing, and it also
    // requires one of the index-data magics.
    if (result.empty() && SameContentType(ext, ".DAT") && StartsWithIndexDataMagic(fileName)) {
        result = kContentTypeIndexData;
    }
    return result;
}

}  // namespace paxid
