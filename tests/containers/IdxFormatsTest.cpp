/*
 * Checks how index records are split into fields and numbers, how the exact quoted code in a
 * record's first field selects one of three layouts, and how each layout turns a record into
 * document files. Files are sought in the folder that holds the index. The fixture gives each test
 * a scratch folder, creates files there, and expands records against an index path inside it.
 * IndexDataChildNames is also checked: it picks a record by its 1-based line number, across all
 * three kinds of line end, across the 64 KiB read pieces, and with a stop request already made.
 */
#include "document/pIdxFormats.h"

#include "containers/ContainerTestSupport.h"
#include "retrieval/pDLStop.h"

#include <gtest/gtest.h>

#include <chrono>

namespace paxid {
namespace {

using test::WriteFile;

// Each test gets its own scratch folder. The helpers create files in it and build the full paths
// the expansion is expected to return.
class IdxFormatsTest : public ::testing::Test {
protected:
    // The trailing '/' lets InFolder join names by plain concatenation, which must match the paths
    // the expansion produces exactly.
    std::string Folder() const { return FFolder.Path() + "/"; }
    // Parent folders are created first so names like "0000000042/b.tif" also create their
    // subfolder. Each file holds its own name, but only whether it exists matters to these tests.
    void Touch(const std::string& name) {
        std::filesystem::create_directories(std::filesystem::path(FFolder / name).parent_path());
        WriteFile(FFolder / name, name);
    }
    // The index path only tells the expansion which folder to search. The record is passed
    // directly, and the tests that use Expand never write index.dat itself.
    std::vector<std::string> Expand(const std::string& record) {
        std::vector<std::string> files;
        ExpandIndexData(FFolder / "index.dat", record, files);
        return files;
    }
    std::vector<std::string> InFolder(const std::vector<std::string>& names) {
        std::vector<std::string> paths;
        for (const std::string& name : names) {
            paths.push_back(Folder() + name);
        }
        return paths;
    }

    test::TScratchFolder FFolder;
};

// Fields split at every ';', even inside quotes, so "a;b" yields "a" and "b". One quote is
// stripped from each end, so the field written with doubled quotes around q becomes "q". A field
// number past the end (9 of 6) gives the last field, "14".
TEST(IdxFields, FieldsAreSplitBySemicolonsWithOneQuoteStrippedEachEnd) {
    TIdxFormatSPSDMVCS format;
    const std::string record = "\"I02r\";\"a;b\";\"\"q\"\";12;14";
    struct TCase {
        int K;
        const char* Field;
    };
    for (const TCase row : {TCase{1, "I02r"}, TCase{2, "a"}, TCase{3, "b"}, TCase{4, "\"q\""}, TCase{5, "12"},
                            TCase{6, "14"}, TCase{9, "14"}}) {
        SCOPED_TRACE(row.K);
        EXPECT_EQ(format.Field(record, row.K), row.Field);
    }
    EXPECT_EQ(format.Field("no separators", 3), "no separators") << "a record without ';' is one field";
    EXPECT_EQ(format.NumberField(record, 5), 12);
    // NumberField gives 0 for text and for values beyond 32-bit range, such as 99999999999. It
    // accepts a leading minus.
    EXPECT_EQ(format.NumberField(record, 2), 0) << "not a number counts as 0";
    EXPECT_EQ(format.NumberField("\"I02r\";;;99999999999;1", 4), 0) << "out of range counts as 0";
    EXPECT_EQ(format.NumberField("\"I02r\";;;-7;1", 4), -7);
}

// Padding widens to the given width and never truncates: 123 at width 2 stays "123", and width 0
// adds nothing.
TEST(IdxFields, ZeroPaddingOnlyWidens) {
    EXPECT_EQ(ZeroPadded(12, 8), "00000012");
    EXPECT_EQ(ZeroPadded(12, 0), "12");
    EXPECT_EQ(ZeroPadded(123, 2), "123");
    EXPECT_EQ(ZeroPadded(0, 10), "0000000000");
}

// The layout is chosen by the exact first field, quotes and case included: "I02r" gives Id 1,
// "I05u" gives 3, "I04t" gives 5. An upper-case R, missing quotes, no ';' after the code, or an
// empty record each give nullptr.
TEST(IdxClasses, LayoutsCarryTheirDataAndAreChosenByTheExactCode) {
    struct TCase {
        const char* Record;
        int Id;  // 0: no layout
        const char* Name;
    };
    const std::vector<TCase> cases = {
        {"\"I02r\";x;y;1;2", 1, "SPSDMVCS"}, {"\"I05u\";x;7", 3, "SPMDMVCS"}, {"\"I04t\";x;7;2", 5, "MPSDMVCS"},
        {"\"I02R\";x;y;1;2", 0, ""},        {"I02r;x;y;1;2", 0, ""},         {"\"I02r\"x;1", 0, ""},
        {"", 0, ""},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Record);
        const std::unique_ptr<TIdxFormatClass> format = IdxFormatFor(row.Record);
        if (row.Id == 0) {
            EXPECT_EQ(format, nullptr);
            continue;
        }
        ASSERT_NE(format, nullptr);
        EXPECT_EQ(format->Id, row.Id);
        EXPECT_EQ(format->Name, row.Name);
        EXPECT_EQ(format->Separator, ';');
    }
    // For this layout the count is last minus first plus one: 14 - 12 + 1 = 3. The MPSD layout
    // reads the first number from field 3 and the count from field 4. A count that is not a number
    // gives -1 here, not the 0 that NumberField gives.
    TIdxFormatSPSDMVCS spsd;
    EXPECT_EQ(spsd.FirstDocNo("\"I02r\";x;y;12;14"), 12);
    EXPECT_EQ(spsd.LastDocNo("\"I02r\";x;y;12;14"), 14);
    EXPECT_EQ(spsd.DocCount("\"I02r\";x;y;12;14"), 3);
    TIdxFormatMPSDMVCS mpsd;
    EXPECT_EQ(mpsd.FirstDocNo("\"I04t\";x;42;5"), 42);
    EXPECT_EQ(mpsd.DocCount("\"I04t\";x;42;5"), 5);
    EXPECT_EQ(mpsd.DocCount("\"I04t\";x;42;many"), -1);
}

// The entries numbered 12 to 14 sit at indexes 1 to 3, whatever their padding or extension,
// including "13.pdf" and a name with no extension. They are reported and removed from the vector,
// leaving 11 and 15. Calling again finds nothing in range and sets firstIndex to -1.
TEST(IdxClasses, FindRangeTakesTheRunOfEntriesInTheRecordsRange) {
    TIdxFormatSPSDMVCS format;
    std::vector<std::string> entries = {"/d/00000011.tif", "/d/00000012.tif", "/d/13.pdf", "/d/00000014",
                                        "/d/00000015.tif"};
    std::int32_t firstIndex = 0, lastIndex = 0, firstNo = 0, lastNo = 0;
    format.FindRange("\"I02r\";x;y;12;14", entries, firstIndex, lastIndex, firstNo, lastNo);
    EXPECT_EQ(std::vector<std::int32_t>({firstIndex, lastIndex, firstNo, lastNo}),
              std::vector<std::int32_t>({1, 3, 12, 14}));
    EXPECT_EQ(entries, (std::vector<std::string>{"/d/00000011.tif", "/d/00000015.tif"}));
    format.FindRange("\"I02r\";x;y;12;14", entries, firstIndex, lastIndex, firstNo, lastNo);
    EXPECT_EQ(firstIndex, -1);
}

// The width comes from the first number found. Number 12 exists with eight digits, so 13 is taken
// as "00000013.pdf" and the unpadded "13.tif" is ignored. Any extension, or none, is accepted. A
// reversed range or an upper-case code yields nothing.
TEST_F(IdxFormatsTest, SpsdFindsTheDigitWidthOnceAndNamesEveryNumberInOrder) {
    Touch("00000012.tif");
    Touch("00000013.pdf");
    Touch("00000014");
    Touch("00000015.tif");
    Touch("13.tif");  // another width: not the folder's
    EXPECT_EQ(Expand("\"I02r\";a;b;12;14"), InFolder({"00000012.tif", "00000013.pdf", "00000014"}));
    EXPECT_EQ(Expand("\"I02r\";a;b;14;12"), std::vector<std::string>()) << "last below first";
    EXPECT_EQ(Expand("\"I02R\";a;b;12;14"), std::vector<std::string>()) << "upper-case code";
}

// In the first case, 12 exists unpadded, so the eight-digit 14 is skipped. In the second, 12 is
// missing and 13 is found with ten digits, so "0000000014.jpg" is taken and the eight-digit 14 is
// not. In the third, eight digits win for 12, after which the unpadded 13 no longer matches.
TEST_F(IdxFormatsTest, SpsdWidthComesFromTheFirstNumberThatExists) {
    struct TCase {
        const char* Name;
        std::vector<std::string> Files;
        std::vector<std::string> Expected;
    };
    const std::vector<TCase> cases = {
        {"unpadded names", {"12.tif", "13.tif", "00000014.tif"}, {"12.tif", "13.tif"}},
        {"ten digits", {"0000000013.tif", "00000014.tif", "0000000014.jpg"}, {"0000000013.tif", "0000000014.jpg"}},
        {"eight digits win over unpadded for the same number", {"12.tif", "00000012.tif", "13.tif"},
         {"00000012.tif"}},
        {"nothing in range", {"00000099.tif"}, {}},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        // The cases share one fixture folder, so it is emptied before each row.
        for (const auto& entry : std::filesystem::directory_iterator(FFolder.Path())) {
            std::filesystem::remove_all(entry.path());
        }
        for (const std::string& name : row.Files) {
            Touch(name);
        }
        EXPECT_EQ(Expand("\"I02r\";a;b;12;14"), InFolder(row.Expected));
    }
}

// Ranges spanning the whole 32-bit span, or two billion numbers, must be resolved from the files
// actually present. The two-second bound fails if each number in the range were tried one by one.
// Neither range returns the eleven-digit file.
TEST_F(IdxFormatsTest, AbsurdRangesCostOnlyTheFilesThatExist) {
    Touch("00000005.tif");
    Touch("02000000000.tif");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Expand("\"I02r\";a;b;-2147483648;2147483647"), InFolder({"00000005.tif"}));
    EXPECT_EQ(Expand("\"I02r\";a;b;1;2000000000"), InFolder({"00000005.tif"}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Field 3 names a subfolder. The ten-digit padded folder is used before the eight-digit one, and
// an unpadded folder ("8") is found when no padded one exists. All files of that folder are
// returned in name order, so a.pdf comes before b.tif even though it was created second. The
// "nested" folder is left out.
TEST_F(IdxFormatsTest, SpmdTakesEveryFileOfThePaddedSubfolder) {
    Touch("0000000042/b.tif");
    Touch("0000000042/a.pdf");
    Touch("00000042/other.tif");
    std::filesystem::create_directories(FFolder / "0000000042/nested");
    EXPECT_EQ(Expand("\"I05u\";x;42"), InFolder({"0000000042/a.pdf", "0000000042/b.tif"}))
        << "the 10-digit folder is preferred; folders inside are not documents";
    Touch("00000007/p.tif");
    Touch("8/q.tif");
    EXPECT_EQ(Expand("\"I05u\";x;7"), InFolder({"00000007/p.tif"}));
    EXPECT_EQ(Expand("\"I05u\";x;8"), InFolder({"8/q.tif"}));
    EXPECT_EQ(Expand("\"I05u\";x;9"), std::vector<std::string>());
    TIdxFormatSPMDMVCS format;
    // DocCount on its own has no index path to take the folder from, so Folder is set by hand,
    // with its trailing '/'.
    format.Folder = Folder();
    EXPECT_EQ(format.DocCount("\"I05u\";x;42"), 2);
}

// Field 3 is tried as a number padded to ten digits, then eight, then unpadded. Failing that, it
// is tried as a file name with its quotes stripped and matched regardless of case, so "report.tif"
// finds "Report.TIF". A name that climbs out of the folder yields nothing.
TEST_F(IdxFormatsTest, MpsdFindsByPaddedNumberThenByName) {
    Touch("0000000031.tif");
    Touch("00000031.tif");
    Touch("00000032.pdf");
    Touch("33.jpg");
    Touch("Report.TIF");
    struct TCase {
        const char* Record;
        std::vector<std::string> Expected;
    };
    const std::vector<TCase> cases = {
        {"\"I04t\";x;31;1", {"0000000031.tif"}},
        {"\"I04t\";x;32;1", {"00000032.pdf"}},
        {"\"I04t\";x;33;1", {"33.jpg"}},
        {"\"I04t\";x;\"Report.TIF\";1", {"Report.TIF"}},
        {"\"I04t\";x;report.tif;1", {"Report.TIF"}},
        {"\"I04t\";x;../index.dat;1", {}},
        {"\"I04t\";x;34;1", {}},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Record);
        EXPECT_EQ(Expand(row.Record), InFolder(row.Expected));
    }
}

TEST_F(IdxFormatsTest, ChildNamesComeFromTheSelectedRecordOnly) {
    Touch("00000012.tif");
    Touch("00000013.tif");
    WriteFile(FFolder / "index.dat", "\"I02r\";a;b;12;12\r\n\r\n\"I02r\";a;b;12;13\rnot a record\n");
    struct TCase {
        std::int32_t Record;
        std::vector<std::string> Expected;
    };
    const std::vector<TCase> cases = {{1, {"00000012.tif"}}, {2, {}},  {3, {"00000012.tif", "00000013.tif"}},
                                      {4, {}},               {5, {}},  {0, {}},
                                      {-1, {}}};
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Record);
        EXPECT_EQ(IndexDataChildNames(FFolder / "index.dat", row.Record), InFolder(row.Expected));
    }
    EXPECT_TRUE(IndexDataChildNames(FFolder / "missing.dat", 1).empty());
}

// The index is read in pieces of 64 KiB: line ends and records that fall on
// the border between two pieces read as they do inside one.
TEST_F(IdxFormatsTest, RecordsAcrossTheReadingPiecesAreReadWhole) {
    Touch("00000012.tif");
    Touch("00000013.tif");
    // This must equal the reader's piece size, or the cases below would not straddle the border.
    constexpr std::size_t kPiece = 64 * 1024;
    const std::string record = "\"I02r\";a;b;12;13";
    const auto filler = [](std::size_t length) { return std::string(length, 'x'); };
    struct TCase {
        const char* Name;
        std::string Text;
        std::int32_t Record;
        std::vector<std::string> Expected;
    };
    std::vector<TCase> cases = {
        {"CR LF split by the border", filler(kPiece - 1) + "\r\n" + record + "\n", 2, {"00000012.tif", "00000013.tif"}},
        {"CR at the end of a piece, then a record", filler(kPiece - 1) + "\r" + record, 2,
         {"00000012.tif", "00000013.tif"}},
        {"CR at the end of a piece, then an empty line", filler(kPiece - 1) + "\r\r" + record, 3,
         {"00000012.tif", "00000013.tif"}},
        {"a record crossing the border", filler(kPiece - 5) + "\n" + record + "\r\n", 2,
         {"00000012.tif", "00000013.tif"}},
    };
    std::string severalPieces;
    std::int32_t lines = 0;
    // Each 18-byte line adds to the count until the text passes three pieces, so the final record,
    // which has no line end, is line lines + 1.
    for (; severalPieces.size() < 3 * kPiece; ++lines) {
        severalPieces += "\"I02r\";a;b;12;12\r\n";
    }
    cases.push_back({"the last record of several pieces, without a line end", severalPieces + record, lines + 1,
                     {"00000012.tif", "00000013.tif"}});
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        WriteFile(FFolder / "index.dat", row.Text);
        EXPECT_EQ(IndexDataChildNames(FFolder / "index.dat", row.Record), InFolder(row.Expected));
    }
    // A stop requested before the call makes it return nothing, even for record 1, which exists.
    TStopToken stopped;
    stopped.RequestStop();
    EXPECT_TRUE(IndexDataChildNames(FFolder / "index.dat", 1, &stopped).empty());
}

}  // namespace
}  // namespace paxid
