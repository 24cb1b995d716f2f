#include "platform/imaging/ReplacingFile.h"

#include "platform/diagnostics/PlatformLog.h"

#include <sys/stat.h>
#include <unistd.h>

namespace paxid {

bool WriteReplacingFile(const std::string& fileName, const std::function<bool(std::FILE*)>& write,
                        const char* logName) {
    std::string temporary = fileName + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        PlatformLog(logName, "cannot create a file beside " + fileName);
        return false;
    }
    struct stat existing {};
    ::fchmod(descriptor, ::stat(fileName.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (file == nullptr) {
        ::close(descriptor);
        ::unlink(temporary.c_str());
        return false;
    }
    const bool written = write(file);
    if (std::fclose(file) != 0 || !written) {
        PlatformLog(logName, "cannot write " + fileName);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), fileName.c_str()) != 0) {
        PlatformLog(logName, "cannot replace " + fileName);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace paxid
