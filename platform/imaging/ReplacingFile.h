#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace paxid {

// A new file made beside fileName that takes its place only when complete:
// a reader never sees half a file, and a failed or dropped write leaves the
// old file as it was. The new file keeps the permissions of the one it
// replaces (rw-r--r-- for a new name). Failures are logged under logName.
class TReplacingFile {
public:
    TReplacingFile(std::string fileName, const char* logName);
    // Removes the new file unless it replaced the old one.
    ~TReplacingFile();
    TReplacingFile(const TReplacingFile&) = delete;
    TReplacingFile& operator=(const TReplacingFile&) = delete;

    // The new file to write; null when it could not be made.
    std::FILE* File() const { return FFile; }
    const std::string& TemporaryName() const { return FTemporary; }
    // Closes the new file; false when its data could not all be written.
    bool Close();
    // Closes the new file and renames it over fileName.
    bool Replace();
    // Closes the new file and leaves it where it is, for the caller to read
    // (and remove) later; its name is returned.
    std::string Keep();

private:
    std::string FFileName;
    const char* FLogName;
    std::string FTemporary;
    std::FILE* FFile = nullptr;
    bool FDone = false;
};

// Writes fileName through write, replacing the old file only on success.
bool WriteReplacingFile(const std::string& fileName, const std::function<bool(std::FILE*)>& write,
                        const char* logName);

}  // namespace paxid
