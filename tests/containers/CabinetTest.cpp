/*
 * Checks cabinets end to end: ZipList writes zip archives of document files with a
 * _PaxidList.Paxid list as the last entry, and UnzipCabinet, MakeCabinetFolder and
 * RemoveCabinetFolder read them back. CabinetTest makes real pages with ImageMagick and
 * Ghostscript, passes ZipList an extractor that records which pages it is asked to split out, and
 * inspects the results with Info-ZIP's unzip. UnzipCabinetTest feeds archives built by zip or by
 * libzip with raw names, planted links, an oversized entry and damaged bytes, and asserts nothing
 * lands outside the target folder. Most tests also require the temporary folder to be empty
 * afterwards.
 */
#include "document/pCabinet.h"

#include "containers/ContainerTestSupport.h"
#include "document/pCollectionList.h"
#include "foundation/pFileUtils.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <map>
#include <sstream>

namespace paxid {
namespace {

using test::CommandOutput;
using test::FolderNames;
using test::Quoted;
using test::ReadFile;
using test::RunCommand;
using test::TScratchFolder;
using test::WriteFile;

// A real three-page G4 TIFF and a small PDF made by ImageMagick.
class CabinetTest : public test::TTempFolderTest {
protected:
    void SetUp() override {
        FTiff = FWork / "three.tif";
        FPdf = FWork / "one.pdf";
        // Three images become three pages of one Group 4 TIFF: a white page with a black square, a
        // white page and a black page. A fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(RunCommand("/usr/bin/convert -size 64x48 xc:white -fill black -draw 'rectangle 4,4 20,20' "
                             "xc:white xc:black -monochrome -compress Group4 " + Quoted(FTiff) + " 2>/dev/null"),
                  0);
        ASSERT_EQ(RunCommand("gs -q -sDEVICE=pdfwrite -o " + Quoted(FPdf) + " -c showpage"), 0);
    }

    std::vector<TCabinetPage> TiffAndPdfPages() const {
        // TIFF pages carry their own page numbers; the PDF is given page 0 as a whole non-image
        // file, and the list still writes it as ;1.
        return {{FTiff, 1, dltImage}, {FTiff, 2, dltImage}, {FTiff, 3, dltImage}, {FPdf, 0, dltFileWeb}};
    }

    // Writes "page N of SOURCE" as the single-page file, as the imaging layer's stand-in.
    TExtractImagePage RecordingExtractor() {
        // Returns true, so ZipList treats every extraction as successful; the written text names
        // the page and source so tests can tell which page landed in an entry.
        return [this](const std::string& source, std::int32_t pageNo, const std::string& target) {
            FExtracted.push_back(pageNo);
            WriteFile(target, "page " + std::to_string(pageNo) + " of " + source);
            return true;
        };
    }

    // The list inside a cabinet, read back with Info-ZIP.
    static std::string ListOf(const std::string& cabinet) {
        // -p prints the entry's bytes to stdout unchanged, so CR LF endings survive.
        return CommandOutput("unzip -p " + Quoted(cabinet) + " _PaxidList.Paxid");
    }
    // Entry names in archive order, as `unzip -Z1` prints them.
    static std::vector<std::string> EntriesOf(const std::string& cabinet) {
        std::istringstream lines(CommandOutput("unzip -Z1 " + Quoted(cabinet)));
        std::vector<std::string> names;
        for (std::string line; std::getline(lines, line);) {
            names.push_back(line);
        }
        return names;
    }
    // Text before the first ';'; a line without one yields the whole line, since substr takes npos
    // as the rest.
    static std::string EntryName(const std::string& listLine) { return listLine.substr(0, listLine.find(';')); }

    std::string FTiff;
    std::string FPdf;
    std::vector<std::int32_t> FExtracted;
};

TEST_F(CabinetTest, WholeDocumentSharesOneCopyPerSourceAndListsEveryPage) {
    const std::string cabinet = FWork / "doc.paxidcab";
    std::vector<std::string> progressNames;
    // Bounds of 0 and 0 ask for the whole document.
    ASSERT_EQ(ZipList(cabinet, TiffAndPdfPages(), 0, 0, RecordingExtractor(),
                      [&](const std::string& name, int number, int count) {
                          // Progress counts from 1 with a total of 3: the TIFF, the PDF and the
                          // list, each once.
                          EXPECT_EQ(number, static_cast<int>(progressNames.size()) + 1);
                          EXPECT_EQ(count, 3);
                          progressNames.push_back(name);
                      }),
              0);
    EXPECT_TRUE(FExtracted.empty()) << "whole documents are stored as they are";

    EXPECT_EQ(RunCommand("unzip -tq " + Quoted(cabinet) + " >/dev/null"), 0);
    const std::vector<std::string> entries = EntriesOf(cabinet);
    // Four pages but three entries: the three TIFF pages share one stored copy.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries.back(), "_PaxidList.Paxid") << "the list goes last";
    for (const std::string& entry : entries) {
        EXPECT_EQ(entry.find('/'), std::string::npos) << "entries lie in the archive's root: " << entry;
    }
    const std::string listing = CommandOutput("unzip -l " + Quoted(cabinet));
    EXPECT_NE(listing.find("3 files"), std::string::npos) << listing;
    EXPECT_EQ(progressNames, entries) << "progress names each file once, in archive order";

    const std::string list = ListOf(cabinet);
    std::vector<std::string> lines = CollectionListEntries(list);
    ASSERT_EQ(lines.size(), 4u) << list;
    // Four lines of two extra bytes each: 4 × 2 = 8.
    EXPECT_EQ(list.size(), lines[0].size() + lines[1].size() + lines[2].size() + lines[3].size() + 8)
        << "CR LF after every line, the last one included";
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
    const std::string tiffEntry = EntryName(lines[0]);
    const std::string pdfEntry = EntryName(lines[3]);
    EXPECT_EQ(lines[0], tiffEntry + ";1");
    EXPECT_EQ(lines[1], tiffEntry + ";2");
    EXPECT_EQ(lines[2], tiffEntry + ";3");
    EXPECT_EQ(lines[3], pdfEntry + ";1");
    // Entries are renamed with a pxdtmp prefix while keeping the source's extension.
    EXPECT_EQ(tiffEntry.rfind("pxdtmp", 0), 0u);
    EXPECT_EQ(tiffEntry.substr(tiffEntry.size() - 4), ".tif");
    EXPECT_EQ(pdfEntry.substr(pdfEntry.size() - 4), ".pdf");
    EXPECT_EQ(entries[0], tiffEntry);
    EXPECT_EQ(entries[1], pdfEntry);

    // In unzip -v output the method column reads Stored for entries written without compression.
    const std::string verbose = CommandOutput("unzip -v " + Quoted(cabinet));
    std::istringstream rows(verbose);
    for (std::string row; std::getline(rows, row);) {
        if (row.find(tiffEntry) != std::string::npos || row.find(pdfEntry) != std::string::npos) {
            EXPECT_NE(row.find("Stored"), std::string::npos) << "compressed content is not deflated again: " << row;
        }
    }
    EXPECT_TRUE(FolderNames(FTemp.Path()).empty()) << "no temporary file remains";
}

// Entries whose data is compressed already are stored; the rest is deflated
// at the usual level (Info-ZIP's "N"), not the slowest ("X"). The method is
// read back with Info-ZIP.
TEST_F(CabinetTest, CompressedDataIsStoredAndTheRestDeflated) {
    const struct {
        const char* Name;
        const char* Options;  // ImageMagick's, for a 200 x 100 page
        bool Stored;
    } cases[] = {
        {"g4.tif", "-monochrome -compress Group4", true},
        {"jpeg.tif", "-compress JPEG", true},
        {"photo.jpg", "", true},
        {"page.png", "", true},
        {"page.pdf", "", true},
        {"plain.tif", "-compress None", false},
        {"page.bmp", "", false},
        {"noise.tif", "-compress None", true},  // uncompressed, but as good as random: deflate gains nothing
    };
    // One single-page file per case, then a 4000-byte text file that the checks below expect to be
    // deflated.
    std::vector<TCabinetPage> pages;
    for (const auto& item : cases) {
        const std::string path = FWork / item.Name;
        if (std::string(item.Name) == "page.pdf") {
            std::filesystem::copy_file(FPdf, path);  // made by Ghostscript: ImageMagick may not write PDF
        } else if (std::string(item.Name) == "noise.tif") {
            // 300 x 300 random 8-bit pixels, written without compression.
            ASSERT_EQ(RunCommand("/usr/bin/convert -size 300x300 xc: +noise Random -depth 8 " + std::string(item.Options) +
                                 " " + Quoted(path) + " 2>/dev/null"),
                      0);
        } else {
            ASSERT_EQ(RunCommand("/usr/bin/convert -size 200x100 gradient: -fill black -draw 'rectangle 10,10 60,40' " +
                                 std::string(item.Options) + " " + Quoted(path) + " 2>/dev/null"),
                      0);
        }
        pages.push_back({path, 1, dltImage});
    }
    WriteFile(FWork / "notes.txt", std::string(4000, 'a'));
    pages.push_back({FWork / "notes.txt", 0, dltFileText});
    const std::string cabinet = FWork / "kinds.paxidcab";
    ASSERT_EQ(ZipList(cabinet, pages, 0, 0, RecordingExtractor()), 0);

    const std::vector<std::string> entries = EntriesOf(cabinet);
    ASSERT_EQ(entries.size(), pages.size() + 1);
    std::istringstream rows(CommandOutput("unzip -v " + Quoted(cabinet)));
    std::map<std::string, std::string> methods;
    for (std::string row; std::getline(rows, row);) {
        std::istringstream fields(row);
        std::string size;
        std::string method;
        std::string name;
        // Size is the first field, method the second and the name the last; header and footer rows
        // land in the map under keys that are never looked up.
        fields >> size >> method;
        for (std::string field; fields >> field;) {
            name = field;
        }
        methods[name] = method;
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Rows past the table, here only notes.txt, expect deflate.
        const bool stored = i < std::size(cases) ? cases[i].Stored : false;
        SCOPED_TRACE(pages[i].LocalFileName);
        EXPECT_EQ(methods[entries[i]], stored ? "Stored" : "Defl:N");
    }
}

TEST_F(CabinetTest, ReopenedCabinetGivesTheSamePagesInTheSameOrder) {
    const std::string cabinet = FWork / "doc.paxidcab";
    ZipList(cabinet, TiffAndPdfPages(), 0, 0, RecordingExtractor());
    // A new cabinet folder lies inside the temporary folder, is not that folder itself, and its
    // name starts with pxdtmp.
    const std::string folder = MakeCabinetFolder();
    ASSERT_NE(folder, GetTempDir());
    EXPECT_EQ(folder.rfind(GetTempDir() + "pxdtmp", 0), 0u);
    EXPECT_EQ(UnzipCabinet(cabinet, folder), 0);

    const std::vector<std::string> lines = ReadCollectionList(CabinetChildName(folder));
    ASSERT_EQ(lines.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {FTiff, ";1"}, {FTiff, ";2"}, {FTiff, ";3"}, {FPdf, ";1"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].substr(lines[i].find(';')), expected[i].second);
        // Each entry, found under its list name, matches its source byte for byte.
        EXPECT_EQ(ReadFile(folder + EntryName(lines[i])), ReadFile(expected[i].first));
    }
}

TEST_F(CabinetTest, PageRangesExtractImagePagesOrCountAsWhole) {
    struct TCase {
        const char* Name;
        int From;
        int To;
        std::vector<std::int32_t> Extracted;   // pages the imaging layer was asked for
        std::vector<std::string> PageSuffixes;  // of the list's lines
        std::size_t ContentEntries;
    };
    // Worked rows over a three-page TIFF: 1 to 2 splits pages 1 and 2 into single-page files, each
    // listed as ;1 with its own entry; a range reaching page 3 shares one copy with the original
    // page numbers; 0 to 0 or bounds past either end mean all pages; 2 to 2 splits one page. Each
    // cabinet also holds the list, hence ContentEntries + 1.
    const std::vector<TCase> cases = {
        {"pages 1 to 2 are single-page copies", 1, 2, {1, 2}, {";1", ";1"}, 2},
        {"pages 2 to 3 end at the last page: one shared copy", 2, 3, {}, {";2", ";3"}, 1},
        {"bounds 0 and 0 are the whole document", 0, 0, {}, {";1", ";2", ";3"}, 1},
        {"a last page beyond the count means the last page", -4, 99, {}, {";1", ";2", ";3"}, 1},
        {"a single middle page", 2, 2, {2}, {";1"}, 1},
    };
    const std::vector<TCabinetPage> pages = {{FTiff, 1, dltImage}, {FTiff, 2, dltImage}, {FTiff, 3, dltImage}};
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        FExtracted.clear();
        const std::string cabinet = FWork / "range.paxidcab";
        // The same cabinet path is written again for each row, replacing the previous archive.
        ZipList(cabinet, pages, row.From, row.To, RecordingExtractor());
        EXPECT_EQ(FExtracted, row.Extracted);
        const std::vector<std::string> lines = CollectionListEntries(ListOf(cabinet));
        ASSERT_EQ(lines.size(), row.PageSuffixes.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].substr(lines[i].find(';')), row.PageSuffixes[i]);
        }
        EXPECT_EQ(EntriesOf(cabinet).size(), row.ContentEntries + 1);
        if (!row.Extracted.empty()) {
            // The first entry holds exactly what the extractor wrote for the first requested page.
            EXPECT_EQ(CommandOutput("unzip -p " + Quoted(cabinet) + " " + EntryName(lines[0])),
                      "page " + std::to_string(row.Extracted[0]) + " of " + FTiff);
        }
        EXPECT_TRUE(FolderNames(FTemp.Path()).empty()) << "extracted pages are deleted after zipping";
    }
}

TEST_F(CabinetTest, PartialRangesCopyNonImagePagesWholeAndFallBackWhenExtractionFails) {
    const std::string cabinet = FWork / "mixed.paxidcab";
    // Bounds 1 and 2 pick the first two pages of this list, the PDF and TIFF page 2; the PDF is
    // copied whole, and page 2 falls back to the whole TIFF because the extractor fails.
    const std::vector<TCabinetPage> pages = {{FPdf, 0, dltFileWeb}, {FTiff, 2, dltImage}, {FTiff, 3, dltImage}};
    const TExtractImagePage failing = [](const std::string&, std::int32_t, const std::string&) { return false; };
    ZipList(cabinet, pages, 1, 2, failing);
    const std::vector<std::string> lines = CollectionListEntries(ListOf(cabinet));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(lines[0].find(';')), ";1");
    EXPECT_EQ(lines[1].substr(lines[1].find(';')), ";2") << "the whole file, so its own page number";
    EXPECT_EQ(CommandOutput("unzip -p " + Quoted(cabinet) + " " + EntryName(lines[0])), ReadFile(FPdf));
    EXPECT_EQ(CommandOutput("unzip -p " + Quoted(cabinet) + " " + EntryName(lines[1])), ReadFile(FTiff));
    EXPECT_TRUE(FolderNames(FTemp.Path()).empty());
}

TEST_F(CabinetTest, WritingFailuresRaiseAndLeaveNothingBehind) {
    // A cabinet in a missing folder throws, and afterwards neither the temporary folder nor the
    // work folder holds anything new.
    EXPECT_THROW(ZipList(FWork / "no-such-folder/doc.paxidcab", TiffAndPdfPages(), 1, 2, RecordingExtractor()),
                 std::runtime_error);
    EXPECT_TRUE(FolderNames(FTemp.Path()).empty());
    EXPECT_EQ(FolderNames(FWork.Path()), (std::vector<std::string>{"one.pdf", "three.tif"}));

    const std::string cabinet = FWork / "old.paxidcab";
    WriteFile(cabinet, "not a zip file at all");
    // With bounds 0 and 0 the cabinet holds the TIFF, the PDF and the list, replacing the non-zip
    // bytes.
    ZipList(cabinet, TiffAndPdfPages(), 0, 0, RecordingExtractor());
    EXPECT_EQ(EntriesOf(cabinet).size(), 3u) << "an existing file is replaced";
}

TEST_F(CabinetTest, MissingSourcesKeepTheirLineButStoreNothing) {
    const std::string cabinet = FWork / "gap.paxidcab";
    const std::vector<TCabinetPage> pages = {{FWork / "gone.tif", 1, dltImage}, {FPdf, 0, dltFileWeb}};
    // The missing TIFF still gets its list line, giving 2 lines, but only the PDF and the list are
    // stored, giving 2 entries.
    ZipList(cabinet, pages, 0, 0, RecordingExtractor());
    EXPECT_EQ(CollectionListEntries(ListOf(cabinet)).size(), 2u);
    EXPECT_EQ(EntriesOf(cabinet).size(), 2u);
}

// Archives made by Info-ZIP, as other systems write them.
class UnzipCabinetTest : public test::TTempFolderTest {
protected:
    void SetUp() override {
        FSource = FWork / "src";
        FOut = FWork / "out";
        std::filesystem::create_directories(FSource);
        std::filesystem::create_directories(FOut);
    }

    std::string FSource;
    std::string FOut;
};

TEST_F(UnzipCabinetTest, InfoZipCabinetsExtractIntoTheFolderReplacingFiles) {
    WriteFile(FSource + "/a.txt", "alpha");
    WriteFile(FSource + "/_PaxidList.Paxid", "a.txt;1\r\n");
    const std::string cabinet = FWork / "info.paxidcab";
    // -X omits extra file attributes from the entries.
    ASSERT_EQ(RunCommand("cd " + Quoted(FSource) + " && zip -q -X " + Quoted(cabinet) + " a.txt _PaxidList.Paxid"), 0);
    // Longer than the new contents, so an in-place overwrite would leave a tail behind.
    WriteFile(FOut + "/a.txt", "an older, longer text");
    std::vector<std::string> progress;
    EXPECT_EQ(UnzipCabinet(cabinet, FOut + "/", [&](const std::string& name, int number, int count) {
                  progress.push_back(name + " " + std::to_string(number) + "/" + std::to_string(count));
              }),
              0);
    EXPECT_EQ(ReadFile(FOut + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFile(FOut + "/_PaxidList.Paxid"), "a.txt;1\r\n");
    EXPECT_EQ(progress, (std::vector<std::string>{"a.txt 1/2", "_PaxidList.Paxid 2/2"}));
    EXPECT_EQ(FolderNames(FOut), (std::vector<std::string>{"_PaxidList.Paxid", "a.txt"}));
}

// Writes an archive with names exactly as given (libzip keeps "../x" and "/abs").
void WriteRawArchive(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, contents] : entries) {
        // With 0 as the last argument libzip does not free the buffer and reads it at zip_close,
        // so the strings in entries must live until then, which they do here.
        zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
        // ZIP_FL_ENC_RAW stores the name bytes without checking or converting them.
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
    }
    ASSERT_EQ(zip_close(archive), 0);
}

TEST_F(UnzipCabinetTest, HostileNamesNeverWriteOutsideTheFolder) {
    const std::string cabinet = FWork / "hostile.paxidcab";
    const std::string outside = FWork / "escaped";
    WriteRawArchive(cabinet, {{"../escaped", "dotdot"},
                              {"../../escaped2", "deeper"},
                              {outside + "-abs", "absolute"},
                              {"sub/dir/inner.txt", "folders"},
                              {"C:\\Windows\\win.txt", "drive path"},
                              {"D:drive.txt", "drive relative"},
                              {"..", "parent"},
                              {"emptydir/", ""},
                              {"ok.txt", "fine"}});
    UnzipCabinet(cabinet, FOut + "/");
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(outside + "-abs"));
    EXPECT_FALSE(std::filesystem::exists(FWork.Path() + "/../escaped2"));
    // The work folder holds only what was there before, so no entry escaped upward.
    EXPECT_EQ(FolderNames(FWork.Path()), (std::vector<std::string>{"hostile.paxidcab", "out", "src"}));
    EXPECT_EQ(FolderNames(FOut), (std::vector<std::string>{"drive.txt", "escaped", "escaped-abs", "escaped2",
                                                            "inner.txt", "ok.txt", "win.txt"}))
        << "every entry lands under its bare name";
    EXPECT_EQ(ReadFile(FOut + "/escaped"), "dotdot");
    EXPECT_EQ(ReadFile(FOut + "/win.txt"), "drive path");
}

TEST_F(UnzipCabinetTest, NulBytesInNamesCannotSmuggleAPath) {
    const std::string cabinet = FWork / "nul.paxidcab";
    WriteRawArchive(cabinet, {{"safe.txtX/../../nul-escaped", "nul"}});
    std::string bytes = ReadFile(cabinet);
    // safe.txt is 8 bytes long, so at + 8 is the X; each occurrence becomes NUL, leaving the path
    // text after the NUL inside the stored name.
    for (std::size_t at = bytes.find("safe.txtX"); at != std::string::npos; at = bytes.find("safe.txtX", at + 1)) {
        bytes[at + 8] = '\0';  // in both the local and the central header
    }
    WriteFile(cabinet, bytes);
    UnzipCabinet(cabinet, FOut + "/");
    EXPECT_FALSE(std::filesystem::exists(FWork.Path() + "/../nul-escaped"));
    EXPECT_FALSE(std::filesystem::exists(FWork / "nul-escaped"));
    for (const std::string& name : FolderNames(FOut)) {
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

TEST_F(UnzipCabinetTest, LinksInTheArchiveOrInTheFolderAreNeverFollowed) {
    const std::string target = FWork / "precious.txt";
    WriteFile(target, "keep me");
    // One absolute and one relative link, both to a file outside the source folder, and one plain
    // file.
    std::filesystem::create_symlink(target, FSource + "/link.txt");
    std::filesystem::create_symlink("../precious.txt", FSource + "/rel.txt");
    WriteFile(FSource + "/planted.txt", "new contents");
    const std::string cabinet = FWork / "links.paxidcab";
    ASSERT_EQ(RunCommand("cd " + Quoted(FSource) + " && zip -q -y " + Quoted(cabinet) +
                         " link.txt rel.txt planted.txt"),
              0);
    ASSERT_NE(CommandOutput("unzip -Zl " + Quoted(cabinet)).find("lrwx"), std::string::npos)
        << "Info-ZIP stored the links as links";
    std::filesystem::create_symlink(target, FOut + "/planted.txt");  // a link already at an entry's name

    UnzipCabinet(cabinet, FOut + "/");
    EXPECT_EQ(ReadFile(target), "keep me");
    // symlink_status makes a link count as existing even when its target is missing, so these show
    // no link was created at all.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(FOut + "/link.txt")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(FOut + "/rel.txt")));
    EXPECT_FALSE(std::filesystem::is_symlink(FOut + "/planted.txt")) << "the planted link is replaced";
    EXPECT_EQ(ReadFile(FOut + "/planted.txt"), "new contents");
}

TEST_F(UnzipCabinetTest, ExtractionStopsBeyondTheSizeBound) {
    const std::string cabinet = FWork / "bomb.paxidcab";
    // 8 MiB of zeros deflated at level 9 plus a short trailing entry; the assertion below checks
    // the archive is under 1/100 of the zeros' size.
    ASSERT_EQ(RunCommand("head -c 8388608 /dev/zero > " + Quoted(FSource + "/zeros") + " && echo tail > " +
                         Quoted(FSource + "/after.txt") + " && cd " + Quoted(FSource) + " && zip -q -9 " +
                         Quoted(cabinet) + " zeros after.txt"),
              0);
    const std::int64_t arcSize = FileSizeOf(cabinet);
    ASSERT_LT(arcSize * 100, 8388608) << "the archive must be a real bomb for this bound";
    // As in the bounds table below, the bound is the larger of 100 × archive size and the floor;
    // with a 1 MiB floor and an archive under 83886 bytes it stays below 8 MiB, so the zeros entry
    // exceeds it, and because extraction stops there after.txt is missing too.
    const TCabinetLimits limits{100, 1 << 20};  // 1 MiB stands in for 1 GiB
    UnzipCabinet(cabinet, FOut + "/", {}, limits);
    EXPECT_TRUE(FolderNames(FOut).empty()) << "the entry over the bound is dropped and extraction stops";

    // With a 16 MiB floor the bound exceeds 8 MiB and both entries extract.
    UnzipCabinet(cabinet, FOut + "/", {}, TCabinetLimits{100, 16 << 20});
    EXPECT_EQ(FileSizeOf(FOut + "/zeros"), 8388608) << "within the bound the same archive extracts";
    EXPECT_EQ(ReadFile(FOut + "/after.txt"), "tail\n");
}

TEST(CabinetBounds, BothTheFactorAndTheFloorMustBeExceeded) {
    struct TCase {
        std::int64_t ArcSize;
        std::int64_t Bound;
    };
    // Worked rows: for 0 and 1 MiB, 100 × size stays below 1 GiB, so the 1 GiB floor applies; 20
    // MiB gives 2000 MiB, above the floor.
    for (const TCase& row : {TCase{0, 1LL << 30}, TCase{1 << 20, 1LL << 30}, TCase{20LL << 20, 2000LL << 20}}) {
        SCOPED_TRACE(row.ArcSize);
        EXPECT_EQ(CabinetExtractionBound(row.ArcSize), row.Bound);
    }
}

TEST_F(UnzipCabinetTest, DamagedOrMissingArchivesExtractWhatTheyCanWithoutFailing) {
    WriteFile(FWork / "garbage.paxidcab", std::string(1000, 'x'));
    // Garbage bytes, a missing archive and a missing target folder all return 0 rather than
    // failing.
    EXPECT_EQ(UnzipCabinet(FWork / "garbage.paxidcab", FOut + "/"), 0);
    EXPECT_EQ(UnzipCabinet(FWork / "missing.paxidcab", FOut + "/"), 0);
    EXPECT_EQ(UnzipCabinet(FWork / "garbage.paxidcab", FWork / "no-folder/"), 0);

    const std::string cabinet = FWork / "flipped.paxidcab";
    WriteFile(FSource + "/a.txt", std::string(5000, 'a') + "unique text that deflates");
    WriteFile(FSource + "/b.txt", "bee");
    ASSERT_EQ(RunCommand("cd " + Quoted(FSource) + " && zip -q " + Quoted(cabinet) + " a.txt b.txt"), 0);
    std::string bytes = ReadFile(cabinet);
    // Assembles two bytes, low byte first.
    auto le16 = [&bytes](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                        static_cast<unsigned char>(bytes[at + 1]) << 8);
    };
    // Valid because a.txt was added first, so its local header starts at byte 0 of the file.
    const std::size_t data = 30 + le16(26) + le16(28);  // a.txt's deflated data, after its local header
    // XOR with 0x55 flips bits in the sixth byte of a.txt's data, leaving b.txt's bytes untouched.
    bytes[data + 5] = static_cast<char>(bytes[data + 5] ^ 0x55);
    WriteFile(cabinet, bytes);
    UnzipCabinet(cabinet, FOut + "/");
    EXPECT_FALSE(std::filesystem::exists(FOut + "/a.txt")) << "a damaged entry is not left half written";
    EXPECT_EQ(ReadFile(FOut + "/b.txt"), "bee");
    // No leftover file with the .pxdextract prefix may remain in the folder.
    for (const std::string& name : FolderNames(FOut)) {
        EXPECT_NE(name.rfind(".pxdextract", 0), 0u) << name;
    }
}

TEST_F(UnzipCabinetTest, CabinetFoldersAreRemovedWithTheirEntriesButNothingElse) {
    const std::string folder = MakeCabinetFolder();
    const std::string other = MakeCabinetFolder();
    EXPECT_NE(folder, other) << "each cabinet gets a folder of its own";
    // An entry file and a link to a file outside; removing the folder must delete the link, not
    // its target.
    WriteFile(folder + "pxdtmp1.tif", "entry");
    WriteFile(FWork / "outside.txt", "stays");
    std::filesystem::create_symlink(FWork / "outside.txt", folder + "link");
    // Folders that are not cabinet folders, the work folder and the temporary folder itself, are
    // left standing.
    RemoveCabinetFolder(FWork.Path() + "/");
    RemoveCabinetFolder(GetTempDir());
    EXPECT_TRUE(std::filesystem::exists(FWork.Path()));
    EXPECT_TRUE(std::filesystem::exists(GetTempDir()));
    RemoveCabinetFolder(folder);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(ReadFile(FWork / "outside.txt"), "stays");
}

TEST(CabinetNames, ChildIsTheListInsideTheFolder) {
    // The folder path, which ends in a slash, followed by the list's name.
    EXPECT_EQ(CabinetChildName("/tmp/x/pxdtmp5.cabinet/"), "/tmp/x/pxdtmp5.cabinet/_PaxidList.Paxid");
}

}  // namespace
}  // namespace paxid
