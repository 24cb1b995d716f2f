/*
 * End-to-end tests of the paxid command-line tool. Paxid builds a shell command that enters the
 * scratch folder and points settings, temporary and program folders into it through
 * PAXID_CONFIG_DIR, PAXID_TEMP_DIR and PAXID_PROGRAM_DIR. It sends standard output and error to
 * files that are read back into a TToolRun. SetUp creates the program and config folders before
 * each test. The tests check exit codes, error text, JSON output, and page counts read back with
 * FileInfo. They expect 0 when done, 1 for bad or missing arguments, and 2 when nothing was
 * written or printed.
 */
#include "AppTestSupport.h"

#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace paxid {
namespace {

struct TToolRun {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// The paxid tool run end to end in a scratch folder with its own settings,
// temporary folder and program folder.
class PaxidToolTest : public ::testing::Test {
protected:
    // Every path is single-quoted so spaces in it survive the shell. Output goes to files rather
    // than a pipe, so both streams can be read separately after the run.
    TToolRun Paxid(const std::string& arguments) const {
        const std::string command = "cd '" + FFolder.Path() + "' && PAXID_CONFIG_DIR='" + (FFolder / "config") +
                                    "' PAXID_TEMP_DIR='" + (FFolder / "tmp") + "' PAXID_PROGRAM_DIR='" +
                                    (FFolder / "program") + "' " + PAXID_BINARY + " " + arguments + " > '" +
                                    (FFolder / "stdout") + "' 2> '" + (FFolder / "stderr") + "'";
        TToolRun run;
        run.ExitCode = test::RunCommand(command);
        run.Out = test::ReadFile(FFolder / "stdout");
        run.Err = test::ReadFile(FFolder / "stderr");
        return run;
    }
    // Gives -1 when FileInfo fails, which includes a file that does not exist. The cases use this
    // to assert that nothing was written.
    int Pages(const std::string& name) const {
        TImageFileInfo info;
        return FileInfo(FFolder / name, 0, info) == kImagingSuccess ? info.TotalPages : -1;
    }
    void SetUp() override {
        std::filesystem::create_directories(FFolder / "program");
        std::filesystem::create_directories(FFolder / "config");
    }

    test::TScratchFolder FFolder;
};

TEST_F(PaxidToolTest, SaveWritesTheDocumentByTheExtension) {
    test::MakeImage(FFolder / "five.tif", 5);
    const struct {
        const char* Arguments;
        const char* Output;
        int Pages;
    } cases[] = {
        {"save part.tif --from 2 --to 3 -- five.tif", "part.tif", 2},
        {"save whole.pdf --from 2 --to 3 five.tif", "whole.pdf", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TToolRun run = Paxid(c.Arguments);
        EXPECT_EQ(run.ExitCode, 0) << run.Err;
        EXPECT_EQ(Pages(c.Output), c.Pages);
    }
    const TToolRun unsupported = Paxid("save out.docx -- five.tif");
    EXPECT_EQ(unsupported.ExitCode, 2);
    EXPECT_NE(unsupported.Err.find("Not supported"), std::string::npos) << unsupported.Err;
    // "save" without an output name is a usage error, 1, unlike the unwritable save above, which
    // gives 2.
    EXPECT_EQ(Paxid("save").ExitCode, 1);
}

TEST_F(PaxidToolTest, SaveReplacesUnlessAskedToAppendAndExitsTwoWhenNotWritten) {
    test::MakeImage(FFolder / "five.tif", 5);
    test::WriteFile(FFolder / "old.pdf", "not a PDF");
    test::WriteFile(FFolder / "other.pdf", "not a PDF either");
    test::WriteFile(FFolder / "note.txt", "words");
    // 248 characters plus ".tif" make a 252-character name, just under the 255-byte name limit of
    // common Linux file systems.
    const std::string longName = std::string(248, 'n') + ".tif";
    const struct {
        const char* Behaviour;
        std::string Arguments;
        const char* Output;
        int ExitCode;
        int Pages;
    } cases[] = {
        {"first save", "save part.tif --from 2 --to 3 -- five.tif", "part.tif", 0, 2},
        {"saving again replaces", "save part.tif -- five.tif", "part.tif", 0, 5},
        {"appending adds", "save part.tif --append --from 1 --to 1 -- five.tif", "part.tif", 0, 6},
        {"a name near the length limit", "save " + longName + " -- five.tif", nullptr, 0, 5},
        {"a PDF over a file that is not one", "save old.pdf --from 1 --to 1 -- five.tif", "old.pdf", 0, 5},
        {"appending to a file that is not a PDF", "save other.pdf --append -- five.tif", "other.pdf", 2, -1},
        {"no image page for a one-page format", "save page.png -- note.txt", "page.png", 2, -1},
        {"a folder that does not exist", "save none/out.tif -- five.tif", "none/out.tif", 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Behaviour);
        const TToolRun run = Paxid(c.Arguments);
        EXPECT_EQ(run.ExitCode, c.ExitCode) << run.Err;
        // A null Output stands for the long name, which a const char* field cannot hold.
        EXPECT_EQ(Pages(c.Output ? std::string(c.Output) : longName), c.Pages);
        if (c.ExitCode == 2) {
            EXPECT_NE(run.Err.find("not written: "), std::string::npos) << "the reason is given: " << run.Err;
        }
    }
    // The failed append must leave the existing file's bytes untouched.
    EXPECT_EQ(test::ReadFile(FFolder / "other.pdf"), "not a PDF either");
    const TToolRun other = Paxid("pages --append -- five.tif");
    EXPECT_EQ(other.ExitCode, 1) << "only save appends";
}

TEST_F(PaxidToolTest, PrintWritesAPdfOfTheImagePages) {
    test::MakeImage(FFolder / "two.tif", 2);
    test::WriteFile(FFolder / "note.txt", "words");
    // note.txt has no image page, so its page is reported on standard error. With no language file
    // loaded the message text is "Untranslated".
    const TToolRun all = Paxid("print --pdf all.pdf --fit -- two.tif note.txt");
    EXPECT_EQ(all.ExitCode, 0) << all.Err;
    EXPECT_EQ(Pages("all.pdf"), 2);
    EXPECT_NE(all.Err.find("Paxid Viewer: Untranslated"), std::string::npos) << "the other page is reported";
    // After ENG.lng is copied into the program folder, the same run prints English text, so the
    // tool reads its language from PAXID_PROGRAM_DIR.
    std::filesystem::copy_file(std::string(PAXID_SOURCE_DIR) + "/data/lang/ENG.lng", FFolder / "program/ENG.lng");
    const TToolRun english = Paxid("print --pdf all.pdf -- two.tif note.txt");
    EXPECT_NE(english.Err.find("Paxid Viewer: Only the image pages were printed.\r\n"), std::string::npos)
        << "the language file of the program folder";
    // An A4 page is 595 by 842 points, so 595 in pdfinfo's page size marks the default size.
    test::RunCommand("pdfinfo '" + (FFolder / "all.pdf") + "' > '" + (FFolder / "info") + "'");
    EXPECT_NE(test::ReadFile(FFolder / "info").find("595"), std::string::npos) << "A4 by default";

    const TToolRun range = Paxid("print --pdf one.pdf --from 2 --to 2 --page-size Letter --dpi 150 -- two.tif");
    EXPECT_EQ(range.ExitCode, 0) << range.Err;
    EXPECT_EQ(Pages("one.pdf"), 1);
    test::RunCommand("pdfinfo '" + (FFolder / "one.pdf") + "' > '" + (FFolder / "info") + "'");
    EXPECT_NE(test::ReadFile(FFolder / "info").find("612"), std::string::npos) << "Letter is 612 points wide";

    // note.txt alone gives no image page to print, hence 2. Leaving out --pdf or naming an unknown
    // page size is a usage error, 1.
    EXPECT_EQ(Paxid("print --pdf none.pdf -- note.txt").ExitCode, 2) << "nothing to print";
    EXPECT_EQ(Paxid("print -- two.tif").ExitCode, 1);
    EXPECT_EQ(Paxid("print --pdf x.pdf --page-size Z9 -- two.tif").ExitCode, 1);
}

TEST_F(PaxidToolTest, StateReportsFlagsAndControls) {
    test::MakeImage(FFolder / "two.tif", 2);
    // Arguments after "--" reach the viewer as its own command line. -lock_save turns saving off,
    // and -next comes before any page exists, so the index stays 0.
    const TToolRun run = Paxid("state --json -- -lock_save two.tif -next");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const nlohmann::json state = nlohmann::json::parse(run.Out);
    EXPECT_EQ(state["flags"]["UISaveEnabled"], false);
    EXPECT_EQ(state["flags"]["UIPrintEnabled"], true);
    EXPECT_EQ(state["flags"]["ReadOnly"], false);
    EXPECT_EQ(state["pageCount"], 2);
    EXPECT_EQ(state["currentIndex"], 0) << "a command-line -next acts before any page exists";
    EXPECT_EQ(state["controls"]["miSave"], false);
    EXPECT_EQ(state["controls"]["miNextPage"], true);
    EXPECT_EQ(state["controls"]["miPrint"], true);
    EXPECT_EQ(state["pageNumberText"], "1");
}

TEST_F(PaxidToolTest, PagesCarryTheirCaptions) {
    test::MakeImage(FFolder / "two.tif", 2);
    // A .paxid list names one source per line, here with \r\n line ends.
    test::WriteFile(FFolder / "list.paxid", "two.tif\r\n");
    const TToolRun run = Paxid("pages --json list.paxid");
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const nlohmann::json document = nlohmann::json::parse(run.Out);
    // A caption is "Page n of m", a \r\n, then the file name. Writing ThumbShowTextLevel=0 into
    // the settings file below drops the file-name line.
    EXPECT_EQ(document["pages"][0]["caption"], "Page 1 of 2\r\ntwo.tif");
    EXPECT_EQ(document["pages"][1]["caption"], "Page 2 of 2\r\ntwo.tif");
    test::WriteFile(FFolder / "config/Paxid Viewer.ini", "[Settings]\r\nThumbShowTextLevel=0\r\n");
    EXPECT_EQ(nlohmann::json::parse(Paxid("pages --json list.paxid").Out)["pages"][0]["caption"], "Page 1 of 2");
}

TEST_F(PaxidToolTest, DiagWritesThePackageAndPrintsItsPath) {
    // The package goes into the program folder, and its path is the only standard output, ending
    // with a newline.
    const TToolRun run = Paxid("diag");
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, FFolder / "program/_debug.zip\n");
    EXPECT_TRUE(std::filesystem::exists(FFolder / "program/_debug.zip"));
}

}  // namespace
}  // namespace paxid
