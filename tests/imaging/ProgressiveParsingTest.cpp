#include "imaging/ImagingTestSupport.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ProgressiveFileSize.h"
#include "platform/imaging/ProgressiveTiff.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace paxid {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& path) {
    const std::string text = test::ReadFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A file that arrives a few bytes at a time: its size is told no earlier than
// the header allows, and once told it is the file's real size (a GIF: the
// size up to its trailer, whatever follows).
TEST(ProgressiveFileSize, TellsTheRealSizeOnceTheBytesShowIt) {
    struct TCase {
        const char* Name;
        const char* FileName;
        const char* Options;
        int Format;
        bool ToldBeforeTheEnd;  // the header states the size
        std::string Trailing;   // bytes after the image that are not part of it
    };
    const TCase cases[] = {
        {"bmp states its size", "page.bmp", "-type TrueColor", kFormatBmp, true, ""},
        {"webp states its chunk size", "page.webp", "-quality 80", kFormatWebP, true, ""},
        {"gif walked to its trailer", "page.gif", "", kFormatGif, false, ""},
        {"gif with extensions and frames", "anim.gif", "-loop 0 \\( +clone -negate \\) -comment hello", kFormatGif, false,
         ""},
        {"gif followed by other bytes", "junk.gif", "", kFormatGif, false, std::string(300, '\x3B')},
    };
    test::TScratchFolder folder;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(test::MakeTestImage(folder / c.FileName, 64, 48, c.Options));
        std::vector<std::uint8_t> data = Bytes(folder / c.FileName);
        const std::size_t imageSize = data.size();
        data.insert(data.end(), c.Trailing.begin(), c.Trailing.end());
        TProgressiveFileSize scan(c.Format);
        std::size_t toldAt = 0;
        for (std::size_t arrived = 1; arrived <= data.size();
             arrived = arrived == data.size() ? arrived + 1 : std::min(data.size(), arrived + 5)) {
            const std::size_t told = scan.CompleteSize(std::span<const std::uint8_t>(data).first(arrived));
            if (told != 0) {
                ASSERT_EQ(told, imageSize) << "after " << arrived << " bytes";
                toldAt = toldAt == 0 ? arrived : toldAt;
            }
        }
        EXPECT_EQ(scan.CompleteSize(data), imageSize);
        if (c.ToldBeforeTheEnd) {
            EXPECT_LT(toldAt, 64u);
        } else {
            EXPECT_GE(toldAt, imageSize);  // a GIF is only known complete at its trailer
        }
    }
}

TEST(ProgressiveFileSize, FilesThatDoNotTellGiveNothing) {
    test::TScratchFolder folder;
    ASSERT_TRUE(test::MakeTestImage(folder / "page.bmp", 64, 48, ""));
    std::vector<std::uint8_t> bmp = Bytes(folder / "page.bmp");
    std::fill(bmp.begin() + 2, bmp.begin() + 6, 0);  // writers may leave the stated size 0
    EXPECT_EQ(TProgressiveFileSize(kFormatBmp).CompleteSize(bmp), 0u);
    ASSERT_TRUE(test::MakeTestImage(folder / "page.gif", 64, 48, ""));
    std::vector<std::uint8_t> gif = Bytes(folder / "page.gif");
    const std::size_t firstBlock = 13 + ((gif[10] & 0x80) != 0 ? 3 * (std::size_t{2} << (gif[10] & 7)) : 0);
    gif[firstBlock] = 0x7F;  // not a GIF block
    EXPECT_EQ(TProgressiveFileSize(kFormatGif).CompleteSize(gif), 0u);
    EXPECT_EQ(TProgressiveFileSize(kFormatPng).CompleteSize(gif), 0u);
}

// A multi-page TIFF read while it arrives, from memory and from the file that
// holds the arrived bytes: every page comes out once all its bytes are there,
// in order, with the pixels of the whole file's page, and never earlier.
TEST(ProgressiveTiff, DeliversEachPageOnceItsBytesHaveArrived) {
    constexpr int kPages = 3;
    test::TScratchFolder folder;
    const std::string path = folder / "three.tif";
    std::string command = test::kConvert;
    for (int page = 0; page < kPages; ++page) {
        command += " -size 200x150 xc:white -fill black -draw 'rectangle 10,10 " + std::to_string(40 + 30 * page) +
                   ",60'";
    }
    ASSERT_EQ(test::RunCommand(command + " -compress LZW '" + path + "'"), 0);
    const std::vector<std::uint8_t> data = Bytes(path);
    std::vector<TBitmap> whole(kPages);
    for (int page = 0; page < kPages; ++page) {
        ASSERT_EQ(LoadPage(path, page + 1, whole[static_cast<std::size_t>(page)], nullptr), kImagingSuccess);
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const bool inFile : {false, true}) {
        SCOPED_TRACE(inFile ? "read from the file" : "read from memory");
        int nextPage = 1;
        std::size_t arrived = 0;
        std::vector<std::size_t> deliveredAt;
        while (arrived < data.size()) {
            arrived = std::min(data.size(), arrived + 512);
            TArrivedBytes bytes;
            bytes.Size = arrived;
            if (inFile) {
                bytes.FileDescriptor = fd;
                bytes.FileName = path;
            } else {
                bytes.Memory = std::span<const std::uint8_t>(data).first(arrived);
            }
            TProgressiveTiff tiff(bytes);
            const bool endOfData = arrived == data.size();
            for (;;) {
                TProgressiveTiff::TPageStep step = tiff.ReadPage(nextPage, endOfData);
                if (step.Kind != TProgressiveTiff::TPageStep::TKind::Page) {
                    ASSERT_NE(step.Kind, TProgressiveTiff::TPageStep::TKind::Failed);
                    if (step.Kind == TProgressiveTiff::TPageStep::TKind::Ended) {
                        ASSERT_TRUE(endOfData);
                    }
                    break;
                }
                SCOPED_TRACE("page " + std::to_string(nextPage));
                EXPECT_TRUE(test::SamePixels(step.Bitmap, whole[static_cast<std::size_t>(nextPage - 1)]));
                EXPECT_EQ(step.Info.SizeDisk, static_cast<std::int64_t>(arrived));
                // The page count is told once the chain of directories is whole.
                EXPECT_EQ(step.Info.TotalPages, nextPage == kPages ? kPages : 0);
                deliveredAt.push_back(arrived);
                ++nextPage;
            }
        }
        EXPECT_EQ(nextPage, kPages + 1);
        ASSERT_EQ(deliveredAt.size(), static_cast<std::size_t>(kPages));
        // The first pages come before the file is complete (ImageMagick writes each page's strips before its directory).
        EXPECT_LT(deliveredAt[0], data.size());
        EXPECT_LT(deliveredAt[1], data.size());
    }
    ::close(fd);
}

}  // namespace
}  // namespace paxid
