/*
 * Tests file helpers: temporary names, file sizes, readability, canonical paths, path splitting
 * and the program's version record. TempNameTest points PAXID_TEMP_DIR at a fresh scratch folder,
 * and most name tests pass a function that supplies the numbers to try, so the skipping can be
 * traced case by case. A name is pxdtmp, a decimal number and the extension, with .tmp when none
 * is given. A number is skipped when any file with that base exists, or when it was already given.
 */
#include "foundation/pFileUtils.h"

#include "platform/programdir/ProgramDir.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

namespace paxid {
namespace {

using test::TScopedEnv;
using test::TScratchFolder;
using test::WriteFile;

class TempNameTest : public ::testing::Test {
protected:
    TScratchFolder FFolder;
    // Declared after FFolder so the folder exists before the variable names it.
    TScopedEnv FTemp{"PAXID_TEMP_DIR", FFolder.Path()};
};

TEST_F(TempNameTest, NamesLieInTheTemporaryFolderWithTheirExtension) {
    EXPECT_EQ(GetTempDir(), FFolder.Path() + "/");
    const std::string plain = MakeTempFileName("");
    EXPECT_EQ(plain.rfind(FFolder.Path() + "/pxdtmp", 0), 0u) << plain;
    EXPECT_EQ(plain.substr(plain.size() - 4), ".tmp");
    const std::string tiff = MakeTempFileName(".tif");
    EXPECT_EQ(tiff.substr(tiff.size() - 4), ".tif");
    // Cuts out the digits: after the folder, "/pxdtmp" takes 7 characters and ".tif" takes 4. For
    // example, folder + "/pxdtmp42.tif" yields "42".
    const std::string number = tiff.substr(FFolder.Path().size() + 7, tiff.size() - FFolder.Path().size() - 11);
    EXPECT_FALSE(number.empty());
    EXPECT_TRUE(number == "0" || number.front() != '0') << number;
    EXPECT_LT(std::stoul(number), 1000000u);
    EXPECT_FALSE(std::filesystem::exists(tiff)) << "the name is not reserved";
}

TEST_F(TempNameTest, BaseNamesTakenWithAnyExtensionAreSkipped) {
    WriteFile(FFolder / "pxdtmp5.abc", "");
    WriteFile(FFolder / "pxdtmp6", "");
    WriteFile(FFolder / "pxdtmp70.tif", "");  // only a longer number: does not take 7
    // The draws 5, 6 and 7 come in turn. 5 is taken by pxdtmp5.abc and 6 by the extensionless
    // pxdtmp6, so 7 is used.
    std::deque<std::uint32_t> draws{5, 6, 7};
    const std::string name = MakeTempFileName(".tif", [&draws] {
        const std::uint32_t next = draws.front();
        draws.pop_front();
        return next;
    });
    EXPECT_EQ(name, FFolder / "pxdtmp7.tif");
}

// Draws the given numbers in turn.
std::function<std::uint32_t()> Draws(std::deque<std::uint32_t> numbers) {
    // mutable lets the copied deque be consumed across calls. front on an empty deque is
    // undefined, so each list must hold every number the call draws.
    return [numbers]() mutable {
        const std::uint32_t next = numbers.front();
        numbers.pop_front();
        return next;
    };
}

TEST_F(TempNameTest, ANumberIsNeverGivenTwiceWhateverTheExtension) {
    EXPECT_EQ(MakeTempFileName(".tif", Draws({9})), FFolder / "pxdtmp9.tif");
    EXPECT_FALSE(std::filesystem::exists(FFolder / "pxdtmp9.tif")) << "the name is left to its creator";
    EXPECT_EQ(MakeTempFileName(".png", Draws({9, 9, 10})), FFolder / "pxdtmp10.png")
        << "9 is taken although no file pxdtmp9.png exists";
    // 9 and 10 were both given already, so 11 follows, with .tmp for the empty extension.
    EXPECT_EQ(MakeTempFileName("", Draws({9, 10, 11})), FFolder / "pxdtmp11.tmp");
}

TEST_F(TempNameTest, ANameCreatedAfterTheFolderWasListedIsStillNeverGiven) {
    EXPECT_EQ(MakeTempFileName(".tif", Draws({1})), FFolder / "pxdtmp1.tif");  // lists the folder
    WriteFile(FFolder / "pxdtmp2.tif", "another viewer's file");
    EXPECT_EQ(MakeTempFileName(".tif", Draws({2, 3})), FFolder / "pxdtmp3.tif")
        << "the exclusive creation finds what the listing could not";
    EXPECT_EQ(test::ReadFile(FFolder / "pxdtmp2.tif"), "another viewer's file");
    // A dangling link sits at pxdtmp4.tif. The name must be skipped and the link's target must
    // never be created.
    std::filesystem::create_symlink(FFolder / "elsewhere", FFolder / "pxdtmp4.tif");
    EXPECT_EQ(MakeTempFileName(".tif", Draws({4, 5})), FFolder / "pxdtmp5.tif") << "a link is never followed";
    EXPECT_FALSE(std::filesystem::exists(FFolder / "elsewhere"));
}

TEST_F(TempNameTest, ConcurrentCallersNeverShareANumber) {
    constexpr int kThreads = 4;
    constexpr int kNamesEach = 50;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &names] {
            // Every thread draws 0, 1, 2 and so on modulo 400, so threads keep hitting the same
            // numbers and each must skip those the others took.
            std::uint32_t counter = 0;  // every thread draws the same small range
            for (int i = 0; i < kNamesEach; ++i) {
                names[t].push_back(MakeTempFileName(t % 2 == 0 ? ".tif" : "", [&counter] { return counter++ % 400; }));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::set<std::string> numbers;
    for (const auto& list : names) {
        for (const std::string& name : list) {
            // Keys on the path up to the first dot after the folder, so pxdtmp3.tif and
            // pxdtmp3.tmp count as the same number. 200 distinct keys show that no number was
            // shared.
            numbers.insert(name.substr(0, name.find('.', FFolder.Path().size())));
        }
    }
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kThreads * kNamesEach));
}

TEST(FileUtils, SizesAndReadabilityOfNames) {
    TScratchFolder folder;
    WriteFile(folder / "five", "12345");
    // Missing files, folders and the empty name all report 0, so a size of 0 does not tell an
    // empty file from an absent one.
    EXPECT_EQ(FileSizeOf(folder / "five"), 5);
    EXPECT_EQ(FileSizeOf(folder / "missing"), 0);
    EXPECT_EQ(FileSizeOf(folder.Path()), 0);
    EXPECT_EQ(FileSizeOf(""), 0);
    EXPECT_TRUE(CanOpenForRead(folder / "five"));
    EXPECT_FALSE(CanOpenForRead(folder / "missing"));
    EXPECT_FALSE(CanOpenForRead(folder.Path()));
}

TEST(FileUtils, ResolveShellPathGivesTheCanonicalName) {
    TScratchFolder folder;
    WriteFile(folder / "real.tif", "");
    std::filesystem::create_symlink(folder / "real.tif", folder / "link.tif");
    const std::string canonical = std::filesystem::canonical(folder / "real.tif").string();
    EXPECT_EQ(ResolveShellPath(folder / "link.tif"), canonical);
    // A missing part makes resolution fail even when a later .. would cancel it, because each part
    // is resolved on disk.
    EXPECT_EQ(ResolveShellPath(folder.Path() + "/./sub/../real.tif"), "");  // "sub" does not exist
    EXPECT_EQ(ResolveShellPath(folder.Path() + "/./real.tif"), canonical);
    EXPECT_EQ(ResolveShellPath(folder / "missing"), "");
    EXPECT_EQ(ResolveShellPath(""), "");
}

TEST(FileUtils, PathPartsAreSplitAtTheLastSlash) {
    EXPECT_EQ(ExtractFileName("/a/b/c.tif"), "c.tif");
    // The folder part keeps its trailing slash, and it is empty when the name has no slash.
    EXPECT_EQ(ExtractFilePath("/a/b/c.tif"), "/a/b/");
    EXPECT_EQ(ExtractFileName("c.tif"), "c.tif");
    EXPECT_EQ(ExtractFilePath("c.tif"), "");
}

TEST(FileUtils, OnlyTheProgramItselfHasAVersionRecord) {
    // The program's own executable carries a version record with company, product and file version
    // fields.
    const TFileVersionInfo own = ReadFileVersionInfo(ProgramExecutablePath());
    EXPECT_EQ(own.CompanyName, "Verdanta");
    EXPECT_EQ(own.ProductName, "Paxid Viewer");
    EXPECT_EQ(own.FileVersion, "3.0.0.1");

    TScratchFolder folder;
    WriteFile(folder / "other", "x");
    // Any other file, and a missing one, give empty fields rather than an error.
    const TFileVersionInfo other = ReadFileVersionInfo(folder / "other");
    EXPECT_EQ(other.CompanyName, "");
    EXPECT_EQ(other.FileVersion, "");
    EXPECT_EQ(ReadFileVersionInfo(folder / "missing").ProductName, "");

    const TProgramVersionInfo program = GetProgramVersionInfo();
    EXPECT_EQ(program.ObjName, "");
    EXPECT_EQ(program.ModuleFilename, ProgramExecutablePath());
    EXPECT_EQ(program.VerStr, "3.0.0.1");
    EXPECT_EQ(program.BuildNum, 1);
}

}  // namespace
}  // namespace paxid
