/*
 * Registers the viewer with the desktop. From the program path it builds three files: a MIME
 * package, a desktop entry and a D-Bus service file. ChooseLocation must run first; it picks the
 * system data folder when that is writable, else the user's. WriteFiles and DeleteFiles then
 * compare each file on disk, touch only files that carry kMark, and run the update tools for the
 * kinds that changed. RegisterAtStart reads the start mode from the command line and does one of
 * the two steps, so the files are checked at every start.
 */
#include "automation/pRegPatch.h"

#include "foundation/pLog.h"
#include "platform/random/RandomSource.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

// The spawned tools inherit this process's environment through it.
extern char** environ;

namespace paxid {

namespace {

constexpr const char* kClassName = "TRegPatch";

void Log(const std::string& message) { WriteLog(kClassName, message); }

std::string WithSlash(std::string folder) {
    // An empty folder stays empty, so an unknown user folder never turns into "/".
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

bool IsSwitch(const std::string& parameter, const char* name) {
    // A switch starts with a slash or a dash and is compared without case: "/RegServer" and
    // "-regserver" match, "--regserver" does not.
    return parameter.size() > 1 && (parameter[0] == '/' || parameter[0] == '-') &&
           ::strcasecmp(parameter.c_str() + 1, name) == 0;
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    // Only bad() is checked: a read error sets it, while an empty file still gives an empty
    // string.
    if (in.bad()) {
        return std::nullopt;
    }
    return content.str();
}

// Writes content beside path under a fresh name and renames it into place,
// so a reader never sees half a file and a link at path is replaced, never followed.
bool WriteFileAtomically(const std::string& path, const std::string& content) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error) {
        Log("cannot create the folder of " + path + ": " + error.message());
        return false;
    }
    // The random suffix below 1000000 gives a fresh name; if that name already exists, O_EXCL
    // makes the open fail and the write is not retried.
    const std::string work = path + ".pxdreg" + std::to_string(TRandomSource::Below(1000000));
    const int fd = ::open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        Log("cannot create " + work + ": " + std::strerror(errno));
        return false;
    }
    std::size_t written = 0;
    bool ok = true;
    while (written < content.size()) {
        const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    // A failing close counts as a failed write, so the rename never puts a file in place whose
    // write went wrong.
    ok = ::close(fd) == 0 && ok;
    // The umask must not decide whether other users see the entries.
    ok = ok && ::chmod(work.c_str(), 0644) == 0;
    // rename replaces whatever is at path, a symbolic link included, in one step.
    if (ok && ::rename(work.c_str(), path.c_str()) != 0) {
        Log("cannot rename " + work + " to " + path + ": " + std::strerror(errno));
        ok = false;
    }
    // The work file is removed on every failure, so nothing is left beside path.
    if (!ok) {
        ::unlink(work.c_str());
    }
    return ok;
}

// Runs program with arguments (no shell) when it is installed; true when it
// ran and ended with 0.
bool RunTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::string path;
    // The first of these folders that holds an executable program wins; PATH is not searched.
    for (const char* folder : {"/usr/bin/", "/bin/", "/usr/local/bin/", "/usr/sbin/"}) {
        if (::access((std::string(folder) + program).c_str(), X_OK) == 0) {
            path = std::string(folder) + program;
            break;
        }
    }
    if (path.empty()) {
        Log(program + " not installed; skipped");
        return false;
    }
    std::vector<std::string> all{path};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay alive until posix_spawn has returned.
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The tools' chatter stays out of the terminal.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(spawned).
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        Log("cannot start " + path + ": " + std::strerror(spawned));
        return false;
    }
    int status = 0;
    // waitpid is retried while a signal interrupts it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A tool killed by a signal counts as failed, like a non-zero exit.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Log(program + (ok ? " done" : " failed"));
    return ok;
}

constexpr const char* kMimePackagePath = "mime/packages/paxidvw.xml";
constexpr const char* kDesktopEntryPath = "applications/paxidvw.desktop";
constexpr const char* kDBusServicePath = "dbus-1/services/org.verdanta.PaxidViewer.service";

// Every type the viewer opens: its own four, then the images, PDF and the
// text and web formats it shows.
constexpr const char* kOpenedTypes[] = {
    "application/paxid", "application/paxidcab", "application/indexdat", "application/datacrypt",
    "image/tiff",        "image/jpeg",           "image/png",            "image/gif",
    "image/bmp",         "image/webp",           "image/x-portable-anymap", "application/pdf",
    "text/plain",        "text/html",            "text/xml",             "application/xml",
    "message/rfc822",    "application/rtf",
};

}  // namespace

// Index 0 is the program and is skipped. UNREGSERVER wins at once wherever it stands; REGSERVER
// overrides an earlier AUTOMATION or EMBEDDING, and of those two only the first counts. Example:
// "/Embedding -automation" gives smEmbedding, "/automation /regserver" gives smRegServer.
TStartMode StartModeOf(const std::vector<std::string>& commandLine) {
    TStartMode mode = TStartMode::smNormal;
    for (std::size_t i = 1; i < commandLine.size(); ++i) {
        const std::string& parameter = commandLine[i];
        if (IsSwitch(parameter, "UNREGSERVER")) {
            return TStartMode::smUnregServer;
        }
        if (IsSwitch(parameter, "REGSERVER")) {
            mode = TStartMode::smRegServer;
        } else if (mode == TStartMode::smNormal && IsSwitch(parameter, "AUTOMATION")) {
            mode = TStartMode::smAutomation;
        } else if (mode == TStartMode::smNormal && IsSwitch(parameter, "EMBEDDING")) {
            mode = TStartMode::smEmbedding;
        }
    }
    return mode;
}

std::string QuoteExecArgument(const std::string& argument) {
    // Characters that the Exec key reserves; anything else needs no quotes.
    if (argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") == std::string::npos && !argument.empty()) {
        return argument;
    }
    std::string quoted = "\"";
    for (const char c : argument) {
        // Example: /opt/my app/paxid becomes the same text inside double quotes, and a $ inside
        // becomes \$. Percent signs are left for the caller.
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

TRegPatch::TRegPatch(std::string programPath) : FProgramPath(std::move(programPath)) {}

std::string TRegPatch::SystemDataDir() {
    const char* redirected = std::getenv("PAXID_SYSTEM_DATA_DIR");
    // PAXID_SYSTEM_DATA_DIR replaces the default folder when it is set and not empty; either way
    // the result ends with a slash.
    return WithSlash(redirected != nullptr && *redirected != '\0' ? redirected : "/usr/local/share");
}

std::string TRegPatch::UserDataDir() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, and the folder under HOME is used instead.
    if (dataHome != nullptr && dataHome[0] == '/') {
        return WithSlash(dataHome);
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // An empty result makes CanWriteFolder fail, so ChooseLocation ends with no folder.
        return {};
    }
    return WithSlash(home) + ".local/share/";
}

bool TRegPatch::CanWriteFolder(const std::string& folder, bool createMissing) {
    if (folder.empty()) {
        return false;
    }
    std::error_code error;
    if (createMissing) {
        // Errors of create_directories are left to the is_directory check below.
        std::filesystem::create_directories(folder, error);
    }
    if (!std::filesystem::is_directory(folder, error)) {
        return false;
    }
    // Writability is tested by creating and removing a probe file rather than by reading
    // permission bits.
    const std::string probe = WithSlash(folder) + ".pxdprobe" + std::to_string(TRandomSource::Below(1000000));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool TRegPatch::ChooseLocation() {
    const std::string system = SystemDataDir();
    // The system folder is never created; only the user folder is, through createMissing.
    if (CanWriteFolder(system, false)) {
        FDataDir = system;
        FMachineWide = true;
    } else if (const std::string user = UserDataDir(); CanWriteFolder(user, true)) {
        FDataDir = user;
        FMachineWide = false;
    } else {
        // With FDataDir cleared, later WriteFiles and DeleteFiles calls return false without
        // touching anything.
        FDataDir.clear();
        FMachineWide = false;
        return false;
    }
    Log(std::string("registration folder ") + FDataDir + (FMachineWide ? " (machine-wide)" : " (user)"));
    return true;
}

std::string TRegPatch::MimePackage() const {
    // Index data has no extension of its own (".dat" belongs to everybody):
    // it is known by its magic only. Packages are known by name and signature.
    std::string xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // kMark in this comment is what later lets WriteFiles and DeleteFiles treat the file as the
    // viewer's own.
    xml += "<!-- " + std::string(kMark) + ": written by PaxidVW; rewritten at every start -->\n";
    xml += "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    xml += "  <mime-type type=\"application/paxid\">\n";
    xml += "    <comment>Paxid Document</comment>\n";
    xml += "    <glob pattern=\"*.paxid\"/>\n";
    xml += "  </mime-type>\n";
    xml += "  <mime-type type=\"application/paxidcab\">\n";
    xml += "    <comment>Paxid Document Cabinet</comment>\n";
    xml += "    <sub-class-of type=\"application/zip\"/>\n";
    xml += "    <glob pattern=\"*.paxidcab\"/>\n";
    xml += "  </mime-type>\n";
    xml += "  <mime-type type=\"application/indexdat\">\n";
    xml += "    <comment>Paxid Index Data</comment>\n";
    xml += "    <magic priority=\"60\">\n";
    for (const char* code : {"I02R", "I04T", "I05U", "i02r", "i04t", "i05u"}) {
        // Each &quot; is a double quote in the XML value, so each match is the code enclosed in
        // double quotes at offset 0.
        xml += std::string("      <match type=\"string\" offset=\"0\" value=\"&quot;") + code + "&quot;\"/>\n";
    }
    xml += "    </magic>\n";
    xml += "  </mime-type>\n";
    xml += "  <mime-type type=\"application/datacrypt\">\n";
    xml += "    <comment>Paxid Encrypted Package</comment>\n";
    xml += "    <magic priority=\"80\">\n";
    xml += "      <match type=\"string\" offset=\"0\" value=\"DataCrypt\\0\\xa5\\xaa\\xa5\\xaa\\xa5\\xaa\"/>\n";
    xml += "    </magic>\n";
    xml += "    <glob pattern=\"*.datacrypt\"/>\n";
    xml += "  </mime-type>\n";
    xml += "</mime-info>\n";
    return xml;
}

std::string TRegPatch::DesktopEntry() const {
    std::string types;
    for (const char* type : kOpenedTypes) {
        types += std::string(type) + ";";
    }
    std::string entry;
    entry += "[Desktop Entry]\n";
    entry += "Type=Application\n";
    entry += "Name=Paxid Viewer\n";
    entry += "GenericName=Document Viewer\n";
    entry += "Comment=View documents of many pages from files, folders and servers\n";
    // The desktop entry's own escape: a literal percent sign is doubled.
    std::string program;
    // The path is quoted first, and percent signs are doubled afterwards; example: /opt/100%/paxid
    // becomes /opt/100%%/paxid, while the final %F stays single and passes the chosen files.
    for (const char c : QuoteExecArgument(FProgramPath)) {
        program += c == '%' ? std::string("%%") : std::string(1, c);
    }
    entry += "Exec=" + program + " %F\n";
    // TryExec takes the plain path, without quotes or escapes.
    entry += "TryExec=" + FProgramPath + "\n";
    entry += "Icon=paxidvw\n";
    entry += "Terminal=false\n";
    entry += "Categories=Graphics;Viewer;\n";
    entry += "MimeType=" + types + "\n";
    // This key marks the entry as the viewer's own, as the comment line does in the other two
    // files.
    entry += std::string(kMark) + "=true\n";
    return entry;
}

std::string TRegPatch::DBusServiceFile() const {
    std::string service;
    service += "# " + std::string(kMark) + ": written by PaxidVW; rewritten at every start\n";
    service += "[D-BUS Service]\n";
    service += "Name=org.verdanta.PaxidViewer\n";
    // The bus starts the program with /AUTOMATION, which StartModeOf reads as smAutomation.
    service += "Exec=" + QuoteExecArgument(FProgramPath) + " /AUTOMATION\n";
    return service;
}

std::vector<TRegFile> TRegPatch::Files() const {
    // Each relative path is appended to FDataDir, which ends with a slash.
    return {{kMimePackagePath, MimePackage()}, {kDesktopEntryPath, DesktopEntry()}, {kDBusServicePath, DBusServiceFile()}};
}

bool TRegPatch::WriteFiles() {
    Log("WriteFiles BEGIN");
    // FChanged counts only the files this call actually writes.
    FChanged = 0;
    if (FDataDir.empty()) {
        Log("WriteFiles no registration folder");
        return false;
    }
    bool allCurrent = true;
    bool mimeChanged = false;
    bool desktopChanged = false;
    for (const TRegFile& file : Files()) {
        const std::string path = FDataDir + file.RelativePath;
        struct stat info {};
        // lstat does not follow links, so a link or folder at path is not a regular file; it reads
        // as no content and is left alone.
        const bool present = ::lstat(path.c_str(), &info) == 0;
        if (present) {
            const std::optional<std::string> existing =
                S_ISREG(info.st_mode) ? ReadWholeFile(path) : std::nullopt;
            // A file that already has the same content is not rewritten and triggers no tool run.
            if (existing && *existing == file.Content) {
                continue;
            }
            // A file that is present but lacks kMark, or cannot be read, counts as another
            // program's: nothing is written, and the result becomes false.
            if (!existing || existing->find(kMark) == std::string::npos) {
                Log("WriteFiles " + path + " belongs to another program; left alone");
                allCurrent = false;
                continue;
            }
        }
        if (!WriteFileAtomically(path, file.Content)) {
            allCurrent = false;
            continue;
        }
        Log("WriteFiles wrote " + path);
        ++FChanged;
        // Only the MIME package and the desktop entry have databases; a changed D-Bus service file
        // runs no tool.
        mimeChanged = mimeChanged || file.RelativePath == kMimePackagePath;
        desktopChanged = desktopChanged || file.RelativePath == kDesktopEntryPath;
    }
    RefreshDatabases(mimeChanged, desktopChanged);
    Log("WriteFiles END");
    // True only when every file is current, either already matching or freshly written.
    return allCurrent;
}

bool TRegPatch::DeleteFiles() {
    Log("DeleteFiles BEGIN");
    FChanged = 0;
    if (FDataDir.empty()) {
        return false;
    }
    bool noneLeft = true;
    bool mimeChanged = false;
    bool desktopChanged = false;
    for (const TRegFile& file : Files()) {
        const std::string path = FDataDir + file.RelativePath;
        struct stat info {};
        // A missing file is already gone and does not affect the result.
        if (::lstat(path.c_str(), &info) != 0) {
            continue;
        }
        const std::optional<std::string> existing = S_ISREG(info.st_mode) ? ReadWholeFile(path) : std::nullopt;
        // Foreign files are skipped without making the result false; only a failed unlink does.
        if (!existing || existing->find(kMark) == std::string::npos) {
            Log("DeleteFiles " + path + " belongs to another program; left alone");
            continue;
        }
        if (::unlink(path.c_str()) != 0) {
            Log("DeleteFiles cannot delete " + path + ": " + std::strerror(errno));
            noneLeft = false;
            continue;
        }
        Log("DeleteFiles deleted " + path);
        ++FChanged;
        mimeChanged = mimeChanged || file.RelativePath == kMimePackagePath;
        desktopChanged = desktopChanged || file.RelativePath == kDesktopEntryPath;
    }
    RefreshDatabases(mimeChanged, desktopChanged);
    Log("DeleteFiles END");
    return noneLeft;
}

// The tools' results are ignored; a tool that is not installed is only logged.
void TRegPatch::RefreshDatabases(bool mime, bool desktop) {
    if (mime) {
        RunTool("update-mime-database", {FDataDir + "mime"});
    }
    if (desktop) {
        RunTool("update-desktop-database", {FDataDir + "applications"});
    }
}

TStartAction RegisterAtStart(const std::vector<std::string>& commandLine, const std::string& programPath) {
    // An 81-asterisk line separates this start in the log.
    WriteLog(nullptr, std::string(81, '*'));
    const TStartMode mode = StartModeOf(commandLine);
    TRegPatch patch(programPath);
    TStartAction action;
    // Without a writable folder, register and unregister modes return false with code 1; other
    // modes keep the default action, and the viewer starts anyway.
    if (!patch.ChooseLocation()) {
        // A read-only home or a sandbox: the viewer still works, only the
        // desktop does not learn about it.
        Log("WARNING: no registration folder is writable; the desktop does not know the viewer's types");
        if (mode == TStartMode::smRegServer || mode == TStartMode::smUnregServer) {
            return {false, 1};
        }
        return action;
    }
    if (mode == TStartMode::smUnregServer) {
        const bool ok = patch.DeleteFiles();
        return {false, ok ? 0 : 1};
    }
    // Every start other than unregistration writes the files, so the Exec lines follow the current
    // program path.
    const bool ok = patch.WriteFiles();
    // Libraries beside the program are never loaded at start: the folder may
    // be writable by others, and loading would run their code.
    Log("Registering libraries of the program folder skipped");
    if (mode == TStartMode::smRegServer) {
        // Register mode carries 0 when WriteFiles succeeded, else 1.
        return {false, ok ? 0 : 1};
    }
    return action;
}

}  // namespace paxid
