/*
 * Decides which entries of a collection list may be opened, by the list's origin: a local list
 * keeps every entry, a cabinet's list keeps only entries whose path stays inside the cabinet's
 * folder, and a server's list keeps only http, https, ftp and ftps URLs. Relative entries of a
 * server's list are first resolved against the list's own URL through libcurl's URL API.
 * AdmitListEntry refuses empty entries and dispatches by origin to the helpers above it.
 */
#include "document/pListEntries.h"

#include "platform/net/CurlLibrary.h"
#include "platform/text/AsciiText.h"

#include <algorithm>
#include <filesystem>
#include <memory>

namespace paxid {

namespace {

constexpr const char* kRemoteSchemes[] = {"http", "https", "ftp", "ftps"};

struct TUrlFree {
    void operator()(CURLU* url) const { Curl().url_cleanup(url); }
};
struct TCurlTextFree {
    void operator()(char* text) const { Curl().free(text); }
};

std::string SchemeOf(const std::string& name) {
    const std::size_t end = name.find("://");
    return end == std::string::npos ? std::string() : LowerASCII(name.substr(0, end));
}

// The reference resolved against base as a browser does (RFC 3986), or empty.
std::string ResolveAgainstURL(const std::string& base, const std::string& reference) {
    const std::unique_ptr<CURLU, TUrlFree> url(Curl().url());
    if (!url || Curl().url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
        Curl().url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
        return {};
    }
    char* text = nullptr;
    if (Curl().url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
        return {};
    }
    const std::unique_ptr<char, TCurlTextFree> owned(text);
    return std::string(text);
}

// True when name, taken relative to folder unless it is absolute, stays inside it.
bool StaysInside(const std::string& folder, std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::filesystem::path root = std::filesystem::path(folder).lexically_normal();
    const std::filesystem::path target = (root / name).lexically_normal();
    const std::filesystem::path relative = target.lexically_relative(root);
    // The folder itself (".") and anything reached by climbing out ("..") are refused; an absolute
    // name replaces root in the join, so it passes only when it lies under the folder.
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

std::string AdmitRemote(const std::string& listURL, const std::string& entry) {
    if (entry.front() == '-') {
        return {};  // a command
    }
    const std::string scheme = SchemeOf(entry);
    const std::string resolved = scheme.empty() ? ResolveAgainstURL(listURL, entry) : entry;
    return IsRemoteURL(resolved) ? resolved : std::string();
}

std::string AdmitFromCabinet(const std::string& folder, const std::string& entry) {
    if (entry.front() == '-' || entry.find("://") != std::string::npos) {
        return {};
    }
    // A page selector ("name;3") is checked with and without it: either way
    // the file must be the cabinet's.
    const std::size_t selector = entry.find(';');
    const bool inside = StaysInside(folder, entry) &&
                        (selector == std::string::npos || StaysInside(folder, entry.substr(0, selector)));
    return inside ? entry : std::string();
}

}  // namespace

bool IsRemoteURL(const std::string& name) {
    const std::string scheme = SchemeOf(name);
    return std::any_of(std::begin(kRemoteSchemes), std::end(kRemoteSchemes),
                       [&scheme](const char* remote) { return scheme == remote; });
}

std::string AdmitListEntry(const TListContext& context, const std::string& entry) {
    if (entry.empty()) {
        return {};
    }
    switch (context.Origin) {
        case TListOrigin::Local:
            return entry;
        case TListOrigin::Cabinet:
            return AdmitFromCabinet(context.Base, entry);
        case TListOrigin::Remote:
            return AdmitRemote(context.Base, entry);
    }
    return {};
}

}  // namespace paxid
