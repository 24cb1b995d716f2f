/*
 * Maps a language file's help entry to an existing help file and returns its path, or an empty
 * string.
 */
#include "app/pHelp.h"

#include "app/pLang.h"
#include "foundation/pFileUtils.h"
#include "platform/programdir/ProgramDir.h"

#include <filesystem>

namespace paxid {

std::string FindHelpFile(const std::string& helpEntry) {
    // Language files written on Windows separate folders with backslashes.
    std::string entry = helpEntry;
    for (char& c : entry) {
        // Backslashes are turned into slashes first, so "docs\\x.chm" gives the file name "x.chm".
        c = c == '\\' ? '/' : c;
    }
    const std::string name = ExtractFileName(entry);
    if (name.empty() || name == "." || name == ".." || helpEntry == kUntranslated) {
        return {};
    }
    for (const std::string& folder : ProgramDataDirs()) {
        for (const std::string& candidate : {folder + name, folder + "help/" + name}) {
            // The error_code overload does not throw, so an unreadable path counts as missing. The
            // first hit wins: each folder is tried before its help subfolder.
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error)) {
                return candidate;
            }
        }
    }
    return {};
}

}  // namespace paxid
