#pragma once

#include <string>

namespace paxid {

// Where a collection list came from decides what it may name.
enum class TListOrigin {
    Local,    // a file the user opened: any source, commands too
    Cabinet,  // the list inside a cabinet: only the cabinet's own entries
    Remote,   // fetched from a server: only URLs of that kind
};

struct TListContext {
    TListOrigin Origin = TListOrigin::Local;
    std::string Base;  // the cabinet's folder, or the list's own URL
};

// True for the URLs a list may be fetched from and may name when it came
// from a server: http, https, ftp and ftps.
bool IsRemoteURL(const std::string& name);

// The source a list entry opens, or empty when a list of this origin may not
// name it (a command or a local file in a list from a server, anything
// outside the cabinet's folder in a cabinet's list). A server's list names
// other files relative to its own URL, so those come back resolved.
std::string AdmitListEntry(const TListContext& context, const std::string& entry);

}  // namespace paxid
