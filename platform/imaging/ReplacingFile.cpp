/*
 * Writes a file through a temporary made by mkstemp beside the target, which Replace renames over
 * the target and Keep leaves in place for the caller. The destructor closes the temporary and
 * removes it unless one of those two succeeded. A null FFile means nothing is open, and an empty
 * FTemporary means nothing was created.
 */
#include "platform/imaging/ReplacingFile.h"

#include "platform/diagnostics/PlatformLog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace paxid {

TReplacingFile::TReplacingFile(std::string fileName, const char* logName)
    : FFileName(std::move(fileName)), FLogName(logName), FTemporary(FFileName + ".XXXXXX") {
    // mkstemp rewrites the trailing XXXXXX in place, so FTemporary names the created file. Being
    // in the same directory keeps the later rename on one filesystem.
    const int descriptor = ::mkstemp(FTemporary.data());
    if (descriptor < 0) {
        PlatformLog(FLogName, "cannot create a file beside " + FFileName);
        FTemporary.clear();
        return;
    }
    struct stat existing {};
    ::fchmod(descriptor, ::stat(FFileName.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    FFile = ::fdopen(descriptor, "wb");
    if (FFile == nullptr) {
        ::close(descriptor);
        ::unlink(FTemporary.c_str());
        FTemporary.clear();
    }
}

TReplacingFile::~TReplacingFile() {
    Close();
    // FTemporary is emptied when creation failed, so nothing is unlinked then.
    if (!FDone && !FTemporary.empty()) {
        ::unlink(FTemporary.c_str());
    }
}

bool TReplacingFile::Close() {
    if (FFile == nullptr) {
        return false;
    }
    const bool closed = std::fclose(FFile) == 0;
    FFile = nullptr;
    if (!closed) {
        PlatformLog(FLogName, "cannot write " + FFileName);
    }
    return closed;
}

bool TReplacingFile::Replace() {
    // After one Close FFile is null, so a second Replace or a Replace after Keep returns false.
    if (FFile == nullptr || !Close()) {
        return false;
    }
    // rename swaps the file in a single step, so the target is always either the old or the new
    // file.
    if (::rename(FTemporary.c_str(), FFileName.c_str()) != 0) {
        PlatformLog(FLogName, "cannot replace " + FFileName);
        return false;
    }
    FDone = true;
    return true;
}

std::string TReplacingFile::Keep() {
    if (FFile == nullptr || !Close()) {
        return {};
    }
    FDone = true;
    // The caller now owns the temporary: FDone stops the destructor removing it.
    return FTemporary;
}

bool WriteReplacingFile(const std::string& fileName, const std::function<bool(std::FILE*)>& write,
                        const char* logName) {
    TReplacingFile file(fileName, logName);
    if (file.File() == nullptr) {
        return false;
    }
    // On this return the destructor removes the temporary and the old file stays.
    if (!write(file.File())) {
        PlatformLog(logName, "cannot write " + fileName);
        return false;
    }
    return file.Replace();
}

}  // namespace paxid
