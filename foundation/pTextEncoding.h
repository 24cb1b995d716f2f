#pragma once

#include <string>
#include <string_view>

namespace paxid {

// Text files and language files of this system come as UTF-8 or, from older
// sources, as Windows-1250 (Central European) bytes.

// True when bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut-off sequence at the end).
bool IsWellFormedUtf8(std::string_view bytes);
// Windows-1250 bytes as UTF-8; the five bytes the code page leaves undefined
// become '?'.
std::string Windows1250ToUtf8(std::string_view bytes);
// bytes as they are when they are well-formed UTF-8, else read as Windows-1250.
std::string DecodeUtf8OrWindows1250(std::string_view bytes);

}  // namespace paxid
