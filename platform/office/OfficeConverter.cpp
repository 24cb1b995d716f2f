/*
 * Converts office documents to PDF by running LibreOffice headless as a child process, and also
 * opens files with the desktop's application through xdg-open. Convert checks a cache keyed by
 * path, size and modification time. It then takes the run lock, so only one soffice runs per
 * converter, and checks the cache again before calling Run. Run works in private folders under the
 * work folder: it copies the document, picks a profile, spawns TOfficeProcess and polls it until
 * it ends, is cancelled or times out. It then classifies the exit, keeps the PDF and caches it
 * unless ClearCache ran meanwhile. TOfficeJob runs Convert on its own thread with a cancel flag.
 */
#include "platform/office/OfficeConverter.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/posix/Environment.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/tempdir/PrivateTempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

// The process environment, handed unchanged to every spawned child.
extern char** environ;

namespace paxid {

namespace {

constexpr const char* kLogName = "TOfficeConverter";
// The poll period for waiting on the run lock and on a running soffice. It bounds how late a
// cancel is noticed to about 20 ms.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// Numbers the converters of this process, so two converters never share a run folder even though
// both carry the same pid.
std::atomic<unsigned> gConverterCount{0};

// True only for a regular file this process may execute. stat follows links, so a link to such a
// file counts.
bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Walks PATH the way a shell does, treating an empty entry as the current folder. For example,
// "/usr/bin::/bin" tries "/usr/bin/name", "./name" and "/bin/name". The loop runs while start <=
// size so that a trailing ':' still yields a final empty entry: "/bin:" tries "/bin" and then ".".
std::string FindOnPath(const std::string& name) {
    const std::string path = EnvironmentValue("PATH", "/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        std::string folder = path.substr(start, end - start);
        if (folder.empty()) {
            folder = ".";
        }
        const std::string candidate = folder + "/" + name;
        if (IsExecutableFile(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// PAXID_SOFFICE wins when set and non-empty. Otherwise soffice is looked for before libreoffice on
// PATH. An empty result means LibreOffice counts as not installed.
std::string FindOfficeProgram() {
    const char* chosen = std::getenv("PAXID_SOFFICE");
    if (chosen != nullptr && *chosen != '\0') {
        // An explicit choice is never second-guessed: a wrong one means "not installed".
        return IsExecutableFile(chosen) ? std::string(chosen) : std::string();
    }
    for (const char* name : {"soffice", "libreoffice"}) {
        std::string found = FindOnPath(name);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

// Creates the folder with mode 0700. An existing path is accepted only if lstat shows a real
// directory, not a link, owned by the effective user. Any other mkdir error gives false.
bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    struct stat info {};
    return errno == EEXIST && ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

// A failure is only logged; callers go on regardless.
void RemoveTree(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);  // never follows links
    if (error) {
        PlatformLog(kLogName, "cannot remove " + path + ": " + error.message());
    }
}

// A file: URL of an absolute path, for LibreOffice's -env:UserInstallation.
std::string FileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// Path, size and modification time: a file changed since its conversion is converted again.
std::string SourceKey(const std::string& fileName) {
    // realpath resolves links and relative names, so two names of one file share a key. For
    // example, a 5-byte file gives "<resolved path>\n5\n<seconds>.<nanoseconds>". Any failure, or
    // a path that is not a regular file, gives an empty key, which Convert reports as unreadable.
    char resolved[PATH_MAX];
    if (::realpath(fileName.c_str(), resolved) == nullptr) {
        return {};
    }
    struct stat info {};
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    return std::string(resolved) + '\n' + std::to_string(info.st_size) + '\n' +
           std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
}

// The extension of fileName in lower case with its dot; LibreOffice picks its
// import filter partly by it.
std::string LowerExtension(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    // The result is empty when there is no dot, when the last dot lies in a folder name, or when
    // the part from the dot on is longer than 16 characters. For example, "/x/Report.DOCX" gives
    // ".docx", while "/a.b/file" and "/x/a.tar-gz" give nothing because '-' is neither a letter
    // nor a digit.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || fileName.size() - dot > 16) {
        return {};
    }
    std::string extension = fileName.substr(dot);
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') {
            return {};
        }
    }
    return extension;
}

// The target is opened with O_EXCL and O_NOFOLLOW, so it must not exist yet and is never written
// through a link. Reads interrupted by EINTR are retried. A partly written copy stays in the job
// folder, which Run removes.
bool CopyFile(const std::string& from, const std::string& to, std::string& error) {
    TFileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.IsOpen()) {
        error = std::string("cannot read the document: ") + std::strerror(errno);
        return false;
    }
    TFileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen()) {
        error = std::string("cannot write a copy of the document: ") + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = std::string("cannot read the document: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (!WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(got))) {
            error = "cannot write a copy of the document";
            return false;
        }
    }
}

// The file name of path without folder and extension; "document" when that leaves nothing.
std::string StemOf(const std::string& path) {
    // "/x/Report.final.docx" gives "Report.final". "/x/.bashrc" keeps ".bashrc" because a dot at
    // position 0 is not treated as an extension. "/x/" gives "document".
    std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        name.erase(dot);
    }
    return name.empty() || name == "." || name == ".." ? std::string("document") : name;
}

// A converted file and the folder that holds only it.
void RemoveConverted(const std::string& pdf) {
    ::unlink(pdf.c_str());
    ::rmdir(pdf.substr(0, pdf.rfind('/')).c_str());
}

// True only when the first five bytes read are "%PDF-". An unreadable or shorter file gives false.
bool LooksLikePdf(const std::string& path) {
    TFileDescriptor in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char bytes[5] = {};
    return in.IsOpen() && ::read(in.Get(), bytes, 5) == 5 && std::memcmp(bytes, "%PDF-", 5) == 0;
}

// The last line of soffice's output that says what went wrong.
std::string ErrorLine(const std::string& logFile) {
    // Reads the log with a limit of 1 << 20 bytes and keeps the last line containing "Error" or
    // "error". An unreadable log, or one with no such line, gives an empty string.
    std::string text;
    if (!ReadWholeFile(logFile, 1 << 20, text)) {
        return {};
    }
    std::string found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        if (line.find("Error") != std::string::npos || line.find("error") != std::string::npos) {
            found = line;
        }
        start = end + 1;
    }
    return found;
}

// A spawned soffice and its process group (the script, oosplash and
// soffice.bin): every member is killed before the leader is reaped, so its
// group id cannot have been given to anybody else.
class TOfficeProcess {
public:
    // The argv pointers point into arguments, which is taken by value, so they stay valid through
    // posix_spawn. posix_spawn does no PATH search, so arguments[0] must be a path; FProgram
    // always is one. stdin reads /dev/null, and stdout and stderr both go to the truncated log.
    bool Start(std::vector<std::string> arguments, const std::string& logFile, std::string& error) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // Its own process group, every signal at its default and none blocked:
        // the caller may be a GUI thread with signals masked.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) {
            sigaddset(&defaults, signal);
        }
        // Process group 0 makes the child's pid its group id. Finish relies on this when it
        // signals -FPid.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn reports failure through its return value, not errno, which is why strerror
        // takes spawned.
        const int spawned = ::posix_spawn(&FPid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            FPid = -1;
            error = std::string("cannot start LibreOffice: ") + std::strerror(spawned);
            return false;
        }
        return true;
    }

    // True once the leader has ended; it is not reaped yet.
    bool Ended() {
        // WNOWAIT leaves the ended leader unreaped, so its pid, and with it the group id, stays
        // taken until Finish. An error other than EINTR counts as ended so the poll loop stops,
        // while EINTR counts as still running.
        siginfo_t info {};
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return errno != EINTR;
        }
        return info.si_pid != 0;
    }

    // Kills what is left of the group and reaps the leader; its wait status.
    int Finish() {
        ::kill(-FPid, SIGKILL);
        // The SIGKILL goes to the whole group even after a normal exit, so helpers left behind die
        // too. waitpid is retried only on EINTR.
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        return status;
    }

    // A process still held here, for example when an exception leaves Run early, is killed and
    // reaped. After a failed Start, FPid is -1 and nothing happens.
    ~TOfficeProcess() {
        if (FPid > 0) {
            Finish();
        }
    }

    pid_t Pid() const { return FPid; }

private:
    pid_t FPid = -1;
};

// Job folders of viewers that have died: "run-<pid>-<n>" whose process is gone.
void RemoveStaleRunFolders(const std::string& workFolder) {
    // Only "run-" folders whose pid no longer exists are removed. kill with signal 0 only probes:
    // ESRCH counts as gone, while EPERM or success keeps the folder, so this process's own folders
    // stay. Names are collected first and removed after the listing is closed.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(workFolder.c_str()), ::closedir);
    if (!dir) {
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name.rfind("run-", 0) != 0) {
            continue;
        }
        // For example, "run-4242-2" gives pid 4242, and a name with no digits after "run-" gives
        // 0, which is skipped.
        const long pid = std::strtol(name.c_str() + 4, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            stale.push_back(workFolder + name);
        }
    }
    for (const std::string& folder : stale) {
        RemoveTree(folder);
    }
}

}  // namespace

// Short names of the status for the log.
const char* OfficeStatusName(TOfficeStatus status) {
    switch (status) {
    case TOfficeStatus::Converted: return "converted";
    case TOfficeStatus::NoOffice: return "no LibreOffice";
    case TOfficeStatus::Failed: return "failed";
    case TOfficeStatus::TimedOut: return "timed out";
    case TOfficeStatus::Cancelled: return "cancelled";
    case TOfficeStatus::Crashed: return "crashed";
    }
    return "?";
}

TOfficeConverter::TOfficeConverter() : TOfficeConverter(TOptions{}) {}

// An explicit Program is used only if it is executable; otherwise it is empty, which means not
// installed, with no fallback to PATH. An empty WorkFolder becomes the "office/" folder under
// PrivateTempDir().
TOfficeConverter::TOfficeConverter(TOptions options)
    : FProgram(options.Program.empty() ? FindOfficeProgram()
                                       : (IsExecutableFile(options.Program) ? options.Program : std::string())),
      FWorkFolder(options.WorkFolder.empty() ? PrivateTempDir() + "office/" : options.WorkFolder),
      FTimeLimit(options.TimeLimit) {
    // Paths below are built by appending names, so the folder must end in '/'.
    if (FWorkFolder.back() != '/') {
        FWorkFolder += '/';
    }
    // For example, pid 4242 and the second converter made give "<work>/run-4242-2/".
    FRunFolder = FWorkFolder + "run-" + std::to_string(::getpid()) + "-" + std::to_string(++gConverterCount) + "/";
    PlatformLog(kLogName, "LibreOffice: " + (FProgram.empty() ? std::string("not installed") : FProgram));
}

TOfficeConverter::~TOfficeConverter() {
    // Taking FRunLock waits for a running conversion to end, so its folders are not removed under
    // it.
    const std::lock_guard<std::mutex> running(FRunLock);
    ClearCache();
    RemoveTree(FRunFolder);
}

// An unreadable file gives an empty key, which is never stored, so the lookup finds nothing.
std::string TOfficeConverter::Cached(const std::string& fileName) const {
    const std::string key = SourceKey(fileName);
    const std::lock_guard<std::mutex> lock(FCacheLock);
    const auto found = FCache.find(key);
    return found == FCache.end() ? std::string() : found->second;
}

// The map is swapped out under the lock and the files are removed outside it. Raising the
// generation tells a Run already in progress not to cache its result.
void TOfficeConverter::ClearCache() {
    std::map<std::string, std::string> dropped;
    {
        const std::lock_guard<std::mutex> lock(FCacheLock);
        dropped.swap(FCache);
        ++FCacheGeneration;
    }
    for (const auto& entry : dropped) {
        RemoveConverted(entry.second);
    }
    if (!dropped.empty()) {
        PlatformLog(kLogName, "removed " + std::to_string(dropped.size()) + " converted file(s)");
    }
}

std::size_t TOfficeConverter::CacheSize() const {
    const std::lock_guard<std::mutex> lock(FCacheLock);
    return FCache.size();
}

// The order is: key, cache, program check, run lock, then the cache again. A cached PDF is used
// only while it is still readable. A source file that changed gets a new key and is converted
// again.
TOfficeResult TOfficeConverter::Convert(const std::string& fileName, const std::atomic<bool>& cancel) {
    TOfficeResult result;
    const std::string key = SourceKey(fileName);
    if (key.empty()) {
        result.Message = "The document cannot be read: " + fileName;
        return result;
    }
    if (std::string cached = Cached(fileName); !cached.empty() && ::access(cached.c_str(), R_OK) == 0) {
        result.Status = TOfficeStatus::Converted;
        result.PdfFile = std::move(cached);
        result.FromCache = true;
        return result;
    }
    if (FProgram.empty()) {
        result.Status = TOfficeStatus::NoOffice;
        result.Message = "LibreOffice is not installed: office documents cannot be shown here.";
        return result;
    }
    // One soffice at a time; a waiting caller still notices its cancel.
    std::unique_lock<std::mutex> running(FRunLock, std::defer_lock);
    // try_lock in a loop, rather than a blocking lock, lets a waiting caller notice its cancel
    // within one poll period.
    while (!running.try_lock()) {
        if (cancel) {
            result.Status = TOfficeStatus::Cancelled;
            return result;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Another caller may have converted the same file meanwhile.
    if (std::string cached = Cached(fileName); !cached.empty() && ::access(cached.c_str(), R_OK) == 0) {
        result.Status = TOfficeStatus::Converted;
        result.PdfFile = std::move(cached);
        result.FromCache = true;
        return result;
    }
    return Run(fileName, key, cancel);
}

// The shared profile folder when no other viewer is converting with it (its
// lock is held in lockFd until the run ends), else one of this run's own.
std::string TOfficeConverter::ProfileFolder(int& lockFd) {
    // The lock file is opened with O_NOFOLLOW and locked with flock without waiting. The flock
    // lasts while lockFd stays open; Run wraps it in a TFileDescriptor for the length of the run.
    lockFd = ::open((FWorkFolder + "profile.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (lockFd >= 0 && ::flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        return FWorkFolder + "profile";
    }
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
    return FRunFolder + "profile";
}

TOfficeResult TOfficeConverter::Run(const std::string& fileName, const std::string& key,
                                    const std::atomic<bool>& cancel) {
    TOfficeResult result;
    // mkdir and lstat get each folder without its trailing slash. The work folder must also pass
    // IsPrivateFolder before anything is put in it.
    if (!MakeFolder(FWorkFolder.substr(0, FWorkFolder.size() - 1)) || !IsPrivateFolder(FWorkFolder) ||
        !MakeFolder(FRunFolder.substr(0, FRunFolder.size() - 1))) {
        result.Message = "The folder for converted documents cannot be made: " + FWorkFolder;
        PlatformLog(kLogName, result.Message);
        return result;
    }
    // Stale run folders are cleared only before this converter's first job.
    if (FNextJob == 0) {
        RemoveStaleRunFolders(FWorkFolder);
    }
    // Each job gets "job1/", "job2/" and so on, holding the copy, "out/" and soffice.log.
    const unsigned job = ++FNextJob;
    const std::string jobFolder = FRunFolder + "job" + std::to_string(job) + "/";
    if (!MakeFolder(jobFolder.substr(0, jobFolder.size() - 1)) || !MakeFolder(jobFolder + "out")) {
        result.Message = "The folder for converted documents cannot be made: " + jobFolder;
        PlatformLog(kLogName, result.Message);
        return result;
    }
    // Removes the whole job folder on every return from here on. A successful PDF has already been
    // renamed out of it by then.
    struct TRemoveJob {
        std::string Folder;
        ~TRemoveJob() { RemoveTree(Folder); }
    } removeJob{jobFolder};

    // The copy is always named "document" plus the extension, so the output is always
    // "out/document.pdf". For example, "Q3 Report.DOCX" is copied as "document.docx".
    const std::string extension = LowerExtension(fileName);
    const std::string copy = jobFolder + "document" + extension;
    std::string error;
    if (!CopyFile(fileName, copy, error)) {
        result.Message = "The document cannot be converted: " + error;
        PlatformLog(kLogName, result.Message + " (" + fileName + ")");
        return result;
    }
    int lockFd = -1;
    const std::string profile = ProfileFolder(lockFd);
    const TFileDescriptor profileLock(lockFd);
    // The generation is read before the conversion and compared after it. A ClearCache in between
    // means the result is discarded.
    const unsigned generation = [this] {
        const std::lock_guard<std::mutex> lock(FCacheLock);
        return FCacheGeneration;
    }();

    PlatformLog(kLogName, "Convert START " + fileName + " profile=" + profile);
    const auto started = std::chrono::steady_clock::now();
    TOfficeProcess process;
    // The profile is passed as a file: URL, and soffice writes the PDF into the job's "out"
    // folder.
    if (!process.Start({FProgram, "-env:UserInstallation=" + FileUrl(profile), "--headless", "--invisible",
                        "--nologo", "--nodefault", "--norestore", "--nolockcheck", "--convert-to", "pdf",
                        "--outdir", jobFolder + "out", copy},
                       jobFolder + "soffice.log", error)) {
        result.Message = error;
        PlatformLog(kLogName, error);
        return result;
    }
    bool cancelled = false;
    bool timedOut = false;
    // Each round checks whether the process has ended, then cancel, then the time limit counted
    // from just before the spawn, then sleeps 20 ms.
    while (!process.Ended()) {
        if (cancel) {
            cancelled = true;
            break;
        }
        if (std::chrono::steady_clock::now() - started > FTimeLimit) {
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // The process is always finished here, whether it ended, was cancelled or timed out, so no
    // soffice outlives Run.
    const int status = process.Finish();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    const std::string pdf = jobFolder + "out/document.pdf";
    if (cancelled) {
        result.Status = TOfficeStatus::Cancelled;
    } else if (timedOut) {
        result.Status = TOfficeStatus::TimedOut;
        result.Message = "LibreOffice did not finish the conversion within " +
                         std::to_string(FTimeLimit.count() / 1000) + " seconds.";
    } else if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) >= 128)) {
        const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status) - 128;
        result.Status = TOfficeStatus::Crashed;
        result.Message = "LibreOffice stopped unexpectedly (signal " + std::to_string(signal) +
                         ") while converting the document.";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && LooksLikePdf(pdf)) {
        // Named after the document: the PDF viewer shows the name.
        const std::string keptFolder = FRunFolder + "converted" + std::to_string(job);
        const std::string kept = keptFolder + "/" + StemOf(fileName) + ".pdf";
        if (!MakeFolder(keptFolder) || ::rename(pdf.c_str(), kept.c_str()) != 0) {
            result.Message = std::string("The converted document cannot be kept: ") + std::strerror(errno);
        } else {
            result.Status = TOfficeStatus::Converted;
            result.PdfFile = kept;
        }
    } else {
        // The message ends with the log's last line that mentions an error, when there is one.
        const std::string said = ErrorLine(jobFolder + "soffice.log");
        result.Message = "LibreOffice could not convert the document" + (said.empty() ? "." : ": " + said);
    }
    PlatformLog(kLogName, std::string("Convert END ") + OfficeStatusName(result.Status) + " after " +
                              std::to_string(elapsed) + " ms" +
                              (WIFEXITED(status) ? ", exit " + std::to_string(WEXITSTATUS(status)) : std::string()) +
                              (result.Message.empty() ? std::string() : ": " + result.Message));
    // Only a converted result is cached, and only if no ClearCache ran during the run. Otherwise
    // the file is removed and reported as Cancelled.
    if (result.Status == TOfficeStatus::Converted) {
        const std::lock_guard<std::mutex> lock(FCacheLock);
        if (generation == FCacheGeneration) {
            FCache[key] = result.PdfFile;
        } else {
            // The document was closed meanwhile: nobody wants this file any more.
            RemoveConverted(result.PdfFile);
            result.Status = TOfficeStatus::Cancelled;
            result.PdfFile.clear();
        }
    }
    return result;
}

// The thread starts at construction and calls Convert with FCancel. done runs on that thread and
// only when the job was not cancelled. An exception becomes a result with status Failed, and
// FFinished is set last either way.
TOfficeJob::TOfficeJob(TOfficeConverter& converter, std::string fileName,
                       std::function<void(const TOfficeResult&)> done)
    : FThread([this, &converter, fileName = std::move(fileName), done = std::move(done)] {
          try {
              const TOfficeResult result = converter.Convert(fileName, FCancel);
              if (!FCancel && done) {
                  done(result);
              }
          } catch (const std::exception& error) {
              PlatformLog(kLogName, std::string("conversion failed: ") + error.what());
              if (!FCancel && done) {
                  TOfficeResult failed;
                  failed.Message = std::string("The document cannot be converted: ") + error.what();
                  done(failed);
              }
          }
          FFinished = true;
      }) {}

// Raising FCancel makes a waiting or running Convert return within one poll period, killing
// soffice. The join then blocks until that has happened, and done is not called afterwards.
TOfficeJob::~TOfficeJob() {
    FCancel = true;
    if (FThread.joinable()) {
        FThread.join();
    }
}

// xdg-open is looked up on PATH, with all three standard streams on /dev/null. true means only
// that it started, not that the file opened.
bool OpenWithDesktopApplication(const std::string& fileName) {
    std::string program = "xdg-open";
    std::string argument = fileName;
    char* argv[] = {program.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        PlatformLog(kLogName, std::string("cannot start xdg-open: ") + std::strerror(spawned));
        return false;
    }
    PlatformLog(kLogName, "xdg-open " + fileName);
    // Reaped in the background: the desktop's application may run for long.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace paxid
