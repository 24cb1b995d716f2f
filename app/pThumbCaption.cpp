/*
 * Produces the texts shown for pages: thumbnail captions, error labels, and the view each download
 * type opens in. ThumbCaption joins a position line from FormatPosition with a name line and an
 * error line picked by level, using CRLF between lines. CaptionSourceName reduces a page URL to a
 * credential-free URL that has a host, or to a bare file name. ErrorLabelText pairs a translated
 * error text with the code in hex.
 */
#include "app/pThumbCaption.h"

#include "app/pLang.h"
#include "document/pPageObj.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pURLUtils.h"

#include <cstdio>

namespace paxid {

// Any type not listed here opens in the Program view.
TPageView ViewForType(TDLType type) {
    switch (type) {
        case dltFileOLE:
        case dltFileWeb:
        case dltFileXml:
            return TPageView::Web;
        case dltFileText:
        case dltIndexDat:
            return TPageView::Text;
        case dltImage:
            return TPageView::Image;
        default:
            return TPageView::Program;
    }
}

// The code is shown as eight uppercase hex digits: code 5 with a translatable text gives "text
// (00000005)". Without a usable translation the label is "Error: (00000005)"; code 0 gives an
// empty label.
std::string ErrorLabelText(const TPageObj& page, const TLang& lang) {
    if (page.ErrorCode == 0) {
        return {};
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(page.ErrorCode));
    const std::string text = lang.Translate(page.ErrorText);
    if (!text.empty() && text != kUntranslated) {
        return text + " (" + hex + ")";
    }
    return std::string("Error: (") + hex + ")";
}

// Only the first two "%d" are replaced and "%%" becomes "%": "%d of %d" with 3 and 10 gives "3 of
// 10", and a third "%d" stays as typed.
std::string FormatPosition(std::string_view format, int first, int second) {
    std::string result;
    int used = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            result += '%';
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && used < 2) {
            result += std::to_string(used == 0 ? first : second);
            ++used;
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

std::string CaptionSourceName(std::string_view urlName) {
    std::string url;
    for (const char c : urlName) {
        // In a URL, a backslash becomes "%5C" so that it is not later taken as a path separator.
        url += c == '\\' && urlName.find("://") != std::string_view::npos ? std::string("%5C") : std::string(1, c);
    }
    const std::size_t scheme = url.find("://");
    if (scheme != std::string::npos && scheme > 0) {
        const std::string stripped = StripURLCredentials(url);
        const std::size_t hostStart = stripped.find("://") + 3;
        const std::size_t hostEnd = stripped.find('/', hostStart);
        const std::string host = stripped.substr(hostStart, hostEnd == std::string::npos ? std::string::npos
                                                                                          : hostEnd - hostStart);
        if (!host.empty()) {
            return stripped;
        }
        url = stripped.substr(hostStart);
    }
    std::string path = url.substr(0, url.find_first_of("?#"));
    // With no "://", both slash kinds separate folders, as in a local Windows path.
    const std::size_t slash = path.find_last_of(scheme != std::string::npos ? "/" : "/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ThumbCaption(const TPageObj& page, int index, int count, int level, std::string_view format) {
    const std::string_view positionFormat =
        format.empty() || format == kUntranslated ? kDefaultThumbCaptionFormat : format;
    // index is zero-based, so the first page shows as 1.
    const std::string position = FormatPosition(positionFormat, index + 1, count);
    std::string name;
    std::string error;
    if (SameTextASCII(page.URLName, page.FileName)) {
        name = ExtractFileName(page.FileName);
    } else {
        name = CaptionSourceName(page.URLName);
        // The error line is only set when the URL differs from the local file name, ignoring case,
        // and the code is positive.
        if (page.ErrorCode > 0) {
            error = "Error: " + std::to_string(page.ErrorCode);
        }
    }
    std::string caption;
    switch (level) {
        case 1:
            caption = position + "\r\n" + error;
            break;
        case 2:
            caption = position + "\r\n" + ExtractFileName(page.FileName) + "\r\n" + error;
            break;
        case 3:
            caption = position + "\r\n" + name + "\r\n" + error;
            break;
        default:
            caption = position;
            break;
    }
    // Removes one trailing CRLF left by an empty error line: level 1 without an error gives
    // "pos\r\n", which becomes "pos".
    if (caption.size() > 2 && caption.ends_with("\r\n")) {
        caption.resize(caption.size() - 2);
    }
    return caption;
}

}  // namespace paxid
