/*
 * Exercises the thumbnail pool against real TIFF and PDF pages. A six-page TIFF and a PDF
 * converted from it are built once per suite, and page nodes point at their pages. Each test calls
 * Request and then pumps a queued main thread until OnReady has delivered enough answers. Record
 * keeps each answer twice: its page number in arrival order, and its picture keyed by page-node
 * address. Tests then compare arrival order, identity with what Find returns, and pixels against
 * DrawnDirectly, which renders the same page synchronously. Hold, Cancel, Forget, Reset and
 * SetCacheBytes are driven to check ordering, eviction, invalidation and shutdown.
 */
#include "support/TestSupport.h"
#include "document/pPageObj.h"
#include "platform/imaging/Bitmap.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pThumbImage.h"
#include "retrieval/pThumbnailPool.h"
#include "support/BitmapDifference.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace paxid {
namespace {

// Every request and lookup uses this size, so cached pictures are keyed by it; another size misses
// the cache, as the last check of the eviction test shows.
constexpr TThumbSize kSize{70, 100};
// What one 70 x 100 picture costs in the cache.
constexpr std::size_t kPictureBytes = 70 * 100 * 4 + 256;

// Pages of real files made by ImageMagick and libtiff's tools: page N has a
// black bar N * 10 pixels wide, so a picture of the wrong page shows.
class ThumbnailPoolTest : public ::testing::Test {
protected:
    // Runs once for the suite, so all tests share the same two files. Each page is a 120x160 white
    // image with a black rectangle covering columns 0 through page * 20 - 1; page 1 ends at column
    // 19 and page 6 at column 119.
    static void SetUpTestSuite() {
        // The folder is static and heap-allocated so it outlives every fixture instance;
        // TearDownTestSuite deletes it.
        Folder = new test::TScratchFolder;
        std::string command = "/usr/bin/convert";
        for (int page = 1; page <= 6; ++page) {
            command += " \\( -size 120x160 xc:white -fill black -draw 'rectangle 0,0 " + std::to_string(page * 20 - 1) +
                       ",159' \\)";
        }
        // The convert exit code is not checked here. The tiff2pdf assertion below reads six.tif,
        // and the first test asserts that both files exist.
        test::RunCommand(command + " -depth 8 -compress lzw '" + *Folder / "six.tif" + "'");
        ASSERT_EQ(test::RunCommand("/usr/bin/tiff2pdf -o '" + *Folder / "six.pdf" + "' '" + *Folder / "six.tif" + "' 2>/dev/null"), 0);
    }
    static void TearDownTestSuite() {
        // Resetting to null keeps a stale pointer from surviving into a later suite run in the
        // same process.
        delete Folder;
        Folder = nullptr;
    }

    // Page nodes of file, pages 1..count.
    std::vector<std::unique_ptr<TPageListObj>> Pages(const std::string& file, int count) {
        // Each node is held by unique_ptr, so its address stays fixed while the vector grows. The
        // pool's callbacks and FPictures identify pages by that address.
        std::vector<std::unique_ptr<TPageListObj>> pages;
        for (int page = 1; page <= count; ++page) {
            // Page nodes have no parent, and PageNo counts from 1.
            pages.push_back(std::make_unique<TPageListObj>(nullptr));
            pages.back()->FileName = *Folder / file;
            pages.back()->PageNo = page;
        }
        return pages;
    }

    // The answers in the order they reached OnReady, by page number.
    void Record(TThumbnailPool& pool) {
        // Replaces any earlier OnReady. A second answer for the same page appends its number again
        // and overwrites its picture.
        pool.OnReady = [this](const TPageListObj& page, const std::shared_ptr<const TBitmap>& picture) {
            // Answers must arrive through FMainThread, never directly from a worker thread.
            EXPECT_TRUE(FMainThread.IsMainThread());
            FOrder.push_back(page.PageNo);
            FPictures[&page] = picture;
        };
    }

    // Pumps the main thread until done() holds; false after 30 s.
    template <typename TDone>
    bool PumpUntil(TDone done) {
        // Thirty seconds bounds the wait so that a lost answer fails the test instead of hanging
        // it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // Queued main-thread work runs only here, so OnReady fires only while a test pumps.
            FMainThread.ProcessPending();
            // The 1 ms pause keeps the loop from spinning at full speed while the workers draw.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // done() is checked once more, so a condition that becomes true just at the deadline still
        // counts as success.
        return done();
    }
    bool WaitForAnswers(std::size_t count) {
        return PumpUntil([this, count] { return FOrder.size() >= count; });
    }

    // Reference picture: the same page and size rendered synchronously by TThumbImage, bypassing
    // the pool's threads and cache.
    static TBitmap DrawnDirectly(const TPageListObj& page) {
        TThumbImage thumb;
        thumb.ThumbWidth = kSize.Width;
        thumb.ThumbHeight = kSize.Height;
        thumb.SetFileName(page.FileName);
        thumb.SetPage(page.PageNo);
        bool loaded = false;
        return thumb.PageThumbnail(loaded, nullptr);
    }

    static test::TScratchFolder* Folder;
    TQueueMainThread FMainThread;
    std::vector<int> FOrder;
    // Keyed by page-node address, which is why page nodes must not move while a pool may answer.
    std::map<const TPageListObj*, std::shared_ptr<const TBitmap>> FPictures;
};

test::TScratchFolder* ThumbnailPoolTest::Folder = nullptr;

TEST_F(ThumbnailPoolTest, WorkersDrawTheRequestedPagesOfTiffAndPdf) {
    // Both formats run the same checks; FOrder and FPictures are cleared because the fixture
    // instance is shared across the two iterations.
    for (const char* file : {"six.tif", "six.pdf"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(*Folder / file));
        FOrder.clear();
        FPictures.clear();
        // Built with 2 as the last argument here. The tests that need a strict order pass 1.
        TThumbnailPool pool(FMainThread, TThumbnailPool::kDefaultCacheBytes, 2);
        Record(pool);
        const auto pages = Pages(file, 6);
        for (const auto& page : pages) {
            // Nothing is cached before the first request.
            EXPECT_EQ(pool.Find(*page, kSize), nullptr);
            pool.Request(*page, kSize);
        }
        ASSERT_TRUE(WaitForAnswers(pages.size()));
        // Each of the six pages was drawn exactly once.
        EXPECT_EQ(pool.DrawnCount(), 6);
        for (const auto& page : pages) {
            SCOPED_TRACE(page->PageNo);
            const std::shared_ptr<const TBitmap> picture = pool.Find(*page, kSize);
            ASSERT_NE(picture, nullptr);
            // Compares pointers: Find returns the very object handed to OnReady, not a second
            // rendering.
            EXPECT_EQ(picture, FPictures[page.get()]);
            EXPECT_EQ(picture->Width(), kSize.Width);
            EXPECT_EQ(picture->Height(), kSize.Height);
            // A mean difference under 0.5 means the pool's picture matches the direct rendering of
            // the same page.
            EXPECT_LT(test::MeanColorDifference(*picture, DrawnDirectly(*page)), 0.5);
        }
        // The pages differ, so a picture of the wrong page would have shown.
        EXPECT_GT(test::MeanColorDifference(*FPictures[pages[0].get()], *FPictures[pages[5].get()]), 5.0);
        // Found pictures are not drawn again.
        pool.Request(*pages[0], kSize);
        // A page that is already cached is served from the cache and does not raise the drawn
        // count.
        EXPECT_EQ(pool.DrawnCount(), 6);
    }
}

// Two paths that skip normal drawing. A node carrying its own Thumbnail is answered at once
// without pumping. A node whose file is missing is drawn as the not-found picture.
TEST_F(ThumbnailPoolTest, APageWithItsOwnPictureOrWithoutAFileIsAnswered) {
    TThumbnailPool pool(FMainThread, TThumbnailPool::kDefaultCacheBytes, 1);
    Record(pool);
    TPageListObj icon(nullptr);
    icon.FileName = *Folder / "six.tif";
    icon.Thumbnail = std::make_shared<const TBitmap>(TBitmap::Create(10, 10, 24));
    pool.Request(icon, kSize);  // answered at once, nothing drawn
    // Size 1 without any pumping shows that the answer was delivered synchronously inside Request.
    ASSERT_EQ(FOrder.size(), 1u);
    EXPECT_EQ(FPictures[&icon], icon.Thumbnail);
    // Find also returns the node's own bitmap, even though the pool never drew it.
    EXPECT_EQ(pool.Find(icon, kSize), icon.Thumbnail);

    TPageListObj missing(nullptr);
    missing.FileName = *Folder / "gone.tif";
    missing.PageNo = 1;
    pool.Request(missing, kSize);
    ASSERT_TRUE(WaitForAnswers(2));
    ASSERT_NE(FPictures[&missing], nullptr);
    // The missing file counts as one drawing; the icon is not counted.
    EXPECT_EQ(pool.DrawnCount(), 1);
    TThumbImage boxes;
    boxes.SetFileName(missing.FileName);
    EXPECT_LT(test::MeanColorDifference(*FPictures[&missing], boxes.NotFoundPicture()), 0.5);
}

// With one worker and the queue held, the order of answers shows the scheduling. Requests are
// served newest first, a repeated request moves its page to the front, and cancelled pages are
// never drawn.
TEST_F(ThumbnailPoolTest, NewestRequestsComeFirstAndCancelledOnesNever) {
    TThumbnailPool pool(FMainThread, TThumbnailPool::kDefaultCacheBytes, 1);
    Record(pool);
    const auto pages = Pages("six.tif", 6);
    // Hold(true) keeps the worker from taking requests, so all six queue up before any drawing
    // starts.
    pool.Hold(true);
    for (const auto& page : pages) {
        pool.Request(*page, kSize);
    }
    pool.Cancel(*pages[1]);
    pool.Cancel(*pages[3]);
    pool.Request(*pages[0], kSize);  // asked again: painted last, so on screen
    // Pending are pages 1, 3, 5 and 6: pages 2 and 4 were cancelled, and page 1's repeat replaced
    // its earlier entry rather than adding a fifth.
    EXPECT_EQ(pool.PendingCount(), 4);
    pool.Hold(false);
    ASSERT_TRUE(WaitForAnswers(4));
    // Page 1 is newest because it was asked again. Pages 6, 5 and 3 follow in reverse order of
    // request.
    EXPECT_EQ(FOrder, (std::vector<int>{1, 6, 5, 3}));
    EXPECT_TRUE(PumpUntil([&pool] { return pool.PendingCount() == 0; }));
    EXPECT_EQ(pool.DrawnCount(), 4);
    // The cancelled page 2 was never drawn, so nothing is cached for it.
    EXPECT_EQ(pool.Find(*pages[1], kSize), nullptr);
}

TEST_F(ThumbnailPoolTest, TheCacheKeepsItsBoundAndDrawsEvictedPagesAgain) {
    // A bound of three pictures, with one worker so that drawing order is fixed.
    TThumbnailPool pool(FMainThread, 3 * kPictureBytes, 1);
    Record(pool);
    const auto pages = Pages("six.tif", 6);
    pool.Hold(true);
    // Requested from page 6 down to page 1; newest-first service then draws page 1 first and page
    // 6 last.
    for (int i = 5; i >= 0; --i) {
        pool.Request(*pages[static_cast<std::size_t>(i)], kSize);  // drawn 1, 2, ... 6
    }
    pool.Hold(false);
    ASSERT_TRUE(WaitForAnswers(6));
    ASSERT_EQ(FOrder, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Only three fit. The first three drawn, pages 1 to 3, were evicted.
    EXPECT_EQ(pool.CachedCount(), 3u);
    EXPECT_LE(pool.CachedBytes(), 3 * kPictureBytes);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i + 1);
        // The check is true for i >= 3, meaning pages 4, 5 and 6. These Finds also refresh
        // recency, leaving page 6 as the most recently used.
        EXPECT_EQ(pool.Find(*pages[static_cast<std::size_t>(i)], kSize) != nullptr, i >= 3);
    }
    // Page 4 was found last, so page 5 is the oldest when page 1 comes back.
    ASSERT_NE(pool.Find(*pages[3], kSize), nullptr);
    // Page 1 is drawn again as the seventh drawing and evicts the least recently used picture,
    // page 5.
    pool.Request(*pages[0], kSize);
    ASSERT_TRUE(WaitForAnswers(7));
    EXPECT_EQ(pool.DrawnCount(), 7);
    EXPECT_NE(pool.Find(*pages[0], kSize), nullptr);
    EXPECT_NE(pool.Find(*pages[3], kSize), nullptr);
    EXPECT_EQ(pool.Find(*pages[4], kSize), nullptr);
    EXPECT_NE(pool.Find(*pages[5], kSize), nullptr);
    // A smaller bound evicts at once.
    pool.SetCacheBytes(kPictureBytes);
    EXPECT_EQ(pool.CachedCount(), 1u);
    // Another size is another picture.
    EXPECT_EQ(pool.Find(*pages[5], TThumbSize{35, 50}), nullptr);
}

// A page written back in its file: its cached picture goes, the next
// request draws the file as it is now.
TEST_F(ThumbnailPoolTest, AForgottenPageIsDrawnAgainFromItsChangedFile) {
    // The cache is not tied to file contents: a stale picture survives until Forget is called for
    // the page.
    TThumbnailPool pool(FMainThread, TThumbnailPool::kDefaultCacheBytes, 1);
    Record(pool);
    const std::string file = *Folder / "edited.tif";
    // tiffcp's "file,N" syntax copies directory N, counted from 0; hence page - 1.
    const auto extract = [&](int page) {
        return test::RunCommand("/usr/bin/tiffcp '" + *Folder / "six.tif" + "," + std::to_string(page - 1) + "' '" +
                                file + "'");
    };
    ASSERT_EQ(extract(1), 0);
    TPageListObj page(nullptr);
    page.FileName = file;
    page.PageNo = 1;
    pool.Request(page, kSize);
    ASSERT_TRUE(WaitForAnswers(1));
    // Kept as a TBitmap value, so the later comparison does not depend on the cache still holding
    // the old picture.
    const TBitmap before = *pool.Find(page, kSize);

    // Removed first, so the next extract writes a file that holds only page 5.
    ASSERT_EQ(std::remove(file.c_str()), 0);
    ASSERT_EQ(extract(5), 0);
    EXPECT_NE(pool.Find(page, kSize), nullptr) << "kept until it is forgotten";
    pool.Forget(page);
    EXPECT_EQ(pool.Find(page, kSize), nullptr);
    pool.Request(page, kSize);
    ASSERT_TRUE(WaitForAnswers(2));
    const std::shared_ptr<const TBitmap> after = pool.Find(page, kSize);
    ASSERT_NE(after, nullptr);
    // A difference of exactly 0.0 shows that the new picture was drawn from the file as it is now.
    EXPECT_EQ(test::MeanColorDifference(*after, DrawnDirectly(page)), 0.0);
    // It also differs clearly from the page-1 picture taken before the edit.
    EXPECT_GT(test::MeanColorDifference(*after, before), 5.0);
}

// Reset discards queued work, work in progress and cached pictures, so late results from the old
// pages never reach OnReady.
TEST_F(ThumbnailPoolTest, ResetDropsEveryAnswerOfTheOldDocument) {
    // The page vectors are declared outside the block, so they outlive the pool destroyed at its
    // end.
    const auto pages = Pages("six.tif", 6);
    const auto next = Pages("six.pdf", 1);
    {
        TThumbnailPool pool(FMainThread, TThumbnailPool::kDefaultCacheBytes, 2);
        Record(pool);
        for (const auto& page : pages) {
            pool.Request(*page, kSize);
        }
        // Drawing is under way; none of it may reach the new document.
        pool.Reset();
        pool.Request(*next[0], kSize);
        ASSERT_TRUE(WaitForAnswers(1));
        EXPECT_TRUE(PumpUntil([&pool] { return pool.PendingCount() == 0; }));
        // One more pump delivers anything posted after the pending count reached zero.
        FMainThread.ProcessPending();
        EXPECT_EQ(FOrder, (std::vector<int>{1}));
        EXPECT_EQ(FPictures.count(next[0].get()), 1u);
        // Pictures of the old document were dropped, so only the PDF page's picture is cached.
        EXPECT_EQ(pool.CachedCount(), 1u);
        // Destroyed with work queued: returns, answering nobody.
        pool.Hold(true);
        for (const auto& page : pages) {
            pool.Request(*page, kSize);
        }
    }
    // Nothing the destroyed pool queued reaches OnReady.
    FMainThread.ProcessPending();
    EXPECT_EQ(FOrder.size(), 1u);
}

}  // namespace
}  // namespace paxid
