#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace paxid {

// Tells from the first bytes of a BMP, WebP or GIF file how long the whole
// file is, so that a download can decode it as soon as its last byte has
// arrived instead of at the end of the transfer. BMP and WebP state their
// size in the header; a GIF is walked block by block up to its trailer,
// resuming where the last call stopped. One per file, one thread.
class TProgressiveFileSize {
public:
    // format: kFormatBmp, kFormatWebP or kFormatGif; other formats never tell.
    explicit TProgressiveFileSize(int format = 0) : FFormat(format) {}

    // data: the bytes so far, each call a longer start of the same file.
    // The size of the whole file once they show it; 0 before, and for a file
    // that does not tell (a BMP stating 0, a GIF with blocks not of GIF).
    std::size_t CompleteSize(std::span<const std::uint8_t> data);

private:
    std::size_t ScanGif(std::span<const std::uint8_t> data);

    int FFormat;
    // Where the walk over the blocks of a GIF stopped.
    std::size_t FGifPosition = 0;
    bool FGifInSubBlocks = false;
    bool FGifBroken = false;
};

}  // namespace paxid
