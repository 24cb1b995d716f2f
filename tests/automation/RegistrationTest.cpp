// Registration with the desktop into redirected data folders: the files
// written, their validity for the desktop's own tools, rewriting only what is
// stale, foreign files left alone, and the start modes.
#include "automation/pRegPatch.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace paxid {
namespace {

using test::ReadFile;
using test::RunCapturingOutput;
using test::TScopedEnv;
using test::TScratchFolder;
using test::WriteFile;

// Paths, relative to the chosen data folder, of the three files a registration writes; the folder
// choice test checks each exists only in the chosen folder.
const char* const kOurFiles[] = {
    "mime/packages/paxidvw.xml",
    "applications/paxidvw.desktop",
    "dbus-1/services/org.verdanta.PaxidViewer.service",
};

// Looks only in /usr/bin; a tool installed elsewhere counts as absent and the checks that need it
// are skipped.
bool ToolInstalled(const std::string& name) { return ::access(("/usr/bin/" + name).c_str(), X_OK) == 0; }

struct timespec ModificationTime(const std::string& path) {
    // Value-initialised, so a failed stat, whose result is not checked, yields a zero time.
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mtim;
}

// A system folder and a user folder of their own; the system one exists only
// when a test creates it.
class RegistrationTest : public ::testing::Test {
protected:
    std::string SystemDir() const { return FScratch / "system"; }
    std::string UserDir() const { return FScratch / "user"; }

    TScratchFolder FScratch;
    // Both data folders are redirected into the scratch folder; nothing is created here, so each
    // test decides whether the system folder exists.
    TScopedEnv FSystem{"PAXID_SYSTEM_DATA_DIR", FScratch / "system"};
    TScopedEnv FUser{"XDG_DATA_HOME", FScratch / "user"};
    // Contains a space, so written entries must quote it.
    const std::string FProgram = "/opt/Paxid Viewer/bin/paxidvw";
};

TEST_F(RegistrationTest, ChoosesSystemFolderWhenWritableElseUserFolder) {
    {
        TRegPatch patch(FProgram);
        ASSERT_TRUE(patch.ChooseLocation());
        EXPECT_FALSE(patch.MachineWide());
        EXPECT_EQ(patch.DataDir(), UserDir() + "/");
    }
    // Once the system folder exists it is chosen, and the files go there and not into the user
    // folder.
    std::filesystem::create_directories(SystemDir());
    TRegPatch patch(FProgram);
    ASSERT_TRUE(patch.ChooseLocation());
    EXPECT_TRUE(patch.MachineWide());
    EXPECT_EQ(patch.DataDir(), SystemDir() + "/");
    ASSERT_TRUE(patch.WriteFiles());
    for (const char* file : kOurFiles) {
        EXPECT_TRUE(std::filesystem::exists(SystemDir() + "/" + file)) << file;
        EXPECT_FALSE(std::filesystem::exists(UserDir() + "/" + file)) << file;
    }
}

TEST_F(RegistrationTest, WritesOnlyWhatIsStaleAndRunsTheDatabaseTools) {
    TRegPatch patch(FProgram);
    ASSERT_TRUE(patch.ChooseLocation());
    ASSERT_TRUE(patch.WriteFiles());
    // A fresh registration writes all three files.
    EXPECT_EQ(patch.ChangedCount(), 3);
    const std::string desktop = UserDir() + "/applications/paxidvw.desktop";
    const std::string service = UserDir() + "/dbus-1/services/org.verdanta.PaxidViewer.service";
    const struct timespec before = ModificationTime(desktop);

    // A second run with the same program finds all three current; the modification time, compared
    // down to the nanosecond, shows the file was not even rewritten.
    TRegPatch again(FProgram);
    ASSERT_TRUE(again.ChooseLocation());
    ASSERT_TRUE(again.WriteFiles());
    EXPECT_EQ(again.ChangedCount(), 0) << "a current registration is not rewritten";
    const struct timespec after = ModificationTime(desktop);
    EXPECT_EQ(before.tv_sec, after.tv_sec);
    EXPECT_EQ(before.tv_nsec, after.tv_nsec);

    // A moved program: our stale files are brought up to date.
    TRegPatch moved("/usr/bin/paxidvw");
    ASSERT_TRUE(moved.ChooseLocation());
    ASSERT_TRUE(moved.WriteFiles());
    EXPECT_EQ(moved.ChangedCount(), 2) << "the MIME package does not name the program";
    // This program path has no space, so it appears unquoted.
    EXPECT_NE(ReadFile(service).find("Exec=/usr/bin/paxidvw /AUTOMATION\n"), std::string::npos) << ReadFile(service);

    // The registration is expected to have run the database tool, so when it exists its output
    // already lists the new types.
    if (ToolInstalled("update-mime-database")) {
        const std::string globs = ReadFile(UserDir() + "/mime/globs2");
        EXPECT_NE(globs.find("application/paxid:*.paxid"), std::string::npos) << globs;
        EXPECT_NE(globs.find("application/paxidcab:*.paxidcab"), std::string::npos);
        EXPECT_NE(globs.find("application/datacrypt:*.datacrypt"), std::string::npos);
        EXPECT_TRUE(std::filesystem::exists(UserDir() + "/mime/magic"));
    }
    if (ToolInstalled("update-desktop-database")) {
        const std::string cache = ReadFile(UserDir() + "/applications/mimeinfo.cache");
        EXPECT_NE(cache.find("application/paxid=paxidvw.desktop;"), std::string::npos) << cache;
    }
}

TEST_F(RegistrationTest, EntriesPassTheDesktopToolsAndQuoteTheProgramPath) {
    TRegPatch patch(FProgram);
    ASSERT_TRUE(patch.ChooseLocation());
    ASSERT_TRUE(patch.WriteFiles());
    const std::string desktop = UserDir() + "/applications/paxidvw.desktop";
    const std::string entry = ReadFile(desktop);
    // The quoted path is followed by %F, the desktop entry field code for a list of files.
    EXPECT_NE(entry.find("Exec=\"/opt/Paxid Viewer/bin/paxidvw\" %F\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/paxid;application/paxidcab;application/indexdat;"
                         "application/datacrypt;image/tiff;"),
              std::string::npos);
    EXPECT_NE(entry.find("application/pdf;"), std::string::npos);
    EXPECT_NE(ReadFile(UserDir() + "/dbus-1/services/org.verdanta.PaxidViewer.service")
                  .find("Exec=\"/opt/Paxid Viewer/bin/paxidvw\" /AUTOMATION\n"),
              std::string::npos);
    if (ToolInstalled("desktop-file-validate")) {
        // Single quotes keep the shell from splitting the path; stderr is merged so any error text
        // lands in Out.
        const test::TCommandRun run = RunCapturingOutput("desktop-file-validate '" + desktop + "' 2>&1");
        EXPECT_EQ(run.ExitCode, 0) << run.Out;
        EXPECT_EQ(run.Out.find("error"), std::string::npos) << run.Out;
    }
}

// The desktop's own type detection (GIO over shared-mime-info) knows our
// types by name and by content once the package is installed.
TEST_F(RegistrationTest, DesktopDetectsOwnTypesByNameAndSignature) {
    if (!ToolInstalled("update-mime-database") || !ToolInstalled("gio")) {
        GTEST_SKIP() << "shared-mime-info tools or gio missing";
    }
    TRegPatch patch(FProgram);
    ASSERT_TRUE(patch.ChooseLocation());
    ASSERT_TRUE(patch.WriteFiles());
    WriteFile(FScratch / "list.paxid", "a.tif\r\nb.tif\r\n");
    // Explicit lengths are needed because these literals contain NUL bytes, which would otherwise
    // end the string early.
    WriteFile(FScratch / "pages.paxidcab", std::string("PK\x03\x04", 4) + std::string(40, '\0'));
    WriteFile(FScratch / "package.bin", std::string("DataCrypt\0\xA5\xAA\xA5\xAA\xA5\xAA", 16) + "payload bytes");
    WriteFile(FScratch / "index.dat", "\"I04T\"1;2;3\r\n");
    const struct {
        const char* File;
        const char* Type;
    } cases[] = {
        {"list.paxid", "application/paxid"},
        {"pages.paxidcab", "application/paxidcab"},
        {"package.bin", "application/datacrypt"},
        {"index.dat", "application/indexdat"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.File);
        // XDG_DATA_HOME points gio at the folder just written, and XDG_DATA_DIRS limits the system
        // side to /usr/share.
        const test::TCommandRun run = RunCapturingOutput("XDG_DATA_DIRS=/usr/share XDG_DATA_HOME='" + UserDir() +
                                                         "' gio info -a standard::content-type '" +
                                                         (FScratch / row.File) + "' 2>&1");
        EXPECT_NE(run.Out.find(std::string("standard::content-type: ") + row.Type), std::string::npos) << run.Out;
    }
}

TEST_F(RegistrationTest, ForeignFilesAreNeitherOverwrittenNorDeleted) {
    const std::string foreignEntry = "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n";
    std::filesystem::create_directories(UserDir() + "/applications");
    WriteFile(UserDir() + "/applications/paxidvw.desktop", foreignEntry);

    TRegPatch patch(FProgram);
    ASSERT_TRUE(patch.ChooseLocation());
    // The foreign desktop entry is kept and WriteFiles reports failure, yet the other files are
    // still written, as the MIME package check shows.
    EXPECT_FALSE(patch.WriteFiles()) << "a foreign file means the registration is incomplete";
    EXPECT_EQ(ReadFile(UserDir() + "/applications/paxidvw.desktop"), foreignEntry);
    EXPECT_TRUE(std::filesystem::exists(UserDir() + "/mime/packages/paxidvw.xml"));

    // Deletion removes only what is ours: the foreign entry stays while the package and the
    // service file go.
    EXPECT_TRUE(patch.DeleteFiles());
    EXPECT_EQ(ReadFile(UserDir() + "/applications/paxidvw.desktop"), foreignEntry);
    EXPECT_FALSE(std::filesystem::exists(UserDir() + "/mime/packages/paxidvw.xml"));
    EXPECT_FALSE(std::filesystem::exists(UserDir() + "/dbus-1/services/org.verdanta.PaxidViewer.service"));
    if (ToolInstalled("update-mime-database")) {
        EXPECT_EQ(ReadFile(UserDir() + "/mime/globs2").find("paxid"), std::string::npos)
            << "the database forgets the types again";
    }

    // A link planted where our file goes is not followed.
    WriteFile(FScratch / "target", "keep");
    std::filesystem::create_directories(UserDir() + "/dbus-1/services");
    std::filesystem::create_symlink(FScratch / "target", UserDir() + "/dbus-1/services/org.verdanta.PaxidViewer.service");
    // The service file's path is now a link to a file outside; writing refuses it and the target
    // keeps its contents.
    EXPECT_FALSE(patch.WriteFiles());
    EXPECT_EQ(ReadFile(FScratch / "target"), "keep");
}

TEST_F(RegistrationTest, StartModesDecideWhetherTheProcessGoesOn) {
    const struct {
        std::vector<std::string> CommandLine;
        bool Continue;
        bool Registered;
    } cases[] = {
        {{"paxidvw"}, true, true},
        {{"paxidvw", "/AUTOMATION"}, true, true},
        {{"paxidvw", "-embedding"}, true, true},
        {{"paxidvw", "/RegServer"}, false, true},
        {{"paxidvw", "-UNREGSERVER"}, false, false},
    };
    // Rows run in order against one user folder, so each Registered value is the state after that
    // row: the first four register, and the UNREGSERVER row removes the desktop entry. Switches
    // match regardless of case and with either / or - in front.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.CommandLine.back());
        const TStartAction action = RegisterAtStart(row.CommandLine, FProgram);
        EXPECT_EQ(action.Continue, row.Continue);
        EXPECT_EQ(action.ExitCode, 0);
        EXPECT_EQ(std::filesystem::exists(UserDir() + "/applications/paxidvw.desktop"), row.Registered);
    }
    EXPECT_EQ(StartModeOf({"p", "/automation"}), TStartMode::smAutomation);
    EXPECT_EQ(StartModeOf({"p", "/embedding"}), TStartMode::smEmbedding);
    EXPECT_EQ(StartModeOf({"p", "file.tif"}), TStartMode::smNormal);
}

TEST_F(RegistrationTest, NoWritableFolderStillStartsTheViewer) {
    WriteFile(FScratch / "plainfile", "x");
    // A data folder below a regular file cannot be created, so no folder is writable; a plain
    // start still continues while an explicit registration stops with exit code 1.
    TScopedEnv user("XDG_DATA_HOME", FScratch / "plainfile/share");
    const TStartAction normal = RegisterAtStart({"paxidvw"}, FProgram);
    EXPECT_TRUE(normal.Continue);
    const TStartAction reg = RegisterAtStart({"paxidvw", "/REGSERVER"}, FProgram);
    EXPECT_FALSE(reg.Continue);
    EXPECT_EQ(reg.ExitCode, 1);
}

TEST(ExecQuoting, QuotesReservedCharacters) {
    EXPECT_EQ(QuoteExecArgument("/usr/bin/paxidvw"), "/usr/bin/paxidvw");
    EXPECT_EQ(QuoteExecArgument("/a b/p"), "\"/a b/p\"");
    EXPECT_EQ(QuoteExecArgument("/a$b\"c`d\\e"), "\"/a\\$b\\\"c\\`d\\\\e\"");
}

}  // namespace
}  // namespace paxid
