/*
 * Turns command-line words into settings and commands. FlagOfCommandWord finds the enable flag of
 * a feature word inside a caller's TUIFlags. ParseCommand splits a word that starts with '/' or
 * '-' into a kind and an optional argument.
 */
#include "app/pCommands.h"

#include "foundation/pConversions.h"

namespace paxid {

namespace {

// The text after the first count characters; empty when it is shorter.
std::string_view After(std::string_view text, std::size_t count) {
    return text.size() > count ? text.substr(count) : std::string_view();
}

}  // namespace

// Returns a pointer into the caller's flags, valid only while that TUIFlags lives. A word not in
// the table, such as "zoom", gives null.
bool* FlagOfCommandWord(TUIFlags& flags, std::string_view word) {
    const struct {
        std::string_view Word;
        bool TUIFlags::*Flag;
    } table[] = {
        {"open", &TUIFlags::FUIOpenEnabled},
        {"save", &TUIFlags::FUISaveEnabled},
        {"print", &TUIFlags::FUIPrintEnabled},
        {"email", &TUIFlags::FUIEMailEnabled},
        {"clipboard", &TUIFlags::FUIClipboardEnabled},
        {"navigation", &TUIFlags::FUINavigationEnabled},
        {"view", &TUIFlags::FUIViewEnabled},
        {"imgproc", &TUIFlags::FUIImgProcEnabled},
        {"ocr", &TUIFlags::FUIOCREnabled},
    };
    for (const auto& row : table) {
        if (SameTextASCII(row.Word, word)) {
            // The pointer-to-member picks the field in this particular flags object.
            return &(flags.*row.Flag);
        }
    }
    return nullptr;
}

TCommand ParseCommand(std::string_view text) {
    TCommand command;
    // Empty text, or text without a leading '/' or '-', is Invalid and keeps the whole text as its
    // argument.
    if (text.empty() || (text.front() != '/' && text.front() != '-')) {
        command.Kind = TCommand::TKind::Invalid;
        command.Argument = std::string(text);
        return command;
    }
    const std::string_view c = text.substr(1);
    if (SameTextASCII(c, "beep")) {
        command.Kind = TCommand::TKind::Beep;
    } else if (c.starts_with("msg") && c.find('"') == 3) {
        std::string message(c.substr(3));
        for (char& character : message) {
            if (character == '"' || character == '_') {
                character = ' ';
            }
        }
        command.Kind = TCommand::TKind::Message;
        command.Argument = std::string(TrimText(message));
    } else if (c.starts_with("lock")) {
        command.Kind = TCommand::TKind::Lock;
        // Skips "lock" and one separator character: "lock:abc" gives "abc", and a bare "lock"
        // gives an empty argument.
        command.Argument = std::string(After(c, 5));
    } else if (c.starts_with("unlock")) {
        command.Kind = TCommand::TKind::Unlock;
        // Skips "unlock" and one separator character, the same way as for lock.
        command.Argument = std::string(After(c, 7));
    } else if (c.starts_with("next")) {
        command.Kind = TCommand::TKind::Next;
    } else if (c.starts_with("prev")) {
        command.Kind = TCommand::TKind::Prev;
    } else {
        command.Kind = TCommand::TKind::Unknown;
        // Unknown keeps the word without its leading sign.
        command.Argument = std::string(c);
    }
    return command;
}

}  // namespace paxid
