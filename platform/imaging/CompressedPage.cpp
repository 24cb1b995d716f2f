/*
 * Extracts page images whose compressed bytes can be passed on without decoding: whole baseline or
 * progressive JPEG files, and TIFF pages stored as CCITT group 4, CCITT group 3 or JPEG strips.
 * HeaderSegments walks marker segments and ReadFrame reads the frame header. JoinJpegStrips
 * rebuilds one JPEG stream from TIFF strips by chaining their scan data behind restart markers.
 * TCompressedPageReader::Read sniffs the first bytes to choose the JPEG or TIFF path, and keeps
 * one open TIFF handle that is reused while the file name, size and modification time match. Each
 * reader returns false for input it does not take, leaving the page to the decoding path.
 */
#include "platform/imaging/CompressedPage.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/TiffCodec.h"

#include <tiffio.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <vector>

namespace paxid {

namespace {

// Larger JPEG data than this is left to the decoding path.
constexpr std::uint64_t kMaxCompressedBytes = 256ULL * 1024 * 1024;

// JPEG marker codes, the byte that follows 0xFF.
constexpr std::uint8_t kMarkerSoi = 0xD8;
constexpr std::uint8_t kMarkerEoi = 0xD9;
constexpr std::uint8_t kMarkerSos = 0xDA;
constexpr std::uint8_t kMarkerDri = 0xDD;
constexpr std::uint8_t kMarkerDqt = 0xDB;
constexpr std::uint8_t kMarkerDht = 0xC4;
constexpr std::uint8_t kMarkerApp0 = 0xE0;
constexpr std::uint8_t kMarkerApp14 = 0xEE;

// Markers without a length field: SOI, EOI, TEM and the eight restart markers RST0 to RST7. Every
// other marker carries a two-byte big-endian length.
bool IsStandalone(std::uint8_t marker) { return marker == kMarkerSoi || marker == kMarkerEoi || marker == 0x01 ||
                                                (marker >= 0xD0 && marker <= 0xD7); }
// Frame headers this code accepts: baseline, extended and progressive Huffman.
bool IsFrameHeader(std::uint8_t marker) { return marker == 0xC0 || marker == 0xC1 || marker == 0xC2; }

// One marker segment of a JPEG stream: Offset is the marker's 0xFF byte,
// Size counts the marker and its length field and data.
struct TSegment {
    std::uint8_t Marker = 0;
    std::size_t Offset = 0;
    std::size_t Size = 0;
};

// The segments up to and including the start of scan; the scan's entropy
// data begins at the end of the last one.
bool HeaderSegments(std::span<const std::uint8_t> data, std::vector<TSegment>& segments) {
    // Fails on a byte that is not 0xFF where a marker should start, on a truncated or too-short
    // length, on EOI before any scan, and on data that ends before SOS.
    std::size_t position = 0;
    while (position + 1 < data.size()) {
        if (data[position] != 0xFF) {
            return false;
        }
        std::uint8_t marker = data[position + 1];
        if (marker == 0xFF) {  // fill byte
            ++position;
            continue;
        }
        TSegment segment{marker, position, 2};
        if (!IsStandalone(marker)) {
            if (position + 4 > data.size()) {
                return false;
            }
            // The length counts its own two bytes but not the marker, so a DQT with length 67 gets
            // Size 69.
            const std::size_t length = static_cast<std::size_t>(data[position + 2]) << 8 | data[position + 3];
            if (length < 2 || position + 2 + length > data.size()) {
                return false;
            }
            segment.Size = 2 + length;
        }
        segments.push_back(segment);
        position += segment.Size;
        // Stopping at SOS keeps segments.back() as the scan header, which ScanData and
        // JoinJpegStrips rely on.
        if (marker == kMarkerSos) {
            return true;
        }
        if (marker == kMarkerEoi) {
            return false;
        }
    }
    return false;
}

// What a frame header says.
struct TFrame {
    std::uint8_t Marker = 0;
    int Precision = 0;
    int Height = 0;
    int Width = 0;
    int Components = 0;
    int MaxHorizontal = 1;  // largest sampling factors: an MCU is 8 x these pixels
    int MaxVertical = 1;
    bool RgbIdentifiers = false;  // components named 'R', 'G', 'B'
};

std::optional<TFrame> ReadFrame(std::span<const std::uint8_t> data, const TSegment& segment) {
    // p points at the segment body after marker and length: precision, height, width, component
    // count, then three bytes per component.
    const std::uint8_t* p = data.data() + segment.Offset + 4;
    if (segment.Size < 10) {
        return std::nullopt;
    }
    TFrame frame;
    frame.Marker = segment.Marker;
    frame.Precision = p[0];
    frame.Height = p[1] << 8 | p[2];
    frame.Width = p[3] << 8 | p[4];
    frame.Components = p[5];
    // Six fixed body bytes plus the four header bytes make 10. Three components therefore need at
    // least 19.
    if (segment.Size < 10 + static_cast<std::size_t>(frame.Components) * 3) {
        return std::nullopt;
    }
    for (int component = 0; component < frame.Components; ++component) {
        const std::uint8_t* c = p + 6 + component * 3;
        // The sampling byte holds the horizontal factor in the high nibble and the vertical one in
        // the low nibble. A luma byte 0x22 gives 2 and 2, a 16 x 16 MCU.
        frame.MaxHorizontal = std::max(frame.MaxHorizontal, c[1] >> 4);
        frame.MaxVertical = std::max(frame.MaxVertical, c[1] & 0x0F);
    }
    frame.RgbIdentifiers = frame.Components == 3 && p[6] == 'R' && p[9] == 'G' && p[12] == 'B';
    return frame;
}

// The entropy data after the scan header, without a closing end-of-image marker.
std::span<const std::uint8_t> ScanData(std::span<const std::uint8_t> data, const TSegment& sos) {
    std::size_t end = data.size();
    // Trailing zero bytes are trimmed only until FF D9 is found. Data ending FF D9 00 00 loses the
    // two zeros, then the marker itself below.
    while (end >= 2 && !(data[end - 2] == 0xFF && data[end - 1] == kMarkerEoi) && data[end - 1] == 0) {
        --end;  // padding some writers leave after the marker
    }
    if (end >= 2 && data[end - 2] == 0xFF && data[end - 1] == kMarkerEoi) {
        end -= 2;
    }
    const std::size_t begin = sos.Offset + sos.Size;
    // When no bytes follow the scan header, the span is empty.
    return begin <= end ? data.subspan(begin, end - begin) : std::span<const std::uint8_t>();
}

void Append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::span<const std::uint8_t> SegmentBytes(std::span<const std::uint8_t> data, const TSegment& segment) {
    return data.subspan(segment.Offset, segment.Size);
}

bool IsTableSegment(std::uint8_t marker) { return marker == kMarkerDqt || marker == kMarkerDht; }

// Joins the strips of a JPEG-compressed TIFF page into one JPEG stream: the
// shared tables, the first strip's frame header with the page's height, a
// restart interval of one strip, then each strip's scan data behind a restart
// marker. The strips' data is copied, never decoded. False when the strips
// cannot be joined so (progressive strips, uneven strips, own restart intervals).
bool JoinJpegStrips(std::span<const std::uint8_t> tables, const std::vector<std::vector<std::uint8_t>>& strips,
                    int pageWidth, int pageHeight, std::vector<std::uint8_t>& out, TFrame& frameOut) {
    // Capacity estimate: two bytes per strip for its restart marker, plus slack for SOI, DRI, EOI
    // and the frame header.
    std::size_t total = tables.size() + 64;
    for (const std::vector<std::uint8_t>& strip : strips) {
        total += strip.size() + 2;
    }
    out.clear();
    out.reserve(total);
    out.push_back(0xFF);
    out.push_back(kMarkerSoi);
    // More than four bytes means the tables stream holds something beyond SOI and EOI.
    if (tables.size() > 4) {
        // The tables are a stream of their own: SOI, tables, EOI, no scan.
        std::size_t position = 2;
        // Only DQT and DHT segments are copied from the tables stream. Walking stops at EOI, at a
        // byte that is not 0xFF, or when fewer than four bytes remain.
        while (position + 4 <= tables.size() && tables[position] == 0xFF && tables[position + 1] != kMarkerEoi) {
            const std::size_t length = static_cast<std::size_t>(tables[position + 2]) << 8 | tables[position + 3];
            if (length < 2 || position + 2 + length > tables.size()) {
                return false;
            }
            if (IsTableSegment(tables[position + 1])) {
                Append(out, tables.subspan(position, 2 + length));
            }
            position += 2 + length;
        }
    }
    std::vector<std::uint8_t> firstTables;
    int stripRows = 0;
    for (std::size_t index = 0; index < strips.size(); ++index) {
        const std::span<const std::uint8_t> strip(strips[index]);
        std::vector<TSegment> segments;
        if (!HeaderSegments(strip, segments)) {
            return false;
        }
        TFrame frame;
        bool haveFrame = false;
        std::vector<std::uint8_t> stripTables;
        for (const TSegment& segment : segments) {
            // A strip may hold SOI, SOS, frame headers, DQT, DHT, APPn (0xE0 to 0xEF) and COM
            // (0xFE). A second frame header in one strip replaces the first.
            if (IsFrameHeader(segment.Marker)) {
                const std::optional<TFrame> read = ReadFrame(strip, segment);
                haveFrame = read.has_value();
                frame = read.value_or(TFrame{});
            } else if (segment.Marker == kMarkerDri) {
                return false;  // restart intervals of its own: the strips cannot be chained
            } else if (segment.Marker != kMarkerSoi && segment.Marker != kMarkerSos && !IsTableSegment(segment.Marker) &&
                       (segment.Marker & 0xF0) != 0xE0 && segment.Marker != 0xFE) {
                return false;  // arithmetic coding, hierarchical frames, ...
            }
            if (IsTableSegment(segment.Marker)) {
                Append(stripTables, SegmentBytes(strip, segment));
            }
        }
        // A progressive frame is taken only as the page's single strip; its data then passes
        // unchanged after the first scan header.
        if (!haveFrame || frame.Precision != 8 || frame.Width != pageWidth ||
            (frame.Marker == 0xC2 && strips.size() > 1)) {
            return false;
        }
        const int mcuHeight = 8 * frame.MaxVertical;
        if (index == 0) {
            stripRows = frame.Height;
            const bool last = strips.size() == 1;
            // Every strip but the last must hold whole MCU rows, because each restart marker must
            // begin a new MCU row. A page stored as a single strip may be any height.
            if (stripRows <= 0 || (!last && stripRows % mcuHeight != 0)) {
                return false;
            }
            firstTables = stripTables;
            Append(out, stripTables);
            // The frame header, with the height of the whole page.
            for (const TSegment& segment : segments) {
                if (!IsFrameHeader(segment.Marker)) {
                    continue;
                }
                const std::size_t at = out.size();
                Append(out, SegmentBytes(strip, segment));
                // Bytes at+5 and at+6 are the frame height, after FF, the marker, two length bytes
                // and the precision byte. They get the page height, so one frame spans all strips.
                out[at + 5] = static_cast<std::uint8_t>(pageHeight >> 8);
                out[at + 6] = static_cast<std::uint8_t>(pageHeight & 0xFF);
            }
            if (strips.size() > 1) {
                const int mcuWidth = 8 * frame.MaxHorizontal;
                // Restart interval in MCUs per strip. Example: 16-row strips, 2x2 luma sampling
                // and width 1000 give a 16 x 16 MCU, 1 MCU row and 63 MCUs across, so the interval
                // is 63. The value must fit DRI's 16-bit field.
                const int interval = (stripRows / mcuHeight) * ((pageWidth + mcuWidth - 1) / mcuWidth);
                if (interval <= 0 || interval > 0xFFFF) {
                    return false;
                }
                const std::uint8_t restart[] = {0xFF, kMarkerDri, 0x00, 0x04, static_cast<std::uint8_t>(interval >> 8),
                                                static_cast<std::uint8_t>(interval & 0xFF)};
                Append(out, restart);
            }
            // The first strip's SOS header serves the whole scan; later strips add only entropy
            // data.
            Append(out, SegmentBytes(strip, segments.back()));
            // frameOut carries the page height, and its Components value is checked against every
            // later strip.
            frameOut = frame;
            frameOut.Height = pageHeight;
        } else {
            const bool last = index + 1 == strips.size();
            // Every later strip except the last must repeat the first strip's row count; the last
            // may be shorter. Each must carry either no tables or exactly the first strip's
            // tables, and must match the component count.
            if ((!last && frame.Height != stripRows) || (!stripTables.empty() && stripTables != firstTables) ||
                frame.Components != frameOut.Components) {
                return false;
            }
            out.push_back(0xFF);
            // Restart markers cycle RST0 to RST7: strip 1 gets 0xD0, strip 8 gets 0xD7, and strip
            // 9 gets 0xD0 again.
            out.push_back(static_cast<std::uint8_t>(0xD0 + (index - 1) % 8));
        }
        Append(out, ScanData(strip, segments.back()));
    }
    out.push_back(0xFF);
    out.push_back(kMarkerEoi);
    // An empty strip list yields false even though SOI and EOI were written.
    return !strips.empty();
}

bool ReadJpegTiffPage(TIFF* handle, std::uint32_t width, std::uint32_t height, std::uint16_t samples,
                      std::uint16_t photometric, TCompressedPage& page) {
    // Only contiguous MinIsBlack gray with one sample, or YCbCr or RGB with three samples, is
    // taken.
    const bool gray = samples == 1 && photometric == PHOTOMETRIC_MINISBLACK;
    const bool color = samples == 3 && (photometric == PHOTOMETRIC_YCBCR || photometric == PHOTOMETRIC_RGB);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(handle, TIFFTAG_PLANARCONFIG, &planar);
    if ((!gray && !color) || planar != PLANARCONFIG_CONTIG) {
        return false;
    }
    std::uint32_t tableCount = 0;
    void* tableData = nullptr;
    std::span<const std::uint8_t> tables;
    // JPEGTABLES is optional; without it, only tables found inside the first strip are written.
    if (TIFFGetField(handle, TIFFTAG_JPEGTABLES, &tableCount, &tableData) == 1 && tableData != nullptr) {
        tables = std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(tableData), tableCount);
    }
    const std::uint32_t stripCount = TIFFNumberOfStrips(handle);
    std::vector<std::vector<std::uint8_t>> strips(stripCount);
    std::uint64_t total = 0;
    for (std::uint32_t index = 0; index < stripCount; ++index) {
        const std::uint64_t size = TIFFGetStrileByteCount(handle, index);
        total += size;
        // A zero byte count, or a running total above 256 MiB, stops the read before that strip's
        // buffer is sized.
        if (size == 0 || total > kMaxCompressedBytes) {
            return false;
        }
        strips[index].resize(static_cast<std::size_t>(size));
        const tmsize_t got = TIFFReadRawStrip(handle, index, strips[index].data(), static_cast<tmsize_t>(size));
        if (got <= 0) {
            return false;
        }
        // Shrinks the buffer to the bytes actually read, in case the strip is shorter than its
        // count.
        strips[index].resize(static_cast<std::size_t>(got));
    }
    TFrame frame;
    if (!JoinJpegStrips(tables, strips, static_cast<int>(width), static_cast<int>(height), page.Image.Data, frame) ||
        frame.Components != samples) {
        return false;
    }
    page.Image.Kind = TPdfImage::TKind::Jpeg;
    page.Image.Width = static_cast<int>(width);
    page.Image.Height = static_cast<int>(height);
    page.Image.Components = samples;
    // YCbCr data is converted by the reader; data stored as RGB must not be.
    page.Image.NoColorTransform = color && photometric == PHOTOMETRIC_RGB;
    // Reported depth: 8 for gray, 24 for colour.
    page.BitsPerPixel = gray ? 8 : 24;
    return true;
}

// Declared here because ReadGroupThreeTiffPage calls it before its definition.
int ResolutionOf(TIFF* handle, ttag_t tag);

// The strips of a group 3 page, one after the other: every row begins with an
// end-of-line code and a strip's first row is coded 1-D, so strips join as
// they are. Taken only without uncompressed mode, and 2-D coding only without
// fill bits (the padded form PDF readers align differently).
bool ReadGroupThreeTiffPage(TIFF* handle, TCompressedPage& page) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 1;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t fillOrder = FILLORDER_MSB2LSB;
    std::uint32_t options = 0;
    TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Photometric stays MinIsWhite when the tag is absent, so MinIsBlack is set below only when
    // the file states it.
    TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(handle, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(handle, TIFFTAG_GROUP3OPTIONS, &options);
    const bool twoDimensional = (options & GROUP3OPT_2DENCODING) != 0;
    const bool byteAligned = (options & GROUP3OPT_FILLBITS) != 0;
    // The fill order must be most-significant bit first, because the strips are passed on byte for
    // byte.
    if (bits != 1 || samples != 1 || fillOrder != FILLORDER_MSB2LSB || (options & GROUP3OPT_UNCOMPRESSED) != 0 ||
        (twoDimensional && byteAligned) || width == 0 || height == 0 || !ImageSizeAcceptable(width, height, 1)) {
        return false;
    }
    std::vector<std::uint8_t> data;
    const std::uint32_t stripCount = TIFFNumberOfStrips(handle);
    for (std::uint32_t index = 0; index < stripCount; ++index) {
        const std::uint64_t size = TIFFGetStrileByteCount(handle, index);
        // Strips are appended into one buffer; an empty strip, or a total above 256 MiB, ends the
        // read.
        if (size == 0 || data.size() + size > kMaxCompressedBytes) {
            return false;
        }
        const std::size_t at = data.size();
        data.resize(at + static_cast<std::size_t>(size));
        const tmsize_t got = TIFFReadRawStrip(handle, index, data.data() + at, static_cast<tmsize_t>(size));
        if (got <= 0) {
            return false;
        }
        data.resize(at + static_cast<std::size_t>(got));
    }
    // Group 3 data uses the GroupFour kind; the GroupThree flags record which group 3 coding the
    // bytes follow.
    page.Image.Kind = TPdfImage::TKind::GroupFour;
    page.Image.GroupThree = true;
    page.Image.GroupThreeTwoDimensional = twoDimensional;
    page.Image.GroupThreeByteAligned = byteAligned;
    page.Image.Data = std::move(data);
    page.Image.Width = static_cast<int>(width);
    page.Image.Height = static_cast<int>(height);
    page.Image.MinIsBlack = photometric == PHOTOMETRIC_MINISBLACK;
    page.BitsPerPixel = 1;
    page.XResolution = ResolutionOf(handle, TIFFTAG_XRESOLUTION);
    page.YResolution = ResolutionOf(handle, TIFFTAG_YRESOLUTION);
    return true;
}

int ResolutionOf(TIFF* handle, ttag_t tag) {
    float value = 0.0F;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(handle, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Zero means unknown: a missing tag, a non-positive, NaN or infinite value, or a unitless
    // resolution.
    if (TIFFGetField(handle, tag, &value) != 1 || !(value > 0.0F) || !std::isfinite(value) || unit == RESUNIT_NONE) {
        return 0;
    }
    // Centimetre values are scaled to inches: 118.11 per cm gives 299.9994, which rounds to 300.
    // Anything above 100000 dpi is treated as unknown.
    const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
    return dpi > 100000.0 ? 0 : static_cast<int>(std::lround(dpi));
}

bool ReadFileBytes(const std::string& fileName, std::vector<std::uint8_t>& data) {
    struct stat status {};
    // Only regular files from 1 byte up to 256 MiB are read, and they are read whole.
    if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > kMaxCompressedBytes) {
        return false;
    }
    std::ifstream in(fileName, std::ios::binary);
    data.resize(static_cast<std::size_t>(status.st_size));
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // A short read keeps only the bytes obtained; reading zero bytes means failure.
    data.resize(static_cast<std::size_t>(in.gcount()));
    return in.gcount() > 0;
}

bool IsTiffSignature(const std::vector<std::uint8_t>& head) {
    // Classic TIFF (42) and BigTIFF (43) headers, in both little-endian II and big-endian MM byte
    // order.
    return head.size() >= 4 && ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
                                (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42) ||
                                (head[0] == 'I' && head[1] == 'I' && head[2] == 43 && head[3] == 0) ||
                                (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 43));
}

std::vector<std::uint8_t> FileHead(const std::string& fileName) {
    std::vector<std::uint8_t> head(4);
    std::ifstream in(fileName, std::ios::binary);
    in.read(reinterpret_cast<char*>(head.data()), 4);
    // A file shorter than four bytes gives a shorter head; gcount is clamped at zero.
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return head;
}

// A file's size and its modification time in nanoseconds; both stay -1 when stat fails. Read
// compares two states to decide whether the cached TIFF handle still fits the file.
struct TFileState {
    std::int64_t Size = -1;
    std::int64_t Modified = -1;
    bool operator==(const TFileState&) const = default;
};

TFileState StateOf(const std::string& fileName) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0) {
        return {};
    }
    return {static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

}  // namespace

bool ReadCompressedTiffPage(tiff* handle, int pageNo, TCompressedPage& page) {
    // Tiled pages are refused; only strips are read raw.
    if (handle == nullptr || !TiffSelectPage(handle, pageNo) || TIFFIsTiled(handle) != 0) {
        return false;
    }
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(handle, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(handle, TIFFTAG_ORIENTATION, &orientation);
    if (orientation != ORIENTATION_TOPLEFT) {
        return false;  // rows stored in another order: the decoder turns them
    }
    // The page is reset only after the cheap checks, so a refused tiled or turned page leaves it
    // untouched. Later failures can leave it partly filled.
    page = TCompressedPage{};
    if (compression == COMPRESSION_CCITTFAX4) {
        TRawG4Page raw;
        if (!TiffReadRawG4(handle, pageNo, raw)) {
            return false;
        }
        page.Image.Kind = TPdfImage::TKind::GroupFour;
        page.Image.Data = std::move(raw.Data);
        page.Image.Width = raw.Width;
        page.Image.Height = raw.Height;
        page.Image.MinIsBlack = raw.MinIsBlack;
        page.BitsPerPixel = 1;
        page.XResolution = raw.XResolution;
        page.YResolution = raw.YResolution;
        return true;
    }
    if (compression == COMPRESSION_CCITTFAX3) {
        return ReadGroupThreeTiffPage(handle, page);
    }
    if (compression != COMPRESSION_JPEG) {
        return false;
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bits = 8;
    std::uint16_t samples = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(handle, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &photometric);
    // Width and height must fit the 16-bit fields of a JPEG frame header, which JoinJpegStrips
    // rewrites with the page height.
    if (bits != 8 || width == 0 || height == 0 || width > 65535 || height > 65535 ||
        !ImageSizeAcceptable(width, height, samples == 1 ? 8 : 32)) {
        return false;
    }
    if (!ReadJpegTiffPage(handle, width, height, samples, photometric, page)) {
        return false;
    }
    page.XResolution = ResolutionOf(handle, TIFFTAG_XRESOLUTION);
    page.YResolution = ResolutionOf(handle, TIFFTAG_YRESOLUTION);
    return true;
}

bool ReadCompressedJpegFile(const std::string& fileName, TCompressedPage& page) {
    std::vector<std::uint8_t> data;
    // The file must begin with the SOI marker.
    if (!ReadFileBytes(fileName, data) || data.size() < 4 || data[0] != 0xFF || data[1] != kMarkerSoi) {
        return false;
    }
    // A photo the camera stored turned is written upright, so it is decoded.
    if (StoredOrientation(data) != 1) {
        return false;
    }
    std::vector<TSegment> segments;
    if (!HeaderSegments(data, segments)) {
        return false;
    }
    page = TCompressedPage{};
    TFrame frame;
    bool haveFrame = false;
    bool adobe = false;
    bool jfif = false;
    int adobeTransform = -1;
    for (const TSegment& segment : segments) {
        // body points past the marker and length. bodySize is zero for standalone markers, so the
        // identifier checks below cannot match them.
        const std::uint8_t* body = data.data() + segment.Offset + 4;
        const std::size_t bodySize = segment.Size >= 4 ? segment.Size - 4 : 0;
        if (IsFrameHeader(segment.Marker)) {
            const std::optional<TFrame> read = ReadFrame(data, segment);
            haveFrame = read.has_value();
            frame = read.value_or(TFrame{});
        } else if (segment.Marker >= 0xC3 && segment.Marker <= 0xCF && segment.Marker != kMarkerDht &&
                   segment.Marker != 0xC8) {
            return false;  // lossless, hierarchical or arithmetic-coded frames
        } else if (segment.Marker == kMarkerApp0 && bodySize >= 12 && std::equal(body, body + 5, "JFIF")) {
            jfif = true;
            const int units = body[7];
            const int x = body[8] << 8 | body[9];
            const int y = body[10] << 8 | body[11];
            if (units == 1 || units == 2) {
                const double scale = units == 2 ? 2.54 : 1.0;
                page.XResolution = static_cast<int>(std::lround(x * scale));
                page.YResolution = static_cast<int>(std::lround(y * scale));
            }
        } else if (segment.Marker == kMarkerApp14 && bodySize >= 12 && std::equal(body, body + 5, "Adobe")) {
            adobe = true;
            // Adobe transform byte; 0 marks three components stored without a colour transform.
            adobeTransform = body[11];
        }
    }
    if (!haveFrame || frame.Precision != 8 || (frame.Components != 1 && frame.Components != 3) || frame.Width <= 0 ||
        frame.Height <= 0 || !ImageSizeAcceptable(frame.Width, frame.Height, frame.Components == 1 ? 8 : 32)) {
        return false;
    }
    page.Image.Kind = TPdfImage::TKind::Jpeg;
    page.Image.Width = frame.Width;
    page.Image.Height = frame.Height;
    // Example for the rule below: with an Adobe marker whose transform is 0 the data is RGB. With
    // JFIF and no Adobe marker it is YCbCr. With neither marker and components named R, G, B it is
    // RGB.
    page.Image.Components = frame.Components;
    // As a JPEG decoder decides: an Adobe marker says whether the samples are
    // YCbCr; without markers, components named R, G, B are RGB.
    page.Image.NoColorTransform = frame.Components == 3 && (adobe ? adobeTransform == 0 : (!jfif && frame.RgbIdentifiers));
    page.BitsPerPixel = frame.Components == 1 ? 8 : 24;
    // The whole file, markers included, becomes the image data.
    page.Image.Data = std::move(data);
    return true;
}

// The cached TIFF: the file name and state taken at opening decide whether Handle can serve the
// next Read.
struct TCompressedPageReader::TOpenTiff {
    std::string FileName;
    TFileState State;
    TTiffHandle Handle;
};

TCompressedPageReader::TCompressedPageReader() = default;
TCompressedPageReader::~TCompressedPageReader() = default;

bool TCompressedPageReader::Read(const std::string& fileName, int pageNo, TCompressedPage& page) {
    try {
        InstallImagingMessageHandlers();
        // Reuse needs the same name and an unchanged size and modification time; a rewritten file
        // is opened afresh.
        if (FTiff && FTiff->FileName == fileName && FTiff->State == StateOf(fileName)) {
            return ReadCompressedTiffPage(FTiff->Handle.get(), pageNo, page);
        }
        // The previous handle is closed before another file is examined, so at most one TIFF stays
        // open.
        FTiff.reset();
        const std::vector<std::uint8_t> head = FileHead(fileName);
        if (head.size() >= 2 && head[0] == 0xFF && head[1] == kMarkerSoi) {
            // A JPEG file has one page, so it is taken only for page numbers 1 and below.
            return pageNo <= 1 && ReadCompressedJpegFile(fileName, page);
        }
        if (!IsTiffSignature(head)) {
            return false;
        }
        auto open = std::make_unique<TOpenTiff>();
        open->FileName = fileName;
        open->State = StateOf(fileName);
        open->Handle = OpenTiffFile(fileName, "r");
        if (!open->Handle) {
            return false;
        }
        FTiff = std::move(open);
        return ReadCompressedTiffPage(FTiff->Handle.get(), pageNo, page);
    } catch (const std::exception& error) {
        PlatformLog("TCompressedPageReader", std::string("Read EXCEPTION ") + error.what());
        FTiff.reset();
        return false;
    }
}

}  // namespace paxid
