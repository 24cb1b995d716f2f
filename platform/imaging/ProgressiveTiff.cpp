#include "platform/imaging/ProgressiveTiff.h"

#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/LibraryMessages.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <unistd.h>
#include <utility>
#include <vector>

namespace paxid {

namespace {

// The bytes page `page` of a TIFF needs: its directory must be readable and
// all its strips or tiles present. 0 when the directory is not there yet.
std::size_t TiffPageEnd(tiff* handle) {
    std::uint64_t end = 0;
    const std::uint32_t count = TIFFIsTiled(handle) != 0 ? TIFFNumberOfTiles(handle) : TIFFNumberOfStrips(handle);
    for (std::uint32_t index = 0; index < count; ++index) {
        int error = 0;
        const std::uint64_t offset = TIFFGetStrileOffsetWithErr(handle, index, &error);
        const std::uint64_t size = TIFFGetStrileByteCountWithErr(handle, index, &error);
        if (error != 0) {
            return 0;
        }
        end = std::max(end, offset + size);
    }
    return static_cast<std::size_t>(end);
}

// Where the chain of directories of a classic TIFF stands for directory
// `index` (0-based), read from the bytes that have arrived.
struct TDirectoryState {
    enum class TKind { Present, NeedsBytes, ChainEnded, Unknown };
    TKind Kind = TKind::Unknown;
    std::size_t Bytes = 0;  // NeedsBytes: the size the data must reach
};

// Bytes of one value of a TIFF field type.
std::uint32_t TypeSize(std::uint32_t type) {
    switch (type) {
    case 3:   // SHORT
    case 8:   // SSHORT
        return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
        return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
        return 8;
    default:  // BYTE, ASCII, SBYTE, UNDEFINED
        return 1;
    }
}

// The bytes of the download's file as LocateDirectory reads them: one block
// of the file at a time, read again only when a byte outside it is asked for.
class TFileBytes {
public:
    TFileBytes(int fd, std::size_t size) : FFd(fd), FSize(size) {}
    std::size_t size() const { return FSize; }
    std::uint8_t operator[](std::size_t at) const {
        if (at < FStart || at >= FStart + FBlock.size()) {
            FStart = at - at % kBlockBytes;
            FBlock.resize(std::min(kBlockBytes, FSize - FStart));
            const ssize_t got = ::pread(FFd, FBlock.data(), FBlock.size(), static_cast<off_t>(FStart));
            FBlock.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
            if (at >= FStart + FBlock.size()) {
                return 0;
            }
        }
        return FBlock[at - FStart];
    }

private:
    static constexpr std::size_t kBlockBytes = 64 * 1024;
    int FFd;
    std::size_t FSize;
    mutable std::size_t FStart = 0;
    mutable std::vector<std::uint8_t> FBlock;
};

// TBytes: a span of the bytes in memory, or TFileBytes.
template <class TBytes>
TDirectoryState LocateDirectory(const TBytes& data, int index) {
    using TKind = TDirectoryState::TKind;
    if (data.size() < 8 || (data[0] != 'I' && data[0] != 'M') || data[2] + data[3] != 42) {
        return {TKind::Unknown, 0};  // BigTIFF and odd files are left to libtiff
    }
    const bool little = data[0] == 'I';
    const auto read16 = [&](std::size_t at) {
        return little ? static_cast<std::uint32_t>(data[at] | (data[at + 1] << 8))
                      : static_cast<std::uint32_t>((data[at] << 8) | data[at + 1]);
    };
    const auto read32 = [&](std::size_t at) {
        return little ? (read16(at) | (read16(at + 2) << 16)) : ((read16(at) << 16) | read16(at + 2));
    };
    std::uint64_t offset = read32(4);
    for (int directory = 0; directory <= index; ++directory) {
        if (offset == 0) {
            return {TKind::ChainEnded, 0};
        }
        if (offset + 2 > data.size()) {
            return {TKind::NeedsBytes, static_cast<std::size_t>(offset + 2)};
        }
        const std::uint32_t entries = read16(static_cast<std::size_t>(offset));
        const std::uint64_t end = offset + 2 + 12 * std::uint64_t{entries} + 4;
        if (end > data.size()) {
            return {TKind::NeedsBytes, static_cast<std::size_t>(end)};
        }
        if (directory == index) {
            // Values longer than four bytes (strip tables, JPEG tables) lie
            // outside the directory and must have arrived as well.
            std::uint64_t valuesEnd = end;
            for (std::uint32_t entry = 0; entry < entries; ++entry) {
                const auto at = static_cast<std::size_t>(offset + 2 + 12 * std::uint64_t{entry});
                const std::uint64_t bytes = std::uint64_t{TypeSize(read16(at + 2))} * read32(at + 4);
                if (bytes > 4) {
                    valuesEnd = std::max(valuesEnd, std::uint64_t{read32(at + 8)} + bytes);
                }
            }
            if (valuesEnd > data.size()) {
                return {TKind::NeedsBytes, static_cast<std::size_t>(std::min<std::uint64_t>(valuesEnd, SIZE_MAX))};
            }
            return {TKind::Present, 0};
        }
        const std::uint64_t next = read32(static_cast<std::size_t>(end - 4));
        if (next != 0 && next <= offset) {
            return {TKind::Unknown, 0};  // a chain that runs backwards: libtiff decides
        }
        offset = next;
    }
    return {TKind::Unknown, 0};
}

}  // namespace

TProgressiveTiff::TProgressiveTiff(TArrivedBytes bytes) : FBytes(std::move(bytes)) {}

TProgressiveTiff::TPageStep TProgressiveTiff::ReadPage(int pageNo, bool endOfData, const TDecodeStop& stop) {
    using TKind = TPageStep::TKind;
    const std::size_t size = FBytes.Size;
    const TFileBytes fileBytes(FBytes.FileDescriptor, size);
    const auto locate = [&](int index) {
        return FBytes.InFile() ? LocateDirectory(fileBytes, index) : LocateDirectory(FBytes.Memory.first(size), index);
    };
    TPageStep step;
    // Directories are located in the bytes first, so that libtiff only reads
    // directories that have arrived whole.
    const TDirectoryState state = locate(pageNo - 1);
    if (state.Kind == TDirectoryState::TKind::ChainEnded) {
        step.Kind = TKind::Ended;
        return step;
    }
    if (state.Kind == TDirectoryState::TKind::NeedsBytes && !endOfData) {
        step.NeededBytes = state.Bytes;
        return step;
    }
    if (!FHandle) {
        // The file holds at least the bytes that arrived, and libtiff reads only
        // the directories and strips found to have arrived.
        FHandle = FBytes.InFile() ? OpenTiffFile(FBytes.FileName, "r") : OpenTiffMemory(FBytes.Memory.first(size));
        if (!FHandle) {
            return step;
        }
    }
    if (TIFFSetDirectory(FHandle.get(), static_cast<tdir_t>(pageNo - 1)) != 1) {
        // The directory has not arrived yet; wait for a good part more data,
        // which bounds the re-reading of a file fed in small chunks.
        step.NeededBytes = size + std::max<std::size_t>(64 * 1024, size / 8);
        return step;
    }
    const std::size_t end = TiffPageEnd(FHandle.get());
    if (end == 0 || end > size) {
        step.NeededBytes = end == 0 ? size + 1 : end;
        if (!endOfData) {
            return step;
        }
    }
    // The page count is asked for only once the whole chain has arrived;
    // until then the file information reads 0 pages.
    const bool chainKnown = endOfData || locate(pageNo).Kind == TDirectoryState::TKind::ChainEnded;
    const TDecodeStopScope stopScope(stop);
    if (TiffLoadPage(FHandle.get(), pageNo, step.Bitmap, chainKnown ? &step.Info : nullptr) != kImagingSuccess) {
        step.Kind = TKind::Failed;
        return step;
    }
    if (!chainKnown) {
        step.Info.Format = kFormatTiff;
        step.Info.Width = step.Bitmap.Width();
        step.Info.Height = step.Bitmap.Height();
        step.Info.BitsPerPixel = step.Bitmap.BitsPerPixel();
        step.Info.XResolution = step.Bitmap.XResolution();
        step.Info.YResolution = step.Bitmap.YResolution();
    }
    step.Info.SizeDisk = static_cast<std::int64_t>(size);
    step.Kind = TKind::Page;
    return step;
}

}  // namespace paxid
