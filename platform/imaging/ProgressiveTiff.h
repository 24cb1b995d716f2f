#pragma once

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/TiffCodec.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace paxid {

// The bytes of a file that have arrived so far: the first Size bytes, either
// in Memory or in the open file FileDescriptor (named FileName) when the
// reader keeps no copy of its own.
struct TArrivedBytes {
    std::span<const std::uint8_t> Memory;
    int FileDescriptor = -1;
    std::string FileName;
    std::size_t Size = 0;

    bool InFile() const { return FileDescriptor >= 0; }
};

// Reads the pages of a multi-page TIFF while it downloads: a page is decoded
// once its directory, the values the directory points to and all its strips
// or tiles have arrived, so libtiff never reads past the bytes that are there.
// Directories are located in the raw bytes first (classic TIFF); BigTIFF and
// odd chains are left to libtiff. Holds one libtiff handle over the arrived
// bytes, which must not change while the object lives; make a new reader
// once more bytes have arrived. One thread.
class TProgressiveTiff {
public:
    explicit TProgressiveTiff(TArrivedBytes bytes);

    struct TPageStep {
        enum class TKind {
            Page,        // Bitmap and Info hold the page
            NeedsBytes,  // no page below NeededBytes bytes (0: the next bytes may do)
            Ended,       // the chain of directories ends before this page
            Failed,      // the page cannot be decoded: no later page will be either
        };
        TKind Kind = TKind::NeedsBytes;
        std::size_t NeededBytes = 0;
        TBitmap Bitmap;
        // The page count (TotalPages) is only known once the whole chain has
        // arrived (or endOfData); before, Info holds the page's own size, depth
        // and resolution with TotalPages 0.
        TImageFileInfo Info;
    };

    // Page pageNo (1-based). With endOfData the bytes are the whole file: a
    // page whose strips are cut short is decoded as far as they go. A stop
    // asked for while the page decodes ends it as Failed.
    TPageStep ReadPage(int pageNo, bool endOfData, const TDecodeStop& stop = {});

private:
    TArrivedBytes FBytes;
    TTiffHandle FHandle;
};

}  // namespace paxid
