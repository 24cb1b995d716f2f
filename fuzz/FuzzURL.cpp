// The URL helpers and the redaction of log lines: a password given in a URL
// never survives redaction.
#include "foundation/pURLUtils.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    paxid::NormalizeURL(url);
    paxid::URLUserName(url);
    const std::string password = paxid::URLPassword(url);
    paxid::StripURLCredentials(url);
    // A plain "scheme://user:password@host/path" line loses its password.
    const std::string line = "Location=http://user:" + password + "@host/doc";
    std::string redacted = line;
    paxid::RedactURLCredentials(redacted);
    if (password.find_first_of("/ \t\r\n\"'<>@") == std::string::npos && password.size() > 3 &&
        redacted.find(":" + password + "@") != std::string::npos) {
        __builtin_trap();
    }
    std::string text = url;
    paxid::RedactURLCredentials(text);
    return 0;
}
