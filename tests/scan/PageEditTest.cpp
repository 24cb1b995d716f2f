// Page editing in the controller: deleting, adding files and blank pages.
#include "app/AppTestSupport.h"
#include "app/pPageEdit.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"

#include <gtest/gtest.h>

namespace paxid {
namespace {

class PageEdit : public ::testing::Test {
protected:
    // Writes doc.tif with the given number of pages, opens it through the controller's command
    // line and loads it. Calling Open again rewrites the file and opens it anew.
    TPaxidVW3& Open(int pages) {
        test::MakeImage(FFixture.FFolder / "doc.tif", pages);
        TPaxidVW3& vw = FFixture.Controller({"paxidvw", FFixture.FFolder / "doc.tif"});
        vw.OpenCommandLine();
        FFixture.Load();
        return vw;
    }
    // PageNo of each content item in document order, used to see which pages survive a deletion.
    std::vector<int> PageNumbers(TPaxidVW3& vw) {
        std::vector<int> numbers;
        for (int i = 0; i < vw.PageRoot().ContentCount(); ++i) {
            numbers.push_back(vw.PageRoot().ContentItem(i)->PageNo);
        }
        return numbers;
    }
    test::TControllerFixture FFixture;
};

// Each case deletes one page of three and checks the remaining pages and the new current index.
TEST_F(PageEdit, DeleteRemovesExactlyTheCurrentPageAndKeepsTheIndexSane) {
    struct {
        const char* Name;
        int Current;
        std::vector<int> Left;
        int NewCurrent;
    } cases[] = {
        {"first of three", 0, {2, 3}, 0},
        {"middle of three", 1, {1, 3}, 0},
        {"last of three", 2, {1, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Reopening per case starts each case from a fresh three-page document.
        TPaxidVW3& vw = Open(3);
        ASSERT_EQ(vw.PageRoot().ContentCount(), 3);
        vw.PageRoot().SetCurrentContentIndex(c.Current);
        const std::string file = FFixture.FFolder / "doc.tif";
        const std::uintmax_t size = std::filesystem::file_size(file);
        EXPECT_TRUE(PageDelete(vw));
        EXPECT_EQ(PageNumbers(vw), c.Left);
        EXPECT_EQ(vw.PageRoot().CurrentContentIndex(), c.NewCurrent);
        // The file's size is unchanged: deletion edits the document, not doc.tif on disk.
        EXPECT_EQ(std::filesystem::file_size(file), size);
    }
}

// Deleting the only page leaves no pages and index -1. A second delete then finds no current page
// and returns false.
TEST_F(PageEdit, DeletingTheOnlyPageLeavesAnEmptyDocumentAndNoCurrentPageDoesNothing) {
    TPaxidVW3& vw = Open(1);
    vw.PageRoot().SetCurrentContentIndex(0);
    EXPECT_TRUE(PageDelete(vw));
    EXPECT_EQ(vw.PageRoot().ContentCount(), 0);
    EXPECT_EQ(vw.PageRoot().CurrentContentIndex(), -1);
    EXPECT_FALSE(PageDelete(vw));
    // The source file still exists after its last page is removed from the document.
    EXPECT_TRUE(FileExists(FFixture.FFolder / "doc.tif"));
}

TEST_F(PageEdit, AddFilesSortsWithoutCaseAndBlankPagesAppend) {
    TPaxidVW3& vw = Open(1);
    for (const char* name : {"b.tif", "A.tif", "c.tif"}) {
        test::MakeImage(FFixture.FFolder / name, 1);
    }
    // PageAddFiles returns the number of files added: three here.
    EXPECT_EQ(PageAddFiles(vw, {FFixture.FFolder / "b.tif", FFixture.FFolder / "A.tif", FFixture.FFolder / "c.tif"}), 3);
    FFixture.Load();
    ASSERT_EQ(vw.PageRoot().ContentCount(), 4);
    // The added files follow the opened page at index 0, ordered by name: A, b, c.
    EXPECT_EQ(ExtractFileName(vw.PageRoot().ContentItem(1)->LocalFileName()), "A.tif");
    EXPECT_EQ(ExtractFileName(vw.PageRoot().ContentItem(2)->LocalFileName()), "b.tif");
    EXPECT_EQ(ExtractFileName(vw.PageRoot().ContentItem(3)->LocalFileName()), "c.tif");

    // Each call appends one page, so the count goes from 4 to 6.
    EXPECT_TRUE(PageAddBlank(vw, 1));
    EXPECT_TRUE(PageAddBlank(vw, 24));
    FFixture.Load();
    ASSERT_EQ(vw.PageRoot().ContentCount(), 6);
    EXPECT_EQ(vw.PageRoot().ContentItem(5)->DLType, dltImage);

    // NewBlankImage replaces the whole document with a single page.
    EXPECT_TRUE(NewBlankImage(vw, 1));
    FFixture.Load();
    EXPECT_EQ(vw.PageRoot().ContentCount(), 1);
}

// PageProperties returns the description lines and passes each source file to the callback. When a
// source file is missing, it shows the description in a message box instead.
TEST_F(PageEdit, PropertiesDescribeThePageAndItsSources) {
    TPaxidVW3& vw = Open(2);
    vw.PageRoot().SetCurrentContentIndex(1);
    std::vector<std::string> shown;
    const std::vector<std::string> memo = PageProperties(vw, [&](const std::string& file) { shown.push_back(file); });
    ASSERT_GE(memo.size(), 21u);
    EXPECT_EQ(memo[0], "PageObjectInfo:");
    // "------" followed by the level opens each block: 2 for the current page's block, 0 for the
    // root's block.
    EXPECT_EQ(memo[1], "------2");
    EXPECT_EQ(memo[3], "    PageNo: 2");
    EXPECT_EQ(memo[8], "    DLType: dltImage");
    EXPECT_EQ(memo[9], "    IsContent: True");
    EXPECT_EQ(memo.back(), "Folder: ");  // the page root's block: level 0, empty values
    // The root's block is the last ten lines of the description.
    EXPECT_EQ(memo[memo.size() - 10], "------0");
    EXPECT_EQ(shown, std::vector<std::string>{FFixture.FFolder / "doc.tif"});
    EXPECT_TRUE(FFixture.FMessages.Messages.empty());

    // The file is gone: the description is shown in a message box instead.
    std::filesystem::remove(FFixture.FFolder / "doc.tif");
    shown.clear();
    PageProperties(vw, [&](const std::string& file) { shown.push_back(file); });
    EXPECT_TRUE(shown.empty());
    ASSERT_EQ(FFixture.FMessages.Messages.size(), 1u);
    EXPECT_EQ(FFixture.FMessages.Messages[0].Caption, "Paxid Viewer");
    // rfind with position 0 is a prefix test: the message text begins with the first two
    // description lines.
    EXPECT_EQ(FFixture.FMessages.Messages[0].Text.rfind("PageObjectInfo:\n------2\n", 0), 0u);
}

}  // namespace
}  // namespace paxid
