#pragma once

#include <string>
#include <string_view>

namespace paxid {

// Text helpers that work on bytes and fold only the ASCII letters, so that
// names, keys, switches and types compare the same whatever the user's locale
// (a Turkish locale folds 'I' to a dotless 'i' in the C library's functions).

// c with A-Z turned into a-z.
constexpr char LowerASCII(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The text with A-Z turned into a-z and every other byte as it is.
std::string LowerASCII(std::string_view text);
// True when a and b are equal once A-Z are folded to a-z.
bool SameTextASCII(std::string_view a, std::string_view b);
// Orders a before b (negative), equal (0) or after (positive) without regard
// to ASCII case.
int CompareTextASCII(std::string_view a, std::string_view b);

// Blank characters of lines and values: space, tab, CR, LF.
inline constexpr std::string_view kBlanks = " \t\r\n";
// Every control character and the space (what a Windows program trims).
inline constexpr std::string_view kBlanksAndControls{
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a"
    "\x1b\x1c\x1d\x1e\x1f\x20\x00",
    33};
// text without the characters of blanks at its start and end.
std::string_view TrimText(std::string_view text, std::string_view blanks = kBlanks);

}  // namespace paxid
