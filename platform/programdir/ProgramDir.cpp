/*
 * Works out the program's folders: where it is installed, where its data is looked for and where
 * it may write, each path ending in '/'.
 */
#include "platform/programdir/ProgramDir.h"

#include "platform/posix/Environment.h"
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace paxid {

namespace {

std::string WithSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

std::string ProgramExecutablePath() {
    std::error_code error;
    // Reads Linux's link to the running executable; any error yields an empty path.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.string();
}

std::string ProgramDir() {
    const std::string overrideDir = EnvironmentValue("PAXID_PROGRAM_DIR");
    if (!overrideDir.empty()) {
        return WithSlash(overrideDir);
    }
    const std::string exe = ProgramExecutablePath();
    // Without an executable path the current folder is used.
    return exe.empty() ? std::string("./") : WithSlash(std::filesystem::path(exe).parent_path().string());
}

std::vector<std::string> ProgramDataDirs() {
    std::vector<std::string> folders{ProgramDir()};
    // ProgramDir ends in '/', so parent_path only strips that: "/opt/p/bin/" gives "/opt/p/bin",
    // and the second folder becomes "/opt/p/share/paxidvw/".
    const std::filesystem::path programFolder = std::filesystem::path(ProgramDir()).parent_path();
    folders.push_back(WithSlash((programFolder.parent_path() / "share" / "paxidvw").string()));
    return folders;
}

std::string ProgramWriteDir() {
    const std::string programFolder = ProgramDir();
    // The program folder is used when this process may write there; otherwise the XDG state folder
    // is used, with $HOME/.local/state as its default.
    if (::access(programFolder.c_str(), W_OK) == 0) {
        return programFolder;
    }
    const std::string home = EnvironmentValue("HOME", "/");
    const std::string state = EnvironmentValue("XDG_STATE_HOME", home + "/.local/state");
    const std::string folder = state + "/Verdanta/Paxid Viewer";
    std::error_code ignored;
    // Creation errors are ignored, and the folder is returned even if it could not be made.
    std::filesystem::create_directories(folder, ignored);
    return WithSlash(folder);
}

}  // namespace paxid
