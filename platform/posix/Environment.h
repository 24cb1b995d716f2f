#pragma once

#include <string>
#include <string_view>

namespace paxid {

// The value of the environment variable name, or fallback when it is unset
// or empty (an empty value counts as unset everywhere in this program).
std::string EnvironmentValue(const char* name, std::string_view fallback = {});

}  // namespace paxid
