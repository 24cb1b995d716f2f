#include "foundation/pFileUtils.h"

#include "foundation/pVersion.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/programdir/ProgramDir.h"
#include "platform/random/RandomSource.h"
#include "platform/tempdir/PrivateTempDir.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace paxid {

namespace {

constexpr std::uint32_t kTempNumberBound = 1000000;

// How long a listing of the temporary folder stands for its contents: within
// it, names of other processes are seen only through the exclusive creation.
constexpr std::chrono::seconds kListingLifetime{1};

// The numbers of temporary names: those this process handed out, with any
// extension, and those found in the folder, which is listed at most once per
// kListingLifetime instead of once per candidate (a cabinet of n pages used
// to read the whole folder n times). Safe from any thread.
class TTempNumbers {
public:
    static TTempNumbers& Instance() {
        static TTempNumbers numbers;
        return numbers;
    }

    // True when stem was free and is now this caller's: no name of this
    // process and no file of the folder uses its number, and fileName could
    // be created exclusively (it is removed again: its user creates it).
    bool Claim(const std::string& folder, const std::string& stem, const std::string& fileName) {
        const std::lock_guard lock(FMutex);
        const auto now = std::chrono::steady_clock::now();
        if (folder != FFolder || now - FListedAt > kListingLifetime) {
            List(folder);
            FListedAt = now;
        }
        if (FClaimed.count(folder + stem) > 0 || FListed.count(stem) > 0) {
            return false;
        }
        const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(fileName.c_str());
        } else if (errno == EEXIST) {
            FListed.insert(stem);
            return false;
        }
        // Any other error: the folder takes no file; its user will find out.
        FClaimed.insert(folder + stem);
        return true;
    }

private:
    void List(const std::string& folder) {
        FFolder = folder;
        FListed.clear();
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
        while (dir) {
            const dirent* entry = ::readdir(dir.get());
            if (entry == nullptr) {
                break;
            }
            const std::string_view name = entry->d_name;
            if (name.rfind("pxdtmp", 0) == 0) {
                FListed.emplace(name.substr(0, name.find('.')));
            }
        }
    }

    std::mutex FMutex;
    std::string FFolder;
    std::chrono::steady_clock::time_point FListedAt;
    std::set<std::string, std::less<>> FListed;   // base names found in FFolder
    std::set<std::string, std::less<>> FClaimed;  // folder + base name handed out
};

}  // namespace

std::string GetTempDir() { return PrivateTempDir(); }

std::string GetSystemDir() {
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu/", "/usr/lib/aarch64-linux-gnu/", "/usr/lib64/"}) {
        struct stat info {};
        if (::stat(folder, &info) == 0 && S_ISDIR(info.st_mode)) {
            return folder;
        }
    }
    return "/usr/lib/";
}

std::string MakeTempFileName(std::string_view ext) {
    return MakeTempFileName(ext, [] { return TRandomSource::Below(kTempNumberBound); });
}

std::string MakeTempFileName(std::string_view ext, const std::function<std::uint32_t()>& drawNumber) {
    const std::string folder = GetTempDir();
    const std::string extension = ext.empty() ? std::string(".tmp") : std::string(ext);
    for (;;) {
        const std::string stem = "pxdtmp" + std::to_string(drawNumber());
        std::string fileName = folder + stem + extension;
        if (TTempNumbers::Instance().Claim(folder, stem, fileName)) {
            return fileName;
        }
    }
}

std::int64_t FileSizeOf(const std::string& fileName) {
    struct stat info {};
    if (fileName.empty() || ::stat(fileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_size);
}

bool CanOpenForRead(const std::string& fileName) {
    const TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    return file.IsOpen() && ::fstat(file.Get(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string ResolveShellPath(const std::string& name) {
    if (name.empty()) {
        return {};
    }
    const std::unique_ptr<char, void (*)(void*)> resolved(::realpath(name.c_str(), nullptr), std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFilePath(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

TFileVersionInfo ReadFileVersionInfo(const std::string& fileName) {
    const std::string program = ResolveShellPath(ProgramExecutablePath());
    if (program.empty() || ResolveShellPath(fileName) != program) {
        return {};
    }
    return TFileVersionInfo{version::kCompanyName,      version::kFileDescription, version::kFileVersion,
                            version::kInternalName,     version::kLegalCopyright,  version::kLegalTrademarks,
                            version::kOriginalFileName, version::kProductName,     version::kProductVersion,
                            version::kComments};
}

TProgramVersionInfo GetProgramVersionInfo() {
    TProgramVersionInfo info;
    info.ModuleFilename = ProgramExecutablePath();
    info.VerStr = ReadFileVersionInfo(info.ModuleFilename).FileVersion;
    const std::size_t dot = info.VerStr.find_last_of('.');
    const std::string_view tail =
        dot == std::string::npos ? std::string_view(info.VerStr) : std::string_view(info.VerStr).substr(dot + 1);
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(tail.data(), tail.data() + tail.size(), number);
    info.BuildNum = (error == std::errc() && end == tail.data() + tail.size() && !tail.empty()) ? number : 0;
    return info;
}

}  // namespace paxid
