#include "platform/imaging/PdfPageChild.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfPageRendering.h"
#include "platform/modules/ProgramModule.h"
#include "platform/posix/FileDescriptor.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace paxid {

namespace {

// How long the wait for the helper sleeps before it looks at the stop again.
constexpr int kStopPollMilliseconds = 10;
// Of the helper's messages, this much at most reaches the log.
constexpr std::size_t kMessageBytes = 16 * 1024;
// A picture may be this many pixels wider or taller than the page's box in
// pixels: Poppler rounds the sides its own way.
constexpr std::int64_t kSizeSlack = 2;

// Each cause of a failure once per process: a page after page that cannot use
// the helper must not fill the log.
void LogFailureOnce(const std::string& cause) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    {
        const std::lock_guard lock(mutex);
        if (!logged.insert(cause).second) {
            return;
        }
    }
    PlatformLog("PdfRaster", "page helper: " + cause + "; the page is drawn in this process");
}

// A memory file closed on exec, numbered above the standard three so that
// handing it to the helper as one of them always makes a new descriptor.
int MemoryFile(const char* name) {
    int descriptor = ::memfd_create(name, MFD_CLOEXEC);
    if (descriptor >= 0 && descriptor <= STDERR_FILENO) {
        const int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(descriptor);
        descriptor = moved;
    }
    return descriptor;
}

// The helper process: killed and reaped when it goes, unless it was reaped
// before, so that no path leaves it running or a zombie.
class THelperProcess {
public:
    THelperProcess() = default;
    ~THelperProcess() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            Reap();
        }
    }
    THelperProcess(const THelperProcess&) = delete;
    THelperProcess& operator=(const THelperProcess&) = delete;

    // 0 when started, else the error number.
    int Start(const std::string& path, const std::vector<std::string>& arguments, int input, int output, int messages) {
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Only the three memory files; every other descriptor is closed.
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // Signals the program ignores or blocks are the helper's to take.
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) {
            sigaddset(&defaults, signal);
        }
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        pid_t pid = -1;
        const int error = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            return error;
        }
        FPid = pid;
        // Readable once the helper has ended; without it (an old kernel) the
        // wait looks every few milliseconds instead.
        FEnded.Reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        return 0;
    }

    // True once the helper has ended (and is reaped, its status in status);
    // waits at most the given milliseconds.
    bool Ended(int milliseconds, int& status) {
        if (FEnded.IsOpen()) {
            pollfd ended{FEnded.Get(), POLLIN, 0};
            if (::poll(&ended, 1, milliseconds) <= 0) {
                return false;
            }
        } else if (const pid_t done = ::waitpid(FPid, &status, WNOHANG); done == FPid) {
            FPid = -1;
            return true;
        } else if (done == 0) {
            ::poll(nullptr, 0, milliseconds);
            return false;
        }
        status = Reap();
        return true;
    }

private:
    int Reap() {
        int status = 0;
        while (::waitpid(FPid, &status, 0) < 0 && errno == EINTR) {
        }
        FPid = -1;
        return status;
    }

    pid_t FPid = -1;
    TFileDescriptor FEnded;
};

// What the helper wrote to its standard error, line by line to the log as
// Poppler's own messages are.
void ForwardMessages(int messages) {
    std::string text(kMessageBytes, '\0');
    const ssize_t length = ::pread(messages, text.data(), text.size(), 0);
    if (length <= 0) {
        return;
    }
    text.resize(static_cast<std::size_t>(length));
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) {
            PlatformLog("Poppler", line);
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
}

// Signals of a fault in the helper's own drawing (a page that makes Poppler
// read or jump where it must not, or abort): the same page drawn in the
// program would end the program. Any other end (killed from outside, a
// sanitizer's report, a missing library) says nothing about the page.
bool IsFaultSignal(int signal) {
    switch (signal) {
        case SIGSEGV:
        case SIGBUS:
        case SIGILL:
        case SIGFPE:
        case SIGABRT:
        case SIGTRAP:
        case SIGSYS:
            return true;
        default:
            return false;
    }
}

std::string HelperPath() {
    if (const char* chosen = std::getenv("PAXID_PDF_PAGE_HELPER"); chosen != nullptr && *chosen != '\0') {
        return chosen;
    }
    return ProgramModulePath(kPdfPageHelperFile);
}

}  // namespace

// Takes the picture out of the helper's memory file, after checking that it
// is the size the file says and about the size the page should have.
class TPdfChildReader {
public:
    static std::string Read(int output, int width, int height, TPdfChildPicture& picture) {
        struct stat written {};
        if (::fstat(output, &written) != 0 || written.st_size < static_cast<off_t>(sizeof(TPdfPagePictureHeader))) {
            return "no picture";
        }
        TPdfPagePictureHeader header{};
        if (::pread(output, &header, sizeof(header), 0) != static_cast<ssize_t>(sizeof(header)) ||
            std::memcmp(header.Magic, kPdfPagePictureMagic, sizeof(header.Magic)) != 0) {
            return "a picture of another format";
        }
        const std::int64_t across = header.Width;
        const std::int64_t down = header.Height;
        const std::int64_t stride = header.BytesPerRow;
        if (across < 1 || down < 1 || std::abs(across - width) > kSizeSlack || std::abs(down - height) > kSizeSlack ||
            stride < across * 3 || stride > across * 3 + 16 ||
            written.st_size != static_cast<off_t>(sizeof(header) + stride * down)) {
            return "a picture of the wrong size";
        }
        const auto size = static_cast<std::size_t>(written.st_size);
        void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, output, 0);
        if (mapping == MAP_FAILED) {
            return std::string("cannot map the picture: ") + std::strerror(errno);
        }
        picture.FMapping = mapping;
        picture.FMappingSize = size;
        picture.FRows = static_cast<const char*>(mapping) + sizeof(header);
        picture.FWidth = static_cast<int>(across);
        picture.FHeight = static_cast<int>(down);
        picture.FBytesPerRow = static_cast<std::ptrdiff_t>(stride);
        return {};
    }
};

TPdfChildPicture::~TPdfChildPicture() {
    if (FMapping != nullptr) {
        ::munmap(FMapping, FMappingSize);
    }
}

TPdfChildOutcome RenderPdfPageInChild(std::span<const std::uint8_t> data, int index, int width, int height,
                                      TPdfChildPicture& picture) {
    const std::string path = HelperPath();
    if (path.empty() || path.front() != '/') {
        LogFailureOnce("cannot find " + std::string(kPdfPageHelperFile));
        return TPdfChildOutcome::Failed;
    }
    const TFileDescriptor input(MemoryFile("paxid-pdf-data"));
    const TFileDescriptor output(MemoryFile("paxid-pdf-page"));
    const TFileDescriptor messages(MemoryFile("paxid-pdf-messages"));
    if (!input.IsOpen() || !output.IsOpen() || !messages.IsOpen()) {
        LogFailureOnce(std::string("cannot make a memory file: ") + std::strerror(errno));
        return TPdfChildOutcome::Failed;
    }
    if (!WriteAll(input.Get(), reinterpret_cast<const char*>(data.data()), data.size())) {
        LogFailureOnce(std::string("cannot copy the PDF: ") + std::strerror(errno));
        return TPdfChildOutcome::Failed;
    }
    if (DecodeStopped()) {
        return TPdfChildOutcome::Stopped;
    }
    THelperProcess helper;
    if (const int error = helper.Start(path, {std::to_string(index), std::to_string(::getpid())}, input.Get(),
                                       output.Get(), messages.Get());
        error != 0) {
        LogFailureOnce("cannot start " + path + ": " + std::strerror(error));
        return TPdfChildOutcome::Failed;
    }
    int status = 0;
    while (!helper.Ended(kStopPollMilliseconds, status)) {
        if (DecodeStopped()) {
            return TPdfChildOutcome::Stopped;  // the helper is killed and reaped on the way out
        }
    }
    ForwardMessages(messages.Get());
    if (DecodeStopped()) {
        return TPdfChildOutcome::Stopped;
    }
    if (WIFSIGNALED(status) && IsFaultSignal(WTERMSIG(status))) {
        PlatformLog("PdfRaster", "page helper: " + path + " crashed drawing page " + std::to_string(index + 1) +
                                     " (signal " + std::to_string(WTERMSIG(status)) + "); the page is not drawn");
        return TPdfChildOutcome::Crashed;
    }
    if (WIFSIGNALED(status)) {
        LogFailureOnce(path + " ended by signal " + std::to_string(WTERMSIG(status)));
        return TPdfChildOutcome::Failed;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        LogFailureOnce(path + " ended with status " + std::to_string(WEXITSTATUS(status)));
        return TPdfChildOutcome::Failed;
    }
    if (const std::string fault = TPdfChildReader::Read(output.Get(), width, height, picture); !fault.empty()) {
        LogFailureOnce(path + " gave " + fault);
        return TPdfChildOutcome::Failed;
    }
    return TPdfChildOutcome::Rendered;
}

}  // namespace paxid
