// Office documents converted to PDF by the real LibreOffice: the documents are
// made with Info-ZIP by make-office-document, the PDF is read back with
// poppler's pdftotext. Without soffice every test is skipped with the reason.
#include "platform/office/OfficeConverter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace paxid {
namespace {

using namespace std::chrono_literals;

// The script path is built from PAXID_SOURCE_DIR.
const std::string kMakeDocument = std::string(PAXID_SOURCE_DIR) + "/tests/office/make-office-document";

// Without a name, the file is document.<format>, so another call with the same format rewrites the
// same file; the cache test relies on this. EXPECT lets a failed document build be reported
// without stopping the test.
std::string MakeDocument(const test::TScratchFolder& folder, const std::string& format, const std::string& text,
                         const std::string& name = "") {
    const std::string path = folder / (name.empty() ? "document." + format : name);
    EXPECT_EQ(test::RunCommand(kMakeDocument + " " + format + " '" + text + "' '" + path + "'"), 0);
    return path;
}

std::string PdfText(const std::string& pdf) {
    // "-" makes pdftotext write to standard output. Errors are discarded, so an unreadable PDF
    // gives empty text.
    return test::RunCapturingOutput("pdftotext -q '" + pdf + "' - 2>/dev/null").Out;
}

// Processes whose command line mentions text (soffice started by a converter
// whose work folder is text).
std::vector<pid_t> ProcessesMentioning(const std::string& text) {
    std::vector<pid_t> found;
    // closedir is the deleter, so the directory is closed on return. If opendir fails, proc is
    // null and the loop is skipped, giving an empty list.
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (proc) {
        const dirent* entry = ::readdir(proc.get());
        if (entry == nullptr) {
            break;
        }
        // Entries that are not numbers, such as "self", give 0 from atoi and are skipped. The
        // test's own process is never counted.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0 || pid == ::getpid()) {
            continue;
        }
        if (test::ProcessCommandLine(pid).find(text) != std::string::npos) {
            found.push_back(pid);
        }
    }
    return found;
}

// True once no process mentions text, within a few seconds: a killed process
// leaves the process table a moment after its signal (sooner on a quiet machine).
bool NoProcessMentioningSoon(const std::string& text) {
    // Tries 250 times at 20 ms intervals, which is about 5 s.
    for (int attempt = 0; attempt < 250; ++attempt) {
        if (ProcessesMentioning(text).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// With the error_code overload, a missing folder gives an empty set instead of throwing.
std::set<std::string> FolderNames(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class OfficeConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp skips the test body when the converter finds no program.
        if (TOfficeConverter(Options()).Program().empty()) {
            GTEST_SKIP() << "soffice is not installed: LibreOffice conversions cannot be tested here";
        }
    }

    // The work folder goes under FWork/office. Tests pass a short limit to force a time-out, and
    // three minutes otherwise.
    TOfficeConverter::TOptions Options(std::chrono::milliseconds limit = std::chrono::minutes(3)) const {
        TOfficeConverter::TOptions options;
        options.WorkFolder = FWork / "office";
        options.TimeLimit = limit;
        return options;
    }

    test::TScratchFolder FWork;
    test::TScratchFolder FSources;
    // This flag is never set, so it serves as the cancel flag for conversions that are not
    // cancelled.
    std::atomic<bool> FNoCancel{false};
};

TEST_F(OfficeConverterTest, WriterDocumentsBecomePdfWithTheirTextAndNothingIsWrittenBesideThem) {
    TOfficeConverter converter(Options());
    for (const std::string format : {"odt", "docx", "rtf"}) {
        SCOPED_TRACE(format);
        const std::string source = MakeDocument(FSources, format, "Quarterly figures " + format);
        // The names are taken before converting so that anything added beside the source shows up.
        const std::set<std::string> before = FolderNames(FSources.Path());
        const TOfficeResult result = converter.Convert(source, FNoCancel);
        ASSERT_EQ(result.Status, TOfficeStatus::Converted) << result.Message;
        EXPECT_FALSE(result.FromCache);
        // rfind at 0 is a prefix test, so the PDF must lie inside the converter's RunFolder.
        EXPECT_EQ(result.PdfFile.rfind(converter.RunFolder(), 0), 0u) << result.PdfFile;
        EXPECT_EQ(std::filesystem::path(result.PdfFile).filename(), "document.pdf") << "named after the document";
        EXPECT_NE(PdfText(result.PdfFile).find("Quarterly figures " + format), std::string::npos);
        // grep -c counts the lines reading "Pages: 1", so "1\n" means a single page.
        EXPECT_EQ(test::RunCapturingOutput("pdfinfo '" + result.PdfFile + "' | grep -c '^Pages: *1$'").Out, "1\n");
        // No lock file or output next to the user's document.
        EXPECT_EQ(FolderNames(FSources.Path()), before);
    }
    // The profile stays for the next run; the job folders are gone.
    const std::set<std::string> work = FolderNames(FWork / "office");
    // The LibreOffice profile must stay in the work folder after the conversions.
    EXPECT_TRUE(work.count("profile"));
    // Everything left in RunFolder must start with "converted", meaning only the outputs remain.
    for (const std::string& name : FolderNames(converter.RunFolder())) {
        EXPECT_EQ(name.rfind("converted", 0), 0u) << name;
    }
}

TEST_F(OfficeConverterTest, ConversionsAreCachedPerFileUntilClearedOrTheFileChanges) {
    // The lambda scope destroys the converter before the check below looks for its RunFolder.
    const std::string runFolder = [&] {
        TOfficeConverter converter(Options());
        const std::string source = MakeDocument(FSources, "odt", "First version");
        const TOfficeResult first = converter.Convert(source, FNoCancel);
        EXPECT_EQ(first.Status, TOfficeStatus::Converted) << first.Message;
        const auto started = std::chrono::steady_clock::now();
        // "./document.odt" is another spelling of the same file. FromCache being true, in under a
        // second, shows that the cache key does not depend on the spelling.
        const TOfficeResult again = converter.Convert(FSources / "./document.odt", FNoCancel);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << "no second LibreOffice run";
        EXPECT_TRUE(again.FromCache);
        EXPECT_EQ(again.PdfFile, first.PdfFile);
        EXPECT_EQ(converter.Cached(source), first.PdfFile);

        // Another file of the same name elsewhere is its own entry.
        test::TScratchFolder other;
        // A file with the same name in another folder must get its own entry, so the cache holds
        // 2.
        const TOfficeResult elsewhere = converter.Convert(MakeDocument(other, "odt", "Other folder"), FNoCancel);
        EXPECT_EQ(elsewhere.Status, TOfficeStatus::Converted);
        EXPECT_NE(elsewhere.PdfFile, first.PdfFile);
        EXPECT_EQ(converter.CacheSize(), 2u);

        // A changed file is converted again.
        std::this_thread::sleep_for(20ms);
        // This rewrites document.odt in place, because the default name for odt is reused.
        MakeDocument(FSources, "odt", "Second version");
        const TOfficeResult changed = converter.Convert(source, FNoCancel);
        EXPECT_FALSE(changed.FromCache);
        EXPECT_NE(PdfText(changed.PdfFile).find("Second version"), std::string::npos);

        // ClearCache must delete every cached PDF and leave RunFolder empty.
        converter.ClearCache();
        EXPECT_EQ(converter.CacheSize(), 0u);
        EXPECT_TRUE(converter.Cached(source).empty());
        for (const std::string& pdf : {first.PdfFile, elsewhere.PdfFile, changed.PdfFile}) {
            EXPECT_NE(::access(pdf.c_str(), F_OK), 0) << pdf << " was not removed";
        }
        EXPECT_TRUE(FolderNames(converter.RunFolder()).empty());
        const TOfficeResult afterClear = converter.Convert(source, FNoCancel);
        EXPECT_FALSE(afterClear.FromCache);
        EXPECT_EQ(afterClear.Status, TOfficeStatus::Converted);
        return converter.RunFolder();
    }();
    // After the converter is destroyed, access must fail because its run folder is gone.
    EXPECT_NE(::access(runFolder.c_str(), F_OK), 0) << "the converter's folder outlives it";
}

TEST_F(OfficeConverterTest, BrokenOrMissingDocumentsFailWithAReason) {
    TOfficeConverter converter(Options());
    // The file begins with the ZIP signature, so it looks like a docx until LibreOffice reads it.
    test::WriteFile(FSources / "broken.docx", std::string("PK\3\4", 4) + "not really a document");
    const TOfficeResult broken = converter.Convert(FSources / "broken.docx", FNoCancel);
    EXPECT_EQ(broken.Status, TOfficeStatus::Failed);
    EXPECT_NE(broken.Message.find("could not convert"), std::string::npos) << broken.Message;
    EXPECT_TRUE(broken.PdfFile.empty());
    // A failed conversion must not be cached.
    EXPECT_EQ(converter.CacheSize(), 0u);

    const TOfficeResult missing = converter.Convert(FSources / "gone.docx", FNoCancel);
    EXPECT_EQ(missing.Status, TOfficeStatus::Failed);
    EXPECT_NE(missing.Message.find("cannot be read"), std::string::npos) << missing.Message;
}

TEST_F(OfficeConverterTest, CancellingOrTheTimeLimitStopsLibreOfficeAndItsWholeProcessGroup) {
    const std::string source = MakeDocument(FSources, "docx", "Never shown");
    {
        SCOPED_TRACE("time limit");
        // 300 ms is expected to end the run before LibreOffice finishes. The whole call must still
        // return within 10 s.
        TOfficeConverter converter(Options(300ms));
        const auto started = std::chrono::steady_clock::now();
        const TOfficeResult result = converter.Convert(source, FNoCancel);
        EXPECT_EQ(result.Status, TOfficeStatus::TimedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        EXPECT_NE(result.Message.find("did not finish"), std::string::npos) << result.Message;
        // After the time-out, no process may still name the work folder on its command line.
        EXPECT_TRUE(NoProcessMentioningSoon(FWork / "office")) << "soffice outlived its time limit";
    }
    {
        SCOPED_TRACE("cancelled job");
        TOfficeConverter converter(Options());
        std::promise<TOfficeResult> reported;
        bool called = false;
        auto job = std::make_unique<TOfficeJob>(converter, source, [&](const TOfficeResult& result) {
            called = true;
            reported.set_value(result);
        });
        // Wait until soffice runs, then leave the page. (Looked at once: while
        // its launcher execs the next program, no process may name the folder.)
        bool running = false;
        // Polls up to 500 × 10 ms, which is 5 s.
        for (int i = 0; i < 500 && !running; ++i) {
            running = !ProcessesMentioning(FWork / "office").empty();
            if (!running) {
                std::this_thread::sleep_for(10ms);
            }
        }
        EXPECT_TRUE(running);
        const auto started = std::chrono::steady_clock::now();
        // Resetting the job is the cancel. It must return within 5 s, never call the callback,
        // leave no soffice behind and cache nothing.
        job.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        EXPECT_FALSE(called) << "a cancelled job reports nothing";
        EXPECT_TRUE(NoProcessMentioningSoon(FWork / "office")) << "soffice outlived the cancel";
        EXPECT_EQ(converter.CacheSize(), 0u);
    }
}

TEST_F(OfficeConverterTest, ACrashOfLibreOfficeIsReportedAsSuch) {
    TOfficeConverter converter(Options());
    const std::string source = MakeDocument(FSources, "odt", "Crash here");
    // Convert runs on another thread so that this thread can find and kill soffice.bin while it
    // works.
    std::future<TOfficeResult> result =
        std::async(std::launch::async, [&] { return converter.Convert(source, FNoCancel); });
    // Kill soffice.bin (not the script around it) as a fault of its own would.
    bool killed = false;
    // Polls up to 3000 × 10 ms, which is 30 s. Each pass signals every soffice.bin found under the
    // work folder.
    for (int i = 0; i < 3000 && !killed; ++i) {
        for (const pid_t pid : ProcessesMentioning(FWork / "office")) {
            if (test::ProcessCommandLine(pid).find("soffice.bin") != std::string::npos) {
                // SIGSEGV sent from outside makes soffice.bin end the way a crash of its own
                // would.
                killed = ::kill(pid, SIGSEGV) == 0;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(killed) << "soffice.bin never ran";
    const TOfficeResult crashed = result.get();
    EXPECT_EQ(crashed.Status, TOfficeStatus::Crashed) << crashed.Message;
    EXPECT_NE(crashed.Message.find("stopped unexpectedly"), std::string::npos) << crashed.Message;
    EXPECT_TRUE(NoProcessMentioningSoon(FWork / "office"));
    // The next conversion works again.
    const TOfficeResult next = converter.Convert(source, FNoCancel);
    // The converter must stay usable after a crash.
    EXPECT_EQ(next.Status, TOfficeStatus::Converted) << next.Message;
}

TEST(OfficeConverterWithoutLibreOffice, SaysSoAndNeverStartsAnything) {
    test::TScratchFolder folder;
    test::WriteFile(folder / "letter.doc", "anything");
    struct TRow {
        const char* Name;
        std::string Program;
        std::optional<std::string> Environment;
    };
    // The rows are an explicit program that does not exist, no program option but PAXID_SOFFICE
    // naming a missing file, and a program path that is an ordinary file.
    for (const TRow& row : {TRow{"program that does not exist", "/nonexistent/soffice", std::nullopt},
                            TRow{"environment names none", "", std::string("/nonexistent/soffice")},
                            TRow{"not executable", folder / "letter.doc", std::nullopt}}) {
        SCOPED_TRACE(row.Name);
        // PAXID_SOFFICE is given each row's value for this iteration only.
        const test::TScopedEnv environment("PAXID_SOFFICE", row.Environment);
        TOfficeConverter::TOptions options;
        options.Program = row.Program;
        options.WorkFolder = folder / "office";
        TOfficeConverter converter(options);
        EXPECT_FALSE(converter.Available());
        std::atomic<bool> cancel{false};
        const TOfficeResult result = converter.Convert(folder / "letter.doc", cancel);
        EXPECT_EQ(result.Status, TOfficeStatus::NoOffice);
        EXPECT_NE(result.Message.find("LibreOffice is not installed"), std::string::npos);
        // The work folder must never be created when no LibreOffice is found.
        EXPECT_NE(::access((folder / "office").c_str(), F_OK), 0) << "nothing is made without LibreOffice";
    }
}

}  // namespace
}  // namespace paxid
