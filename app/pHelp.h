#pragma once

#include <string>

namespace paxid {

// The help file named by the language file's "Help" entry: only its bare
// file name counts, looked up in the program's data folders and their "help"
// subfolders, so a language file cannot point the help call at any other
// path. Empty when there is none.
std::string FindHelpFile(const std::string& helpEntry);

}  // namespace paxid
