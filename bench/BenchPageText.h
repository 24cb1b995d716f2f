#pragma once

#include <string>

namespace paxid::bench {

// Seventy lines of pseudo-random words: the text of a typical typed page,
// the same in every run.
inline std::string PageText() {
    static const char* const kWords[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing",
                                         "elit", "sed", "do", "eiusmod", "tempor", "incididunt", "labore"};
    std::string text;
    unsigned state = 7;
    for (int line = 0; line < 70; ++line) {
        for (int word = 0; word < 14; ++word) {
            state = state * 1103515245u + 12345u;
            text += kWords[(state >> 16) % 14];
            text += word == 13 ? "\n" : " ";
        }
    }
    return text;
}

}  // namespace paxid::bench
