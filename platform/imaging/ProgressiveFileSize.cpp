#include "platform/imaging/ProgressiveFileSize.h"

#include "platform/imaging/ImageFormats.h"

namespace paxid {

namespace {

std::uint32_t LittleEndian32(std::span<const std::uint8_t> data, std::size_t at) {
    return std::uint32_t{data[at]} | (std::uint32_t{data[at + 1]} << 8) | (std::uint32_t{data[at + 2]} << 16) |
           (std::uint32_t{data[at + 3]} << 24);
}

// Size of a colour table whose flags byte is flags (0 when it has none).
std::size_t GifColourTable(std::uint8_t flags) {
    return (flags & 0x80) != 0 ? 3 * (std::size_t{2} << (flags & 7)) : 0;
}

}  // namespace

std::size_t TProgressiveFileSize::CompleteSize(std::span<const std::uint8_t> data) {
    switch (FFormat) {
    case kFormatBmp: {
        // The file header states the file size; writers that leave it 0 are
        // decoded when the feed ends.
        const std::size_t stated = data.size() >= 6 ? LittleEndian32(data, 2) : 0;
        return stated >= 54 ? stated : 0;
    }
    case kFormatWebP:
        // RIFF: the chunk size after the first eight bytes, padded to even.
        return data.size() >= 8 ? (std::size_t{LittleEndian32(data, 4)} + 9) / 2 * 2 : 0;
    case kFormatGif:
        return ScanGif(data);
    default:
        return 0;
    }
}

// Walks the GIF blocks that have arrived, from where the last walk stopped, up
// to the trailer; the total size once it is found, 0 before (or when the walk
// meets something that is not GIF, which leaves decoding to the end).
std::size_t TProgressiveFileSize::ScanGif(std::span<const std::uint8_t> data) {
    if (FGifPosition == 0) {
        if (data.size() < 13) {
            return 0;
        }
        FGifPosition = 13 + GifColourTable(data[10]);
    }
    while (!FGifBroken && FGifPosition < data.size()) {
        std::size_t& at = FGifPosition;
        if (FGifInSubBlocks) {
            const std::uint8_t length = data[at];
            at += 1 + length;
            FGifInSubBlocks = length != 0;
            continue;
        }
        switch (data[at]) {
        case 0x3B:  // trailer
            return at + 1;
        case 0x21:  // extension: introducer, label, sub-blocks
            if (at + 2 > data.size()) {
                return 0;
            }
            at += 2;
            FGifInSubBlocks = true;
            break;
        case 0x2C:  // image: descriptor, local colour table, code size, sub-blocks
            if (at + 10 > data.size()) {
                return 0;
            }
            at += 10 + GifColourTable(data[at + 9]) + 1;
            FGifInSubBlocks = true;
            break;
        default:
            FGifBroken = true;
        }
    }
    return 0;
}

}  // namespace paxid
