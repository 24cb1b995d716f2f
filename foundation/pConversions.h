#pragma once

#include "platform/text/AsciiText.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace paxid {

// A rectangle in whatever coordinates its user states; Right and Bottom are exclusive.
struct TRect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

bool IsEmptyRect(const TRect& rect);
// "Left / Top / Right / Bottom" in decimal.
std::string RectToText(const TRect& rect);

// LowerASCII, SameTextASCII and TrimText (platform/text) are the one case
// folding and trimming of the program.

// Orders names as file managers list them: letters without regard to case
// (ASCII), runs of digits as numbers ("page2" before "page10", "a01" beside
// "a1"). Negative when a comes first, 0 only for identical texts.
int CompareNatural(std::string_view a, std::string_view b);

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUTF8(std::string_view text);
// Windows-1250 bytes as UTF-8; bytes without a character become '?'.
std::string Windows1250ToUTF8(std::string_view text);
// Bytes of a name or a line as the system shows them: unchanged when they are
// UTF-8, else read as Windows-1250 (the code page of files written on Windows).
std::string TextAsUTF8(std::string_view bytes);

// The Windows locale number of the user's locale (LC_ALL, else LC_CTYPE,
// else LANG) as decimal text; "1033" when it is unknown.
std::string UserLCIDText();
// The locale number of a POSIX locale name such as "sl_SI.UTF-8"; 1033 when unknown.
std::uint32_t LocaleNameToLCID(std::string_view localeName);

}  // namespace paxid
