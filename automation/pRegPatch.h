#pragma once

#include <string>
#include <vector>

namespace paxid {

// How the program was started, from its switches ("/" or "-", any case).
enum class TStartMode { smNormal, smAutomation, smEmbedding, smRegServer, smUnregServer };

TStartMode StartModeOf(const std::vector<std::string>& commandLine);

// What the process does after the registration step of its start.
struct TStartAction {
    bool Continue = true;
    int ExitCode = 0;
};

// One file the registration owns, relative to the data folder.
struct TRegFile {
    std::string RelativePath;
    std::string Content;
};

// Registers the program with the desktop: a shared-mime-info package for the
// program's own content types, a desktop entry naming every type the viewer
// opens, and the D-Bus service file that starts the viewer for automation.
// The files go machine-wide into the system data folder when it is writable,
// else into the user's data folder. A file is written only when its content
// differs, and only when it is absent or carries the program's mark: a file
// of another program with the same name is left alone (and logged).
// Main thread, before the controller exists. No Qt.
class TRegPatch {
public:
    // programPath: the full path of the program the entries start.
    explicit TRegPatch(std::string programPath);

    // $PAXID_SYSTEM_DATA_DIR, else /usr/local/share; with a trailing '/'.
    static std::string SystemDataDir();
    // $XDG_DATA_HOME, else ~/.local/share; with a trailing '/'.
    static std::string UserDataDir();
    // Writes and removes a probe file below folder (created on demand when
    // createMissing); true when the folder takes files.
    static bool CanWriteFolder(const std::string& folder, bool createMissing);

    // Picks the system folder when writable, else the user folder when
    // writable; false (and DataDir empty) when neither is.
    bool ChooseLocation();
    const std::string& DataDir() const { return FDataDir; }
    bool MachineWide() const { return FMachineWide; }
    void SetDataDir(const std::string& folder) { FDataDir = folder; }

    // The files of the registration with their contents.
    std::vector<TRegFile> Files() const;
    std::string MimePackage() const;
    std::string DesktopEntry() const;
    std::string DBusServiceFile() const;

    // Writes what is missing or stale; refreshes the desktop databases when a
    // file changed. True when every file is current afterwards (foreign files
    // count as failures).
    bool WriteFiles();
    // Removes the program's own files (never a foreign one); refreshes the
    // databases. True when none of ours is left.
    bool DeleteFiles();

    // Files written or deleted by the last WriteFiles/DeleteFiles.
    int ChangedCount() const { return FChanged; }

    // The mark that tells the program's files from others'.
    static constexpr const char* kMark = "X-PaxidVW-Registration";

private:
    void RefreshDatabases(bool mime, bool desktop);

    std::string FProgramPath;
    std::string FDataDir;
    bool FMachineWide = false;
    int FChanged = 0;
};

// The registration step of every start: registers (or, with /UNREGSERVER,
// unregisters) and says whether the process goes on. /REGSERVER and
// /UNREGSERVER end the process (code 0 on success, 1 on failure); every other
// start continues, with a logged warning when no location is writable.
TStartAction RegisterAtStart(const std::vector<std::string>& commandLine, const std::string& programPath);

// Quoting of one argument for the Exec lines of desktop entries and D-Bus
// service files.
std::string QuoteExecArgument(const std::string& argument);

}  // namespace paxid
