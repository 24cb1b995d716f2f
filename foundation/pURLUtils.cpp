#include "foundation/pURLUtils.h"

#include "foundation/pConversions.h"

#include <algorithm>

namespace paxid {

namespace {

constexpr std::string_view kSchemeEnd = "://";

// Where the authority that begins at start ends: at the first "/", "?" or "#"
// after it (RFC 3986), else at the end of url. An "@" beyond it belongs to the
// path or query and never to the user information.
std::size_t AuthorityEnd(std::string_view url, std::size_t start) {
    const std::size_t end = url.find_first_of("/?#", start);
    return end == std::string_view::npos ? url.size() : end;
}

// True when text could only be host[:port] with a port of digits.
bool IsHostAndPort(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || text.find(']', colon) != std::string_view::npos) {
        return true;
    }
    const std::string_view port = text.substr(colon + 1);
    return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string NormalizeURL(std::string_view url) {
    const std::size_t schemeEnd = url.find(kSchemeEnd);
    if (schemeEnd == std::string_view::npos) {
        return {};
    }
    const std::size_t hostStart = schemeEnd + kSchemeEnd.size();
    const std::size_t pathStart = url.find('/', hostStart);
    std::string result = LowerASCII(url.substr(0, schemeEnd)) + std::string(kSchemeEnd);
    if (pathStart == std::string_view::npos) {
        return result + std::string(url.substr(hostStart));
    }
    return result + LowerASCII(url.substr(hostStart, pathStart - hostStart)) + std::string(url.substr(pathStart));
}

std::string URLUserInfo(std::string_view url) {
    const std::size_t schemeEnd = url.find(kSchemeEnd);
    if (schemeEnd == std::string_view::npos) {
        return {};
    }
    const std::size_t start = schemeEnd + kSchemeEnd.size();
    const std::string_view authority = url.substr(start, AuthorityEnd(url, start) - start);
    const std::size_t at = authority.find('@');
    return at == std::string_view::npos ? std::string() : std::string(authority.substr(0, at + 1));
}

std::string URLUserName(std::string_view url) {
    const std::string info = URLUserInfo(url);
    const std::size_t colon = info.find(':');
    if (colon != std::string::npos) {
        return info.substr(0, colon);
    }
    return info.empty() ? info : info.substr(0, info.size() - 1);
}

std::string URLPassword(std::string_view url) {
    const std::string info = URLUserInfo(url);
    const std::size_t colon = info.find(':');
    if (colon == std::string::npos || info.empty()) {
        return {};
    }
    return info.substr(colon + 1, info.size() - 1 - (colon + 1));
}

std::string StripURLCredentials(std::string_view url) {
    const std::string info = URLUserInfo(url);
    if (info.empty()) {
        return std::string(url);
    }
    const std::size_t start = url.find(kSchemeEnd) + kSchemeEnd.size();
    return std::string(url.substr(0, start)) + std::string(url.substr(start + info.size()));
}

void RedactURLCredentials(std::string& text) {
    for (std::size_t schemeEnd = text.find(kSchemeEnd); schemeEnd != std::string::npos;
         schemeEnd = text.find(kSchemeEnd, schemeEnd + kSchemeEnd.size())) {
        const std::size_t start = schemeEnd + kSchemeEnd.size();
        const std::size_t tokenEnd = std::min(text.find_first_of(" \t\r\n\"'<>", start), text.size());
        const std::string_view token(text.data() + start, tokenEnd - start);
        const std::string_view authority = token.substr(0, AuthorityEnd(token, 0));
        std::size_t infoEnd = authority.rfind('@');
        if (infoEnd == std::string_view::npos) {
            // An "@" after the authority is part of the path ("host:8080/a@b")
            // unless the authority cannot be a host and port: then a password
            // holds a "/" ("user:pa/ss@host") and is hidden all the same.
            const std::size_t at = token.find('@');
            if (at == std::string_view::npos || IsHostAndPort(authority)) {
                continue;
            }
            infoEnd = at;
        }
        // The last "@" of the authority: a password written with a bare "@"
        // is hidden whole.
        text.erase(start, infoEnd + 1);
    }
}

}  // namespace paxid
