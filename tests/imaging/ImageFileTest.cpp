/*
 * Checks the image readers against files made by outside tools. ImageMagick, libtiff's tiffcp and
 * tiff2pdf, and pbmtojbg write pages into a scratch folder, and FileInfo, LoadPage and their
 * memory forms must report the right format, page count, size, depth, resolution and pixels.
 * Hand-built headers and randomly damaged copies of good files must be refused quickly with an
 * empty bitmap, or else load as a non-empty bitmap. Good and broken files are also decoded on four
 * threads at once, and TakeLoadError must give each load its own reason. Messages from the
 * libraries must reach the platform log and never stderr.
 */
#include "imaging/ImagingTestSupport.h"
#include "support/PlatformLogCapture.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace paxid {
namespace {

using test::kConvert;
using test::MakeTestImage;
using test::RunCommand;

const TColor kBlack{0, 0, 0};
const TColor kWhite{255, 255, 255};

// Every input and output path in these tests is built inside Folder with operator/.
class ImageFileTest : public ::testing::Test {
protected:
    test::TScratchFolder Folder;
};

// Format is the constant FileInfo must report, and BitsPerPixel is the depth of the loaded bitmap,
// which need not be the stored depth. A 16-bit gray TIFF loads at 8, and a palette PNG or a 32-bit
// BMP loads at 24. Lossy selects the looser pixel checks.
struct TFormatCase {
    const char* Name;
    const char* FileName;
    const char* Options;   // ImageMagick output options
    int Format;
    int BitsPerPixel;
    bool Lossy;
};

// Every format the viewer opens, written by an independent tool.
TEST_F(ImageFileTest, LoadsEachFormatAtItsStoredDepth) {
    const TFormatCase cases[] = {
        {"tiff group 4", "g4.tif", "-monochrome -compress Group4 -density 300 -units PixelsPerInch", kFormatTiffG4, 1, false},
        {"tiff group 3", "g3.tif", "-monochrome -compress Fax", kFormatTiffG3, 1, false},
        {"tiff lzw colour", "lzw.tif", "-type TrueColor -compress LZW", kFormatTiffLzw, 24, false},
        {"tiff deflate gray", "zip.tif", "-type Grayscale -depth 8 -compress Zip", kFormatTiff, 8, false},
        {"tiff packbits", "rle.tif", "-type TrueColor -compress RLE", kFormatTiff, 24, false},
        {"tiff 16-bit gray", "gray16.tif", "-type Grayscale -depth 16 -compress None", kFormatTiff, 8, false},
        {"tiff uncompressed bitonal", "none.tif", "-monochrome -depth 1 -compress None", kFormatTiff, 1, false},
        {"tiff jpeg", "jpeg.tif", "-type TrueColor -compress JPEG -quality 95", kFormatTiffJpeg, 24, true},
        {"jpeg colour", "page.jpg", "-type TrueColor -quality 95", kFormatJpeg, 24, true},
        {"jpeg gray", "gray.jpg", "-type Grayscale -quality 95", kFormatJpeg, 8, true},
        {"png palette", "palette.png", "-define png:color-type=3", kFormatPng, 24, false},
        {"png gray", "gray.png", "-define png:color-type=0 -define png:bit-depth=8", kFormatPng, 8, false},
        {"png colour", "rgb.png", "-define png:color-type=2", kFormatPng, 24, false},
        {"png bitonal", "mono.png", "-monochrome", kFormatPng, 1, false},
        {"gif two colours", "page.gif", "", kFormatGif, 1, false},
        {"bmp", "page.bmp", "-type TrueColor", kFormatBmp, 24, false},
        {"bmp 32 bits", "page32.bmp", "-type TrueColorAlpha", kFormatBmp, 24, false},
        {"webp", "page.webp", "-define webp:lossless=true", kFormatWebP, 24, false},
    };
    for (const TFormatCase& item : cases) {
        SCOPED_TRACE(item.Name);
        const std::string path = Folder / item.FileName;
        // Each case writes the same 64 x 48 page with a black block on white, so one set of pixel
        // checks serves every format.
        ASSERT_TRUE(MakeTestImage(path, 64, 48, item.Options));
        TImageFileInfo info;
        // Info is first read with page 0 and then passed to LoadPage with page 1, so both page
        // numbers are exercised on a single-page file.
        ASSERT_EQ(FileInfo(path, 0, info), kImagingSuccess);
        EXPECT_EQ(info.Format, item.Format);
        EXPECT_EQ(info.TotalPages, 1);
        TBitmap bitmap;
        ASSERT_EQ(LoadPage(path, 1, bitmap, &info), kImagingSuccess);
        EXPECT_EQ(bitmap.BitsPerPixel(), item.BitsPerPixel);
        EXPECT_EQ(bitmap.Width(), 64);
        EXPECT_EQ(bitmap.Height(), 48);
        // (20,15) lies inside the black block and (50,40) lies outside it.
        const TColor inside = bitmap.PixelColor(20, 15);
        const TColor outside = bitmap.PixelColor(50, 40);
        // Lossy codecs only come near the exact colours. A sum under 60 of the possible 765 counts
        // as black, and a sum over 700 counts as white.
        if (item.Lossy) {
            EXPECT_LT(inside.Red + inside.Green + inside.Blue, 60);
            EXPECT_GT(outside.Red + outside.Green + outside.Blue, 700);
        } else {
            EXPECT_EQ(inside, kBlack);
            EXPECT_EQ(outside, kWhite);
            // The four edge pixels fix the block at columns 10 through 29 on rows 8 and 23. A
            // shift of one pixel in either direction would turn one of them the wrong colour.
            EXPECT_EQ(bitmap.PixelColor(9, 8), kWhite);
            EXPECT_EQ(bitmap.PixelColor(10, 8), kBlack);
            EXPECT_EQ(bitmap.PixelColor(29, 23), kBlack);
            EXPECT_EQ(bitmap.PixelColor(30, 23), kWhite);
        }
    }
    // The -density 300 given to ImageMagick for g4.tif must survive loading as the bitmap's
    // resolution.
    TBitmap g4;
    ASSERT_EQ(LoadPage(Folder / "g4.tif", 0, g4), kImagingSuccess);
    EXPECT_EQ(g4.XResolution(), 300);
    EXPECT_EQ(g4.YResolution(), 300);
}

// PDF pages come rasterised at 200 dpi in colour, whatever the source was.
TEST_F(ImageFileTest, RasterisesPdfPagesAt200Dpi) {
    const std::string tiff = Folder / "page.tif";
    const std::string pdf = Folder / "page.pdf";
    // 144 x 72 pixels at 72 dpi make a page 2 inches by 1 inch. The block from (0,0) to (71,71)
    // fills the left square inch.
    ASSERT_TRUE(MakeTestImage(tiff, 144, 72, "-monochrome -compress Group4 -density 72 -units PixelsPerInch", 0, 0,
                              71, 71));
    // tiff2pdf wraps the bitonal TIFF page in a PDF, and the loader must rasterise that PDF rather
    // than read the TIFF data.
    ASSERT_EQ(RunCommand("tiff2pdf -o '" + pdf + "' '" + tiff + "'"), 0);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(pdf, 0, info), kImagingSuccess);
    EXPECT_EQ(info.Format, kFormatPdf);
    EXPECT_EQ(info.TotalPages, 1);
    TBitmap page;
    ASSERT_EQ(LoadPage(pdf, 1, page), kImagingSuccess);
    EXPECT_EQ(page.Width(), 400);  // two inches
    EXPECT_EQ(page.Height(), 200);
    EXPECT_EQ(page.BitsPerPixel(), 24);
    EXPECT_EQ(page.XResolution(), 200);
    // At 200 dpi the left inch covers x 0 to 199. So (50,100) falls in the black square and
    // (350,100) falls in the empty right inch.
    EXPECT_EQ(page.PixelColor(50, 100), kBlack);
    EXPECT_EQ(page.PixelColor(350, 100), kWhite);
}

TEST_F(ImageFileTest, ReadsJbigMadeByJbigKitTools) {
    const std::string pbm = Folder / "page.pbm";
    const std::string jbig = Folder / "page.jbg";
    // A width of 70 is not a multiple of 8, so every row ends in a partly used byte that the JBIG
    // reader has to handle.
    ASSERT_TRUE(MakeTestImage(pbm, 70, 40, "-monochrome"));
    ASSERT_EQ(RunCommand("pbmtojbg '" + pbm + "' '" + jbig + "'"), 0);
    TImageFileInfo info;
    ASSERT_EQ(FileInfo(jbig, 0, info), kImagingSuccess);
    EXPECT_EQ(info.Format, kFormatJbig);
    // The width is checked from the JBIG header through FileInfo before any decoding happens.
    EXPECT_EQ(info.Width, 70);
    TBitmap bitmap;
    ASSERT_EQ(LoadPage(jbig, 1, bitmap), kImagingSuccess);
    EXPECT_EQ(bitmap.BitsPerPixel(), 1);
    EXPECT_EQ(bitmap.PixelColor(10, 8), kBlack);
    EXPECT_EQ(bitmap.PixelColor(9, 8), kWhite);
    EXPECT_EQ(bitmap.PixelColor(29, 23), kBlack);
    EXPECT_EQ(bitmap.PixelColor(30, 24), kWhite);
}

TEST_F(ImageFileTest, SelectsPagesOfMultiPageFiles) {
    const std::string a = Folder / "a.tif";
    const std::string b = Folder / "b.tif";
    const std::string c = Folder / "c.tif";
    ASSERT_TRUE(MakeTestImage(a, 40, 30, "-monochrome -compress Group4"));
    ASSERT_TRUE(MakeTestImage(b, 50, 60, "-type TrueColor -depth 8 -compress LZW"));
    ASSERT_TRUE(MakeTestImage(c, 70, 20, "-monochrome -compress Group4"));
    const std::string all = Folder / "all.tif";
    // tiffcp joins three pages of different sizes and compressions into one TIFF, and tiff2pdf
    // turns that TIFF into a three-page PDF.
    ASSERT_EQ(RunCommand("tiffcp '" + a + "' '" + b + "' '" + c + "' '" + all + "'"), 0);
    const std::string pdf = Folder / "all.pdf";
    ASSERT_EQ(RunCommand("tiff2pdf -o '" + pdf + "' '" + all + "'"), 0);

    // Both containers must give the same page count and the same page selection.
    for (const std::string& path : {all, pdf}) {
        SCOPED_TRACE(path);
        TImageFileInfo info;
        ASSERT_EQ(FileInfo(path, 2, info), kImagingSuccess);
        EXPECT_EQ(info.TotalPages, 3);
        TBitmap page;
        ASSERT_EQ(LoadPage(path, 3, page), kImagingSuccess);
        // Page 3 is 70 x 20. The PDF rasterises it at a different pixel size, so only its
        // landscape shape is compared.
        EXPECT_GT(page.Width(), page.Height());
        // Both calls are asked for page 4 of a three-page file and must fail.
        EXPECT_EQ(LoadPage(path, 4, page), kImagingFailure);
        EXPECT_EQ(FileInfo(path, 4, info), kImagingFailure);
    }
    TImageFileInfo second;
    // The second page's own size, depth and compression must be reported, not those of page 1.
    ASSERT_EQ(FileInfo(all, 2, second), kImagingSuccess);
    EXPECT_EQ(second.Width, 50);
    EXPECT_EQ(second.Height, 60);
    EXPECT_EQ(second.BitsPerPixel, 24);
    EXPECT_EQ(second.Format, kFormatTiffLzw);
    TBitmap page;
    ASSERT_EQ(LoadPage(all, 2, page), kImagingSuccess);
    EXPECT_EQ(page.BitsPerPixel(), 24);
    EXPECT_EQ(page.Width(), 50);
}

// Declared ahead because PngWithSize uses it before it is defined.
std::string Crc32Chunk(const std::string& type, const std::string& data);

// Hand-made headers that announce far more than they hold.
std::string PngWithSize(std::uint32_t width, std::uint32_t height) {
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The 13-byte IHDR payload is the big-endian width and height followed by five fixed bytes.
    const std::string ihdr = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // The PNG signature is followed by a single IHDR chunk with no image data, so a reader has
    // nothing but the announced size.
    return std::string("\x89PNG\r\n\x1a\n", 8) + Crc32Chunk("IHDR", ihdr);
}

std::string Crc32Chunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xffffffffU;
    for (const char c : type + data) {
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            // 0U - (crc & 1U) is all ones when the low bit is set and zero when it is not. So the
            // polynomial is XORed in only for odd values, which is the bitwise reflected CRC-32
            // that PNG chunks carry.
            crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
        }
    }
    crc ^= 0xffffffffU;
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The length counts the data alone, which is 13 for IHDR, while the CRC covers both type and
    // data.
    return be32(static_cast<std::uint32_t>(data.size())) + type + data + be32(crc);
}

// A little-endian TIFF with one directory: width x height, 1 bit, G4, one
// strip of a few bytes.
std::string TiffWithSize(std::uint32_t width, std::uint32_t height) {
    // The header ends with a directory offset of 8, so the directory starts straight after the
    // 8-byte header.
    std::string out("II*\0\x08\0\0\0", 8);
    auto le16 = [&out](std::uint16_t v) { out += static_cast<char>(v & 0xff); out += static_cast<char>(v >> 8); };
    auto le32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // Every entry is 12 bytes: tag, type, a count of 1, and a 4-byte value field. Short values sit
    // in its low bytes.
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        le16(tag);
        le16(type);
        le32(1);
        le32(value);
    };
    // The entry count must match the eight entry calls below.
    le16(8);
    entry(256, 4, width);
    entry(257, 4, height);
    entry(258, 3, 1);
    entry(259, 3, 4);
    entry(262, 3, 0);
    // The header takes 8 bytes, the count 2, the eight entries 8 x 12 = 96, and the next-directory
    // offset 4. That gives 110, so the strip starts right after the directory.
    entry(273, 4, 8 + 2 + 8 * 12 + 4);
    // Rows per strip equals the height, so the whole announced page is a single strip.
    entry(278, 4, height);
    // The strip is said to hold only 4 bytes, however large the page claims to be.
    entry(279, 4, 4);
    // A next-directory offset of 0 ends the chain, so the file has exactly one page.
    le32(0);
    // These four zero bytes are the strip that the entry at offset 110 points to.
    out += std::string("\0\0\0\0", 4);
    return out;
}

// A 32-bit Windows bitmap header of width x height with no pixels after it.
std::string Bmp32WithSize(std::uint32_t width, std::uint32_t height) {
    // "BM" plus three 4-byte fields make the 14-byte file header, and the 40-byte info header
    // follows. That is 54 bytes in all.
    std::string out = "BM";
    auto le32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    // The file claims a size of 54 and puts its pixels at offset 54, which is the end of the file,
    // so no rows follow.
    le32(54);
    le32(0);
    le32(54);
    le32(40);
    le32(width);
    le32(height);
    // The two 16-bit fields give 1 plane and 32 bits per pixel.
    out += std::string("\x01\x00\x20\x00", 4);
    // Six zero words, or 24 bytes, complete the 40-byte info header.
    for (int i = 0; i < 6; ++i) le32(0);
    return out;
}

TEST_F(ImageFileTest, RefusesBrokenAndHostileFilesWithoutCrashing) {
    const std::string good = Folder / "good.tif";
    ASSERT_TRUE(MakeTestImage(good, 300, 200, "-monochrome -compress Group4"));
    const std::string goodBytes = test::ReadFile(good);
    const std::string jpeg = Folder / "good.jpg";
    ASSERT_TRUE(MakeTestImage(jpeg, 300, 200, "-quality 90"));
    const std::string jpegBytes = test::ReadFile(jpeg);
    struct TCase {
        const char* Name;
        std::string Bytes;
    };
    // Each case is either too short to parse, or announces a size far beyond the bytes it holds,
    // or holds no page at all.
    const TCase cases[] = {
        {"zero bytes", ""},
        {"text with an image name", "this is not an image\n"},
        {"truncated tiff header", goodBytes.substr(0, 6)},
        {"tiff without its directory", goodBytes.substr(0, goodBytes.size() / 3)},
        {"truncated jpeg", jpegBytes.substr(0, 40)},
        {"png announcing 100000 x 100000", PngWithSize(100000, 100000)},
        {"png announcing 4 billion columns", PngWithSize(0xfffffff0U, 1)},
        {"tiff announcing 90000 x 90000", TiffWithSize(90000, 90000)},
        {"tiff announcing 4 billion rows", TiffWithSize(1, 0xffffff00U)},
        {"pdf header only", "%PDF-1.4\n%%EOF\n"},
        {"32-bit bmp announcing 60000 x 60000", Bmp32WithSize(60000, 60000)},
        {"32-bit bmp with its rows missing", Bmp32WithSize(100, 100)},
        {"jbig header announcing 4 billion rows", std::string("\0\0\1\0\0\0\1\0\xff\xff\xff\x00\0\0\0\x80\x08\0\x03\x1c", 20)},
    };
    for (const TCase& item : cases) {
        SCOPED_TRACE(item.Name);
        // Every case is written under one .tif name whatever its content, so the reader has to go
        // by the bytes and not by the name.
        const std::string path = Folder / "hostile.tif";
        test::WriteFile(path, item.Bytes);
        const auto start = std::chrono::steady_clock::now();
        TBitmap bitmap;
        EXPECT_EQ(LoadPage(path, 0, bitmap), kImagingFailure);
        // A refused load must leave no partly filled bitmap behind.
        EXPECT_TRUE(bitmap.IsEmpty());
        TImageFileInfo info;
        // The result of FileInfo is not checked here. The call only has to return without
        // crashing.
        FileInfo(path, 0, info);
        std::vector<std::uint8_t> bytes(item.Bytes.begin(), item.Bytes.end());
        // The same bytes go through the in-memory loader, which has to refuse them too.
        EXPECT_EQ(LoadPageMemory(bytes, 0, bitmap), kImagingFailure);
        // Each case must finish in under two seconds for all three calls. Allocating or decoding
        // the announced size would take far longer.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    TBitmap bitmap;
    // Neither a missing file nor a folder path can be loaded.
    EXPECT_EQ(LoadPage(Folder / "missing.tif", 0, bitmap), kImagingFailure);
    EXPECT_EQ(LoadPage(Folder.Path(), 0, bitmap), kImagingFailure);
}

// Library messages reach the platform log rather than the terminal.
TEST_F(ImageFileTest, LibraryComplaintsGoToThePlatformLog) {
    test::TPlatformLogCapture log;
    const std::string path = Folder / "corrupt.tif";
    // A TIFF announcing about 4 billion rows, which makes libtiff complain while it is read.
    test::WriteFile(path, TiffWithSize(1, 0xffffff00U));
    ::testing::internal::CaptureStderr();
    TBitmap bitmap;
    LoadPage(path, 0, bitmap);
    // An eight-byte header with nothing after it, for the FileInfo path.
    test::WriteFile(path, std::string("II*\0\xff\xff\xff\x0f", 8));
    TImageFileInfo info;
    FileInfo(path, 0, info);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    // stderr is captured around both calls and must stay empty, while the log capture must have
    // received at least one line.
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(log.Lines().empty());
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

// Damaged copies of real files of every format: bytes overwritten, runs
// removed, the end cut off. None may crash, hang or leave a half-made bitmap.
TEST_F(ImageFileTest, DamagedFilesOfEveryFormatFailOrLoadCleanly) {
    struct TSource {
        const char* FileName;
        const char* Options;
    };
    // Eight formats come from ImageMagick here, and JBIG and PDF are added below. That gives ten
    // originals of 160 x 120.
    const TSource sources[] = {
        {"g4.tif", "-monochrome -compress Group4"},  {"lzw.tif", "-type TrueColor -depth 8 -compress LZW"},
        {"jpeg.tif", "-type TrueColor -compress JPEG"}, {"page.png", "-type TrueColor -define png:color-type=2"},
        {"page.jpg", "-quality 80"},                  {"page.gif", ""},
        {"page.bmp", "-type TrueColor"},               {"page.webp", "-define webp:lossless=true"},
    };
    std::vector<std::string> originals;
    for (const TSource& source : sources) {
        const std::string path = Folder / source.FileName;
        ASSERT_TRUE(MakeTestImage(path, 160, 120, source.Options));
        originals.push_back(test::ReadFile(path));
    }
    const std::string pbm = Folder / "page.pbm";
    ASSERT_TRUE(MakeTestImage(pbm, 160, 120, "-monochrome"));
    ASSERT_EQ(RunCommand("pbmtojbg '" + pbm + "' '" + (Folder / "page.jbg") + "'"), 0);
    originals.push_back(test::ReadFile(Folder / "page.jbg"));
    ASSERT_EQ(RunCommand("tiff2pdf -o '" + (Folder / "page.pdf") + "' '" + (Folder / "g4.tif") + "'"), 0);
    originals.push_back(test::ReadFile(Folder / "page.pdf"));

    // A fixed seed makes every damaged file the same on every run.
    std::mt19937 random(1234);
    int loaded = 0;
    int refused = 0;
    for (const std::string& original : originals) {
        // Each original gets 40 rounds, cycling through three kinds of damage.
        for (int round = 0; round < 40; ++round) {
            std::string damaged = original;
            // The range is built from the undamaged size, so every kind of damage picks a valid
            // index.
            std::uniform_int_distribution<std::size_t> position(0, damaged.size() - 1);
            switch (round % 3) {
            case 0:
                // Round 0 overwrites 1 byte and round 39 overwrites 1 + 39/3 = 14, so the damage
                // grows as the rounds go on.
                for (int count = 0; count < 1 + round / 3; ++count) {
                    damaged[position(random)] = static_cast<char>(random());
                }
                break;
            case 1: {
                const std::size_t at = position(random);
                // A run of 1 to 64 bytes is removed, clipped so that it never goes past the end.
                damaged.erase(at, std::min<std::size_t>(damaged.size() - at, 1 + random() % 64));
                break;
            }
            default:
                // The file is cut at a random point, which can leave it empty when position 0 is
                // drawn.
                damaged.resize(position(random));
                break;
            }
            const std::vector<std::uint8_t> bytes(damaged.begin(), damaged.end());
            TBitmap bitmap;
            TImageFileInfo info;
            // Either result is accepted, but a success must give a non-empty bitmap with a
            // positive width, and a failure must give an empty one.
            if (LoadPageMemory(bytes, 0, bitmap, &info) == kImagingSuccess) {
                ++loaded;
                EXPECT_FALSE(bitmap.IsEmpty());
                EXPECT_GT(bitmap.Width(), 0);
            } else {
                ++refused;
                EXPECT_TRUE(bitmap.IsEmpty());
            }
            // The result is not checked. Asking for page 2 of damaged single-page data only has to
            // return.
            FileInfoMemory(bytes, 2, info);
        }
    }
    // Both counts must be positive, which shows the damage sometimes spares a loadable page and
    // sometimes does not.
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace paxid

namespace paxid {
namespace {

// Broken files of several formats decoded side by side with good ones, as
// the thumbnail workers do: each failure carries its own file's reason, and
// no good file gets one.
TEST_F(ImageFileTest, EachFailureKeepsItsOwnReasonWhenFilesDecodeSideBySide) {
    const std::string base = Folder / "base.png";
    ASSERT_TRUE(MakeTestImage(base, 600, 400, "-type TrueColor"));
    // All four good files are converted from one 600 x 400 PNG, which is itself loaded as a fifth
    // good file.
    ASSERT_EQ(RunCommand(kConvert + " '" + base + "' -quality 90 '" + (Folder / "good.jpg") + "'"), 0);
    ASSERT_EQ(RunCommand(kConvert + " '" + base + "' '" + (Folder / "good.gif") + "'"), 0);
    ASSERT_EQ(RunCommand(kConvert + " '" + base + "' -define webp:lossless=true '" + (Folder / "good.webp") + "'"), 0);
    ASSERT_EQ(RunCommand(kConvert + " '" + base + "' -type TrueColor '" + (Folder / "good.bmp") + "'"), 0);
    const auto damage = [this](const std::string& from, const std::string& to, const auto& change) {
        std::string bytes = test::ReadFile(Folder / from);
        change(bytes);
        test::WriteFile(Folder / to, bytes);
    };
    // A frame size of 0 in the JPEG, no frame after the GIF's header, a
    // WebP whose chunks are garbage, a bitmap of 7 bits per pixel.
    damage("good.jpg", "bad.jpg", [](std::string& bytes) {
        // Offset 5 past the marker skips the 2-byte marker, the 2-byte length and the precision
        // byte. So the four zeroed bytes are the frame's height and width.
        const std::size_t frame = bytes.find("\xFF\xC0");
        ASSERT_NE(frame, std::string::npos);
        bytes.replace(frame + 5, 4, std::string(4, '\0'));
    });
    // 13 bytes are kept: the 6-byte GIF header and the 7-byte screen descriptor. Zeros follow in
    // place of any frame.
    damage("good.gif", "bad.gif", [](std::string& bytes) { bytes = bytes.substr(0, 13) + std::string(40, '\0'); });
    damage("good.webp", "bad.webp", [](std::string& bytes) { bytes.replace(20, 20, std::string(20, '\xFF')); });
    // Byte 28 is 14 bytes into the info header, just past the 14-byte file header, and it holds
    // the low byte of the bit count.
    damage("good.bmp", "bad.bmp", [](std::string& bytes) { bytes[28] = 7; });
    const std::vector<std::string> names{"good.jpg", "bad.jpg", "good.gif", "bad.gif",
                                         "good.webp", "bad.webp", "good.bmp", "bad.bmp", "base.png"};

    // Each file alone: the broken ones fail, each with a reason of its own.
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        TBitmap page;
        // A file counts as good unless its name starts with "bad".
        const bool good = name.rfind("bad", 0) != 0;
        EXPECT_EQ(LoadPage(Folder / name, 1, page), good ? kImagingSuccess : kImagingFailure);
        // TakeLoadError is called after every load, and an empty reason must go with success and
        // only with success.
        expected.push_back(TakeLoadError());
        EXPECT_EQ(expected.back().empty(), good) << expected.back();
    }
    for (std::size_t a = 0; a < names.size(); ++a) {
        for (std::size_t b = a + 1; b < names.size(); ++b) {
            // Each non-empty reason is compared with every later one, so no two broken files may
            // share a reason.
            if (!expected[a].empty()) {
                EXPECT_NE(expected[a], expected[b]) << names[a] << " and " << names[b];
            }
        }
    }

    // Four threads, each through every file many times in its own order.
    std::mutex lock;
    std::vector<std::string> mismatches;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 4; ++worker) {
        // Each thread has its own seed from 1 to 4, so the four threads visit the files in
        // different orders.
        workers.emplace_back([&, worker] {
            std::mt19937 random(static_cast<unsigned>(worker) + 1);
            std::vector<std::size_t> order(names.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                order[i] = i;
            }
            for (int round = 0; round < 15; ++round) {
                std::shuffle(order.begin(), order.end(), random);
                for (const std::size_t index : order) {
                    TBitmap page;
                    const bool good = names[index].rfind("bad", 0) != 0;
                    const int result = LoadPage(Folder / names[index], 1, page);
                    const std::string reason = TakeLoadError();
                    // A reason must match the one the same file gave when decoded alone. A reason
                    // left by a load on another thread, or one that went missing, counts as a
                    // mismatch.
                    if ((result == kImagingSuccess) != good || reason != expected[index]) {
                        // mismatches is shared by all four threads, so it is only written under
                        // the lock.
                        const std::lock_guard guard(lock);
                        mismatches.push_back(names[index] + ": \"" + reason + "\"");
                    }
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // The streamed message is evaluated only when the expectation fails, so front() is reached
    // only when there is at least one mismatch.
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " mismatches, the first " << mismatches.front();
}

}  // namespace
}  // namespace paxid
