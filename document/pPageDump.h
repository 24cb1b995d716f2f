#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace paxid {

class TPageRoot;

// The diagnostic dump of the page tree and the content list, one text line
// per entry. Logs "DebugList" for senderClassName first. Safe while a loader
// runs: the tree is copied under the page root's tree lock (the loader waits
// only for the copy) and formatted afterwards.
std::vector<std::string> DebugList(TPageRoot& root, std::string_view senderClassName);

}  // namespace paxid
