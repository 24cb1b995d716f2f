/*
 * Reads one environment variable, giving the fallback whenever it is unset or empty.
 */
#include "platform/posix/Environment.h"

#include <cstdlib>

namespace paxid {

std::string EnvironmentValue(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

}  // namespace paxid
