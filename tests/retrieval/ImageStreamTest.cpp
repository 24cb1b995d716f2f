/*
 * Exercises TImageStream, which takes an image file in chunks through Initialize, FeedData and
 * Finalize and reports each page through the OnFirstRow and OnLastRow callbacks. The fixture's
 * Feed runs that sequence, optionally writing each chunk to Stream.FileName first. Its fields
 * record what each callback saw and when: the bytes fed so far, whether Finalize was running, the
 * page width and the page count. Tests compare these records with pages loaded whole by LoadPage,
 * and check when pages arrive, the memory held between chunks, the effect of a stop token and the
 * log lines written.
 */
#include "foundation/pLog.h"
#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ImageSave.h"
#include "retrieval/pImageStream.h"
#include "support/LargePages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace paxid {
namespace {

// Feeds a file in chunks and records what the stream announced.
class ImageStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the status is recorded at the first row, so Events alternates FIRSTROW and LASTROW
        // when every announced page also completes.
        Stream.OnFirstRow = [this](const std::string& status, const TImageFileInfo&) {
            Events.push_back(status);
        };
        // FedWhenDelivered holds the bytes fed before the current FeedData call, because Fed is
        // advanced only after that call returns; moving the bitmap out takes ownership of the page
        // from the stream.
        Stream.OnLastRow = [this](const std::string& status, const TImageFileInfo& info, TBitmap& bitmap) {
            Events.push_back(status);
            Widths.push_back(bitmap.Width());
            Pages.push_back(info.TotalPages);
            FedWhenDelivered.push_back(Fed);
            DeliveredWhileFinalizing.push_back(Finalizing);
            Kept = std::move(bitmap);
        };
    }

    // With Stream.FileName set, each chunk is appended to that file before the
    // stream takes it, as the downloader does.
    int Feed(const std::string& bytes, std::size_t chunk, std::size_t limit = std::string::npos) {
        // Each Feed starts with Initialize; tests that loop over files call Feed again and again
        // on the same Stream.
        EXPECT_EQ(Stream.Initialize(), kImagingSuccess);
        std::ofstream file;
        if (!Stream.FileName.empty()) {
            // Truncating makes each run write the download file afresh, so no bytes from an
            // earlier row come before the new ones.
            file.open(Stream.FileName, std::ios::binary | std::ios::trunc);
        }
        MostMemory = 0;
        // limit cuts the feed short to act as an unfinished download: with 10000 bytes, limit 5000
        // and chunk 512, nine full chunks and one of 392 bytes are fed.
        const std::size_t end = std::min(limit, bytes.size());
        for (Fed = 0; Fed < end;) {
            const std::size_t count = std::min(chunk, end - Fed);
            if (file.is_open()) {
                file.write(bytes.data() + Fed, static_cast<std::streamsize>(count));
                // The flush puts the chunk in the file before FeedData sees it, since the stream
                // may read from the download file.
                file.flush();
            }
            EXPECT_EQ(Stream.FeedData(reinterpret_cast<const std::uint8_t*>(bytes.data()) + Fed, count),
                      kImagingSuccess);
            // MemoryBytes is sampled after every chunk, so MostMemory is the peak held between
            // calls, not inside them.
            MostMemory = std::max(MostMemory, Stream.MemoryBytes());
            Fed += count;
        }
        // Finalizing is true only during Finalize, which lets the last-row handler tell pages
        // completed by their last byte from pages delivered at the end.
        Finalizing = true;
        const int result = Stream.Finalize();
        Finalizing = false;
        return result;
    }

    test::TScratchFolder Folder;
    TImageStream Stream;
    std::vector<std::string> Events;
    std::vector<int> Widths;
    std::vector<int> Pages;
    std::vector<std::size_t> FedWhenDelivered;
    std::size_t Fed = 0;
    std::size_t MostMemory = 0;  // the most Stream.MemoryBytes() after a chunk
    bool Finalizing = false;
    std::vector<bool> DeliveredWhileFinalizing;
    TBitmap Kept;
};

TEST_F(ImageStreamTest, DeliversEveryTiffPageInOrderWhileBytesArrive) {
    const std::string path = Folder / "twenty.tif";
    // Each page is one column wider than the last, so the recorded widths show order and that no
    // page is skipped or repeated.
    for (int page = 0; page < 20; ++page) {
        TBitmap bitmap = TBitmap::Create(100 + page, 400, 24);
        ASSERT_EQ(SaveBitmap(path, bitmap, kFormatTiffJpeg, 24, 20, page == 0 ? 0 : kSaveAppend), kImagingSuccess);
    }
    const std::string bytes = test::ReadFile(path);
    const auto libtiffLines = [] {
        const std::vector<std::string> lines = LogLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.find(" - libtiff - ") != std::string::npos; });
    };
    // Counting libtiff lines before and after the feed keeps messages from earlier tests out of
    // the comparison.
    const auto complaintsBefore = libtiffLines();
    // 4096-byte chunks spread each directory and its strips over several calls.
    EXPECT_EQ(Feed(bytes, 4096), kImagingSuccess);
    // Only directories that have arrived whole are handed to libtiff.
    EXPECT_EQ(libtiffLines(), complaintsBefore);
    ASSERT_EQ(Widths.size(), 20U);
    for (int page = 0; page < 20; ++page) {
        EXPECT_EQ(Widths[static_cast<std::size_t>(page)], 100 + page);
        EXPECT_EQ(Events[static_cast<std::size_t>(2 * page)], "FIRSTROW");
        EXPECT_EQ(Events[static_cast<std::size_t>(2 * page + 1)], "LASTROW");
    }
    EXPECT_EQ(Pages.back(), 20);
    // The first page must arrive before a fifth of the file is fed, so delivery cannot wait for
    // the end of the feed.
    EXPECT_LT(FedWhenDelivered.front(), bytes.size() / 5);
    EXPECT_FALSE(Kept.IsEmpty());  // the handler may keep the page
    const std::vector<std::string> lines = LogLines();
}

TEST_F(ImageStreamTest, SinglePageFormatsArriveWithTheirLastByte) {
    const std::string pbm = Folder / "page.pbm";
    ASSERT_TRUE(test::MakeTestImage(pbm, 90, 60, "-monochrome"));
    // The JBIG page is converted from a monochrome PBM with pbmtojbg; the loop writes the other
    // formats itself and skips this one.
    ASSERT_EQ(test::RunCommand("pbmtojbg '" + pbm + "' '" + (Folder / "page.jbg") + "'"), 0);
    for (const char* name : {"page.png", "page.jpg", "page.gif", "page.bmp", "page.webp", "page.jbg"}) {
        SCOPED_TRACE(name);
        // The records are cleared for each format because one fixture serves every pass of the
        // loop.
        Events.clear();
        Widths.clear();
        DeliveredWhileFinalizing.clear();
        const std::string path = Folder / name;
        if (std::string(name) != "page.jbg") {
            ASSERT_TRUE(test::MakeTestImage(path, 90, 60, "-type TrueColor"));
        }
        EXPECT_EQ(Feed(test::ReadFile(path), 100), kImagingSuccess);
        ASSERT_EQ(Widths.size(), 1U);
        EXPECT_EQ(Widths[0], 90);
        EXPECT_EQ(Events, (std::vector<std::string>{"FIRSTROW", "LASTROW"}));
        // Each is complete with its last byte, before the feed ends.
        ASSERT_EQ(DeliveredWhileFinalizing.size(), 1U);
        // False means the page came during FeedData: the stream knew the image was complete from
        // its own bytes.
        EXPECT_FALSE(DeliveredWhileFinalizing[0]);
    }
}

TEST_F(ImageStreamTest, EveryPageOfAPdfIsDeliveredWhenTheFeedEnds) {
    const std::string tiff = Folder / "three.tif";
    for (int page = 0; page < 3; ++page) {
        // Widths of 100, 150 and 200 pixels at 100 dpi give PDF pages 1, 1.5 and 2 inches wide.
        TBitmap bitmap = TBitmap::Create(100 + 50 * page, 100, 1);
        bitmap.SetResolution(100, 100);
        ASSERT_EQ(SaveBitmap(tiff, bitmap, kFormatTiffG4, 1, 0, page == 0 ? 0 : kSaveAppend), kImagingSuccess);
    }
    const std::string pdf = Folder / "three.pdf";
    ASSERT_EQ(test::RunCommand("tiff2pdf -o '" + pdf + "' '" + tiff + "'"), 0);
    EXPECT_EQ(Feed(test::ReadFile(pdf), 1000), kImagingSuccess);
    // 1, 1.5 and 2 inches wide at 200 dpi.
    EXPECT_EQ(Widths, (std::vector<int>{200, 300, 400}));
}

// A stop asked for while one large page decodes ends that decode: the page
// never arrives, and the feed returns soon after.
TEST_F(ImageStreamTest, AStopEndsThePageBeingDecoded) {
    const std::string tiff = Folder / "large.tif";
    // A single LZW strip of 5000 by 5000 pixels makes one long decode for the stop to land in.
    ASSERT_TRUE(test::WriteOneStripTiff(tiff, 5000, 5000, COMPRESSION_LZW));
    TStopToken stop;
    Stream.Stop = &stop;
    // A bound of 1 GiB lets this large page fit, so the memory limit is not what ends the decode.
    Stream.MaxMemoryBytes = std::int64_t{1} << 30;
    std::atomic<bool> feeding{false};
    std::chrono::steady_clock::time_point stoppedAt;
    std::thread stopper([&] {
        // The stopper waits until the feed is about to start, then 50 ms more, so the request
        // falls inside the decode if it takes longer than that.
        while (!feeding) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stoppedAt = std::chrono::steady_clock::now();
        stop.RequestStop();
    });
    const std::string bytes = test::ReadFile(tiff);
    ASSERT_EQ(Stream.Initialize(), kImagingSuccess);
    // The whole file at once: its page decodes inside this call.
    feeding = true;
    Stream.FeedData(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const auto returnedAt = std::chrono::steady_clock::now();
    Stream.Finalize();
    stopper.join();
    // FeedData returning before the stop was asked means the decode was too quick to test, so the
    // test is skipped rather than failed.
    if (returnedAt < stoppedAt) {
        GTEST_SKIP() << "the page decoded in less than 50 ms";
    }
    EXPECT_TRUE(Widths.empty()) << "the page was decoded to its end after the stop";
    // The feed must return within half a second of the request.
    EXPECT_LT(std::chrono::duration<double>(returnedAt - stoppedAt).count(), 0.5);
}

TEST_F(ImageStreamTest, TheFirstRowIsAnnouncedWithTheHeader) {
    const std::string png = Folder / "page.png";
    ASSERT_TRUE(test::MakeTestImage(png, 400, 300, "-type TrueColor -noise 3"));
    const std::string bytes = test::ReadFile(png);
    std::size_t firstRowAt = 0;
    // This handler replaces the one set in SetUp to record how many bytes had been fed at the
    // first row; the last-row handler still records the width.
    Stream.OnFirstRow = [&](const std::string&, const TImageFileInfo& info) {
        firstRowAt = Fed;
        EXPECT_EQ(info.Width, 400);
    };
    Feed(bytes, 64);
    // With 64-byte chunks, an announcement within 1024 bytes comes from the header, long before
    // the noisy 400 by 300 image is decoded.
    EXPECT_LT(firstRowAt, 1024U);
    EXPECT_EQ(Widths.size(), 1U);
}

// A bitmap file whose header misstates its size is still delivered, once, at the end.
TEST_F(ImageStreamTest, BitmapsWithAWrongStatedSizeArriveAtTheEnd) {
    const std::string path = Folder / "page.bmp";
    ASSERT_TRUE(test::MakeTestImage(path, 90, 60, "-type TrueColor"));
    const std::string original = test::ReadFile(path);
    // The BMP's stated file size, bytes 2 to 5, is set to zero, to 60 (far below the real size)
    // and to the largest 32-bit value.
    for (const std::uint32_t stated : {0U, 60U, 0xffffffffU}) {
        SCOPED_TRACE(stated);
        std::string bytes = original;
        for (int index = 0; index < 4; ++index) {
            // The low byte goes first: for 60, bytes 2 to 5 become 60, 0, 0 and 0.
            bytes[static_cast<std::size_t>(2 + index)] = static_cast<char>((stated >> (8 * index)) & 0xff);
        }
        Widths.clear();
        DeliveredWhileFinalizing.clear();
        EXPECT_EQ(Feed(bytes, 100), kImagingSuccess);
        EXPECT_EQ(Widths, (std::vector<int>{90}));
        // Whatever the stated size, the page must come exactly once, and only during Finalize.
        EXPECT_EQ(DeliveredWhileFinalizing, (std::vector<bool>{true}));
    }
}

// Photos turned by EXIF, CMYK photos and animations arrive as loading the
// finished file shows them: upright, in RGB, the first frame.
TEST_F(ImageStreamTest, PagesArriveAsTheFinishedFileShowsThem) {
    const struct {
        const char* Name;
        const char* Make;  // shell command writing {in}
    } cases[] = {
        {"jpeg turned by exif",
         "/usr/bin/convert -size 120x80 gradient:red-blue -fill black -draw 'rectangle 5,5 40,20' -quality 95 jpg:'{in}' "
         "&& exiftool -q -overwrite_original -n -Orientation=6 '{in}'"},
        {"cmyk jpeg", "/usr/bin/convert -size 120x80 gradient:orange-teal -colorspace CMYK -quality 95 jpg:'{in}'"},
        {"png with alpha", "/usr/bin/convert -size 120x80 gradient:red-blue -alpha set -channel A -fx 'i/w' +channel "
                           "png:'{in}'"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string path = Folder / "page.img";
        std::string command = item.Make;
        // Every {in} is replaced with the path; each search starts again from the beginning.
        for (std::size_t at = command.find("{in}"); at != std::string::npos; at = command.find("{in}")) {
            command.replace(at, 4, path);
        }
        ASSERT_EQ(test::RunCommand(command), 0);
        const std::string bytes = test::ReadFile(path);
        Widths.clear();
        // Kept is reset so a bitmap left from the previous case cannot pass the comparison.
        Kept = TBitmap();
        EXPECT_EQ(Feed(bytes, 333), kImagingSuccess);
        ASSERT_EQ(Widths.size(), 1U);
        TBitmap whole;
        ASSERT_EQ(LoadPage(path, 1, whole), kImagingSuccess);
        // The streamed page must match page 1 loaded whole, so its orientation, colour space and
        // frame must agree with the file loader.
        EXPECT_TRUE(test::SamePixels(Kept, whole));
    }
}

// Fed beside the download's file, the feed delivers the same pages, in the
// same order and at the same moments, as when it keeps every byte; and it
// keeps no copy of a PNG, JPEG or JBIG file, nor of a TIFF once its pages are
// delivered, however large its bound.
TEST_F(ImageStreamTest, BesideTheDownloadsFileTheSamePagesArriveFromLittleMemory) {
    const std::string tiff = Folder / "pages.tif";
    for (int page = 0; page < 6; ++page) {
        TBitmap bitmap = TBitmap::Create(300 + page, 200, 24);
        ASSERT_EQ(SaveBitmap(tiff, bitmap, kFormatTiffJpeg, 24, 20, page == 0 ? 0 : kSaveAppend), kImagingSuccess);
    }
    // One page at the head of a long tail, as a scanner's large file may be.
    const std::string tail = Folder / "tail.tif";
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 200x200 xc:white -monochrome -compress Group4 '" + tail + "'"), 0);
    // Extending the file fills it with zero bytes up to 1 MiB after its one page.
    std::filesystem::resize_file(tail, 1 << 20);
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 400x300 xc:gray +noise Random -depth 8 '" + (Folder / "noise.png") + "'"), 0);
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 400x300 gradient:red-blue -quality 95 jpg:'" + (Folder / "turned.jpg") +
                               "' && exiftool -q -overwrite_original -n -Orientation=6 '" + (Folder / "turned.jpg") + "'"),
              0);
    const std::string pbm = Folder / "page.pbm";
    ASSERT_TRUE(test::MakeTestImage(pbm, 300, 200, "-monochrome"));
    ASSERT_EQ(test::RunCommand("pbmtojbg '" + pbm + "' '" + (Folder / "page.jbg") + "'"), 0);
    ASSERT_EQ(test::RunCommand("/usr/bin/convert -size 300x200 xc:gray +noise Random '" + (Folder / "noise.gif") + "'"), 0);
    const struct {
        const char* Name;
        bool KeepsNoCopy;  // a GIF is decoded from memory once complete, a TIFF's pages while they arrive
    } rows[] = {{"pages.tif", false}, {"tail.tif", true},  {"noise.png", true},
                {"turned.jpg", true}, {"page.jbg", true}, {"noise.gif", false}};
    // For rows that keep no copy, the peak memory between chunks may not exceed one chunk of 2000
    // bytes.
    constexpr std::size_t kChunk = 2000;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        const std::string bytes = test::ReadFile(Folder / row.Name);
        // Each row runs twice: first with no FileName, so the stream keeps every byte itself, then
        // beside a download file, both with a 1 GiB bound.
        const auto run = [&](const std::string& fileName) {
            Events.clear();
            Widths.clear();
            FedWhenDelivered.clear();
            Stream.FileName = fileName;
            Stream.MaxMemoryBytes = std::int64_t{1} << 30;
            EXPECT_EQ(Feed(bytes, kChunk), kImagingSuccess);
            // Kept is moved out so each run returns its own last page.
            return std::move(Kept);
        };
        const TBitmap fromMemory = run("");
        const std::vector<std::string> events = Events;
        const std::vector<int> widths = Widths;
        const std::vector<std::size_t> fedWhenDelivered = FedWhenDelivered;
        const TBitmap fromFile = run(Folder / "download.part");
        EXPECT_EQ(Events, events);
        EXPECT_EQ(Widths, widths);
        // Equal byte counts at each delivery show that the run beside the file delivers at the
        // same moments.
        EXPECT_EQ(FedWhenDelivered, fedWhenDelivered);
        ASSERT_FALSE(Widths.empty());
        EXPECT_TRUE(test::SamePixels(fromFile, fromMemory));
        TBitmap whole;
        // Pages are numbered from 1 here, so Widths.size() is the number of the last page, the one
        // Kept holds.
        ASSERT_EQ(LoadPage(Folder / row.Name, static_cast<int>(Widths.size()), whole), kImagingSuccess);
        EXPECT_TRUE(test::SamePixels(fromFile, whole));
        if (row.KeepsNoCopy) {
            // Only rows that keep no copy are checked; the multi-page TIFF holds bytes until its
            // pages are delivered, and the GIF is decoded from memory.
            EXPECT_LE(MostMemory, kChunk);
        }
    }
}

TEST_F(ImageStreamTest, IncompleteOrForeignDataNeverReachesTheLastRow) {
    for (const char* name : {"half.png", "half.jpg", "half.gif", "half.bmp", "half.webp"}) {
        SCOPED_TRACE(name);
        const std::string path = Folder / name;
        ASSERT_TRUE(test::MakeTestImage(path, 300, 300, "-type TrueColor +noise Random"));
        const std::string bytes = test::ReadFile(path);
        // Half the file in 512-byte chunks, Finalize included, must deliver no page.
        Feed(bytes, 512, bytes.size() / 2);
        EXPECT_TRUE(Widths.empty());
    }

    TBitmap bitmap = TBitmap::Create(64, 64, 1);
    const std::string tiff = Folder / "two.tif";
    ASSERT_EQ(SaveBitmap(tiff, bitmap, kFormatTiffG4, 1, 0, 0), kImagingSuccess);
    ASSERT_EQ(SaveBitmap(tiff, bitmap, kFormatTiffG4, 1, 0, kSaveAppend), kImagingSuccess);
    const std::string tiffBytes = test::ReadFile(tiff);
    // The last 10 bytes of the two-page TIFF are withheld, so at most its first page may arrive.
    Feed(tiffBytes, 16, tiffBytes.size() - 10);
    EXPECT_LE(Widths.size(), 1U);

    Widths.clear();
    // 5000 bytes of 'x' match no image format, and the feed must end in failure.
    EXPECT_EQ(Feed(std::string(5000, 'x'), 256), kImagingFailure);
    EXPECT_TRUE(Widths.empty());
    // Once the stream has failed, a further FeedData fails too.
    EXPECT_EQ(Stream.FeedData(reinterpret_cast<const std::uint8_t*>("ab"), 2), kImagingFailure);
}

TEST_F(ImageStreamTest, LogsItsCallsWithTheirResults) {
    const std::string png = Folder / "page.png";
    ASSERT_TRUE(test::MakeTestImage(png, 20, 20, ""));
    // A chunk of 1 MiB passes the whole small PNG in one call.
    Feed(test::ReadFile(png), 1 << 20);
    const std::vector<std::string> lines = LogLines();
    for (const char* expected : {"Initialize BEGIN", "Initialize END Result=1", "FeedData BEGIN",
                                 "FeedData END Result=1", "Finalize BEGIN", "Finalize END Result=1",
                                 "TImageStream Callback OnLoadCB Status=FIRSTROW",
                                 "TImageStream Callback OnLoadCB Status=LASTROW"}) {
        SCOPED_TRACE(expected);
        // Matching the end of each line lets any prefix a log line carries pass.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [expected](const std::string& line) {
            return line.size() >= std::string_view(expected).size() &&
                   line.compare(line.size() - std::string_view(expected).size(), std::string::npos, expected) == 0;
        }));
    }
}

}  // namespace
}  // namespace paxid
