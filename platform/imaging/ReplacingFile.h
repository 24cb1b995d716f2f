#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace paxid {

// Writes a new file beside fileName through write and renames it over
// fileName: a reader never sees half a file, and a failed write leaves the
// old file as it was. The new file keeps the permissions of the one it
// replaces (rw-r--r-- for a new name). False, logged under logName, when
// the file cannot be made, write fails or the rename does.
bool WriteReplacingFile(const std::string& fileName, const std::function<bool(std::FILE*)>& write,
                        const char* logName);

}  // namespace paxid
