/*
 * Folds only ASCII letters byte by byte, for case-blind comparison and ordering, and trims chosen
 * characters from both ends of a view.
 */
#include "platform/text/AsciiText.h"

namespace paxid {

std::string LowerASCII(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = LowerASCII(c);
    }
    return lower;
}

bool SameTextASCII(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareTextASCII(a, b) == 0; }

int CompareTextASCII(std::string_view a, std::string_view b) {
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < common; ++i) {
        // Comparing as unsigned bytes puts bytes above 0x7F after every ASCII letter, e.g. 0xE9
        // after 'z'.
        const auto x = static_cast<unsigned char>(LowerASCII(a[i]));
        const auto y = static_cast<unsigned char>(LowerASCII(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // A common prefix puts the shorter text first: "ab" before "Abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string_view TrimText(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    // Empty text, or text made only of blanks, gives an empty view.
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace paxid
