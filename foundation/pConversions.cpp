/*
 * Text and number helpers. CompareNatural orders names with digit runs compared as numbers.
 * TextAsUTF8 keeps valid UTF-8, checked by IsValidUTF8, and otherwise converts the bytes from
 * Windows-1250 through iconv. LocaleNameToLCID reduces a POSIX locale name to language_TERRITORY
 * and then to language, searching kLocaleNumbers with FindLocale and falling back to kDefaultLCID.
 * UserLCIDText applies it to the first locale variable that is set.
 */
#include "foundation/pConversions.h"

#include "platform/posix/Environment.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iconv.h>

namespace paxid {

namespace {

struct TLocaleNumber {
    std::string_view Name;  // language, or language_TERRITORY
    std::uint32_t LCID;
};

// Languages alone map to their main territory's number.
constexpr std::array<TLocaleNumber, 64> kLocaleNumbers{{
    {"en_US", 1033}, {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129}, {"en_IE", 6153},
    {"en_ZA", 7177}, {"en", 1033},    {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"de", 1031},
    {"fr_FR", 1036}, {"fr_BE", 2060}, {"fr_CA", 3084}, {"fr_CH", 4108}, {"fr", 1036},    {"it_IT", 1040},
    {"it_CH", 2064}, {"it", 1040},    {"es_ES", 3082}, {"es_MX", 2058}, {"es", 3082},    {"pt_BR", 1046},
    {"pt_PT", 2070}, {"pt", 2070},    {"nl_NL", 1043}, {"nl_BE", 2067}, {"nl", 1043},    {"sl_SI", 1060},
    {"sl", 1060},    {"hr_HR", 1050}, {"hr", 1050},    {"sr_RS", 9242}, {"sr", 9242},    {"bs_BA", 5146},
    {"bs", 5146},    {"mk_MK", 1071}, {"mk", 1071},    {"cs_CZ", 1029}, {"cs", 1029},    {"sk_SK", 1051},
    {"sk", 1051},    {"pl_PL", 1045}, {"pl", 1045},    {"hu_HU", 1038}, {"hu", 1038},    {"ro_RO", 1048},
    {"ro", 1048},    {"bg_BG", 1026}, {"bg", 1026},    {"ru_RU", 1049}, {"ru", 1049},    {"uk_UA", 1058},
    {"uk", 1058},    {"da_DK", 1030}, {"sv_SE", 1053}, {"nb_NO", 1044}, {"fi_FI", 1035}, {"el_GR", 1032},
    {"tr_TR", 1055}, {"ja_JP", 1041}, {"zh_CN", 2052}, {"ko_KR", 1042},
}};

// Returned when neither the full name nor its language has a row, and when no locale variable is
// set.
constexpr std::uint32_t kDefaultLCID = 1033;

// Names are compared exactly and with case, so "sl_si" finds no row. Only languages given their
// own row, such as "de", serve as a fallback: "de_LU" finds "de", but "da_FO" finds nothing.
const TLocaleNumber* FindLocale(std::string_view name) {
    const auto found = std::find_if(kLocaleNumbers.begin(), kLocaleNumbers.end(),
                                    [name](const TLocaleNumber& entry) { return entry.Name == name; });
    return found == kLocaleNumbers.end() ? nullptr : &*found;
}

}  // namespace

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int CompareNatural(std::string_view a, std::string_view b) {
    // Ties between equal-looking names ("a1"/"a01", "X"/"x") are broken after the
    // whole scan, so the order is total and stable whatever the folder lists first.
    int tieBreak = 0;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const std::size_t startA = i;
            const std::size_t startB = j;
            // Leading zeros are skipped so that digit runs compare by value; they are compared as
            // text, so runs of any length cannot overflow.
            while (i < a.size() && a[i] == '0') {
                ++i;
            }
            while (j < b.size() && b[j] == '0') {
                ++j;
            }
            const std::size_t significantA = i;
            const std::size_t significantB = j;
            while (i < a.size() && IsDigit(a[i])) {
                ++i;
            }
            while (j < b.size() && IsDigit(b[j])) {
                ++j;
            }
            const std::string_view numberA = a.substr(significantA, i - significantA);
            const std::string_view numberB = b.substr(significantB, j - significantB);
            // A longer significant run is the larger number: "page2" against "page10" compares "2"
            // with "10", sizes 1 < 2, giving -1.
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size() ? -1 : 1;
            }
            if (const int order = numberA.compare(numberB); order != 0) {
                return order < 0 ? -1 : 1;
            }
            // Only the first difference in leading zeros is kept, and fewer zeros sort first: "a1"
            // against "a01" records -1, which is returned once both ends are reached.
            if (tieBreak == 0 && significantA - startA != significantB - startB) {
                tieBreak = significantA - startA < significantB - startB ? -1 : 1;
            }
            continue;
        }
        // Other characters are compared lowered and as unsigned bytes, so digits (below 'a') sort
        // before letters, and bytes of 0x80 and above sort after ASCII.
        const char lowerA = LowerASCII(a[i]);
        const char lowerB = LowerASCII(b[j]);
        if (lowerA != lowerB) {
            return static_cast<unsigned char>(lowerA) < static_cast<unsigned char>(lowerB) ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the shorter comes first: "page" against "page2"
    // gives -1.
    if (i < a.size() || j < b.size()) {
        return i < a.size() ? 1 : -1;
    }
    if (tieBreak != 0) {
        return tieBreak;
    }
    // This last resort makes only identical texts equal: "X" against "x" gives -1 because 'X' is
    // below 'x'.
    const int exact = a.compare(b);
    return exact < 0 ? -1 : (exact > 0 ? 1 : 0);
}

bool IsValidUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t code = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall through to the rejection below. This
        // covers stray continuation bytes and the leads that could only start overlong or
        // out-of-range forms.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
            code = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            code = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            code = lead & 0x07U;
        } else {
            return false;
        }
        // The lead needs extra more bytes after it: "\xE2\x82" at the end leaves 2 bytes where 3
        // are needed, and fails.
        if (text.size() - i <= extra) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80U) {
                return false;
            }
            code = (code << 6) | (next & 0x3FU);
        }
        // These bounds reject overlong forms (E0 80 80 decodes to 0, below 0x800), values above
        // U+10FFFF (F4 90 80 80) and surrogates (ED A0 80 gives 0xD800).
        const std::uint32_t lowest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string Windows1250ToUTF8(std::string_view text) {
    iconv_t converter = ::iconv_open("UTF-8", "CP1250");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter: ASCII kept, every other byte unknown.
        std::string ascii(text);
        // Without a converter every byte of 0x80 or above becomes '?', so the result is still
        // valid UTF-8.
        std::replace_if(ascii.begin(), ascii.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
        return ascii;
    }
    std::string result;
    // The input is copied because iconv advances a non-const pointer through it.
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char buffer[1024];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // Output produced before an error is appended first. E2BIG only means the buffer is full,
        // so the loop runs again with an empty buffer.
        const std::size_t done = ::iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        // On an invalid or incomplete sequence, one byte is replaced by '?' and skipped so that
        // the conversion can continue.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            result += '?';
            ++in;
            --inLeft;
        }
    }
    ::iconv_close(converter);
    return result;
}

std::string TextAsUTF8(std::string_view bytes) {
    // Pure ASCII is valid UTF-8 and is returned unchanged; a lone byte such as "\xE8" is not, and
    // the whole text is then read as Windows-1250.
    return IsValidUTF8(bytes) ? std::string(bytes) : Windows1250ToUTF8(bytes);
}

// Only the all-zero rectangle counts; one with zero width placed elsewhere, such as 5,5,5,5, does
// not.
bool IsEmptyRect(const TRect& rect) {
    return rect.Left == 0 && rect.Top == 0 && rect.Right == 0 && rect.Bottom == 0;
}

std::string RectToText(const TRect& rect) {
    return std::to_string(rect.Left) + " / " + std::to_string(rect.Top) + " / " + std::to_string(rect.Right) +
           " / " + std::to_string(rect.Bottom);
}

std::uint32_t LocaleNameToLCID(std::string_view localeName) {
    // "sl_SI.UTF-8@euro" -> "sl_SI"
    const std::string_view name = localeName.substr(0, localeName.find_first_of(".@"));
    if (const TLocaleNumber* exact = FindLocale(name)) {
        return exact->LCID;
    }
    // Only the language part is tried next: "sl_XX" finds "sl", and a name without '_' is simply
    // searched again as it is.
    if (const TLocaleNumber* language = FindLocale(name.substr(0, name.find('_')))) {
        return language->LCID;
    }
    return kDefaultLCID;
}

std::string UserLCIDText() {
    // The first non-empty variable decides even when its value is unknown, so LC_ALL="C" gives
    // "1033" even if LANG names a known locale.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        if (const std::string value = EnvironmentValue(variable); !value.empty()) {
            return std::to_string(LocaleNameToLCID(value));
        }
    }
    return std::to_string(kDefaultLCID);
}

}  // namespace paxid
