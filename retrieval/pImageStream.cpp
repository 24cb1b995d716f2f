#include "retrieval/pImageStream.h"

#include "foundation/pLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"

#include "platform/posix/FileDescriptor.h"
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/ProgressiveTiff.h"

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <span>
#include <unistd.h>

namespace paxid {

namespace {

constexpr std::string_view kClassName = "TImageStream";
// Row notification flags of the decoder.
constexpr int kFirstPass = 1;
constexpr int kLastPass = 2;
constexpr int kFirstRow = 4;
constexpr int kLastRow = 8;
// Bytes a signature needs before the format is decided.
constexpr std::size_t kSignatureBytes = 16;
// A header that cannot be read yet is tried again after this many more bytes.
constexpr std::size_t kHeaderRetryStep = 4096;
// The bytes read back from the download's file at a time.
constexpr std::size_t kReadWindowBytes = 256 * 1024;

}  // namespace

int TImageStream::Initialize() {
    WriteLog(kClassName, "Initialize BEGIN");
    FData.clear();
    FData.shrink_to_fit();
    FFileMode = false;
    FFileBytes = 0;
    FFile.Reset();
    FOrientation = 1;
    FInitialized = true;
    FFinished = false;
    FFormat = 0;
    FNextPage = 1;
    FNeededBytes = 0;
    FFirstRowSent = false;
    FHeaderRetryAt = 0;
    FDecoder.reset();
    FDecoderFailed = false;
    FDecodedBytes = 0;
    FFileSize = TProgressiveFileSize();
    FEarlyDecodeFailed = false;
    const int result = kImagingSuccess;
    WriteLog(kClassName, "Initialize END Result=" + std::to_string(result));
    return result;
}

int TImageStream::FeedData(const std::uint8_t* buffer, std::size_t length) {
    WriteLog(kClassName, "FeedData BEGIN");
    int result = kImagingFailure;
    try {
        if (FInitialized && !FFinished && !StopRequested(Stop)) {
            const auto bound = static_cast<std::size_t>(std::max<std::int64_t>(MaxMemoryBytes, 0));
            if (!FFileMode && !FileName.empty() && FData.size() + length > bound) {
                SwitchToFile("its memory bound of " + std::to_string(bound) + " bytes");  // these bytes are in the file already
            }
            if (FFileMode) {
                FFileBytes += length;
                if (WantsHead() && FData.size() < bound) {
                    FData.insert(FData.end(), buffer, buffer + std::min(length, bound - FData.size()));
                }
            } else {
                FData.insert(FData.end(), buffer, buffer + length);
            }
            FChunk = std::span<const std::uint8_t>(buffer, length);
            DeliverCompletePages(false);
            FChunk = {};
            if (!FFileMode && !FileName.empty() && ReadsFromFile()) {
                SwitchToFile("its format");
            } else if (!FFileMode && !FileName.empty() && FFormat > 0 && FData.capacity() < bound) {
                // Decoded from memory once complete: room for the whole bound at
                // once, in address space only, so that growing never copies.
                FData.reserve(bound);
            }
            if ((FFormat < 0 && !FFileMode) || (FFileMode && !WantsHead() && !FData.empty())) {
                // Nothing of this data will ever be decoded, or the file holds it: keep none of it.
                FData.clear();
                FData.shrink_to_fit();
            }
            result = kImagingSuccess;
        }
    } catch (const std::exception& error) {
        FChunk = {};
        WriteLog(kClassName, std::string("FeedData EXCEPTION ") + error.what());
    }
    WriteLog(kClassName, "FeedData END Result=" + std::to_string(result));
    return result;
}

int TImageStream::Finalize() {
    WriteLog(kClassName, "Finalize BEGIN");
    int result = kImagingFailure;
    try {
        if (StopRequested(Stop)) {
            WriteLog(kClassName, "Finalize stopped: no further page is decoded");
        } else if (FInitialized && !FFinished) {
            DeliverCompletePages(true);
            result = PagesDelivered() > 0 ? kImagingSuccess : kImagingFailure;
        }
    } catch (const std::exception& error) {
        WriteLog(kClassName, std::string("Finalize EXCEPTION ") + error.what());
    }
    FFinished = true;
    FData.clear();
    FData.shrink_to_fit();
    FFile.Reset();
    WriteLog(kClassName, "Finalize END Result=" + std::to_string(result));
    return result;
}

void TImageStream::SwitchToFile(const std::string& reason) {
    FFile.Reset(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    FFileMode = true;
    FFileBytes = FData.size();
    if (!WantsHead()) {
        FData.clear();
        FData.shrink_to_fit();
    }
    if (!FFile.IsOpen()) {
        WriteLog(kClassName, "FeedData cannot read " + FileName + "; no further page is decoded");
        FFormat = -1;
        return;
    }
    WriteLog(kClassName, "FeedData by " + reason + ": the feed reads " + FileName);
}

bool TImageStream::ReadsFromFile() const {
    // The incremental decoder takes each chunk as it comes; once the pages
    // the bytes announce are delivered, nothing is decoded before the end of
    // the data, which the file holds. A TIFF whose pages are still arriving
    // stays in memory up to the bound: its pages decode faster from there.
    return FDecoder != nullptr || (FFormat > 0 && FNeededBytes == SIZE_MAX);
}

bool TImageStream::WantsHead() const {
    return FFormat == 0 || (FDecoder != nullptr && !FDecoder->HeaderKnown());
}

std::size_t TImageStream::DataSize() const { return FFileMode ? FFileBytes : FData.size(); }

void TImageStream::DeliverFileAtEnd() {
    TBitmap bitmap;
    TImageFileInfo info;
    if (LoadPage(FileName, 1, bitmap, &info, DecodeStop()) == kImagingSuccess) {
        DeliverPage(bitmap, info);
        while (FNextPage <= info.TotalPages && MayDecodeNextPage() &&
               LoadPage(FileName, FNextPage, bitmap, &info, DecodeStop()) == kImagingSuccess) {
            DeliverPage(bitmap, info);
        }
    }
    FNeededBytes = SIZE_MAX;
}

void TImageStream::DeliverCompletePages(bool endOfData) {
    if (FFormat == 0) {
        if (FData.size() < kSignatureBytes && !endOfData) {
            return;
        }
        FFormat = DetectImageFormat(FData);
        if (FFormat == 0) {
            if (FData.size() >= 1024 || endOfData) {
                FFormat = -1;  // not an image: nothing will be delivered
            }
            return;
        }
        FFileSize = TProgressiveFileSize(FFormat);
    }
    if (FFormat < 0 || (!endOfData && DataSize() < FNeededBytes) || !MayDecodeNextPage()) {
        return;
    }
    if (FFormat == kFormatTiff) {
        DeliverTiffPages(endOfData);
        return;
    }
    if (FNextPage != 1) {
        return;
    }
    if (FeedIncrementalDecoder()) {
        return;
    }
    if (FFileMode) {
        // Decoded from the download's file once it is complete.
        if (endOfData) {
            DeliverFileAtEnd();
        }
        return;
    }
    // The other formats hold one page, decoded when the file is complete; its
    // first row is announced as soon as the header can be read.
    if (!FFirstRowSent && FData.size() >= FHeaderRetryAt) {
        TImageFileInfo header;
        if (FileInfoMemory(FData, 1, header) == kImagingSuccess) {
            OnLoadCB(header, nullptr, kFirstRow | kFirstPass);
            FFirstRowSent = true;
        } else {
            FHeaderRetryAt = FData.size() + kHeaderRetryStep;
        }
    }
    // A file whose header tells its size is decoded as soon as it is complete.
    const std::size_t completeSize = endOfData ? FData.size() : (FEarlyDecodeFailed ? 0 : FFileSize.CompleteSize(FData));
    if (completeSize == 0 || completeSize > FData.size()) {
        return;
    }
    TBitmap bitmap;
    TImageFileInfo info;
    const std::span<const std::uint8_t> file = std::span<const std::uint8_t>(FData).first(completeSize);
    if (LoadPageMemory(file, 1, bitmap, &info, DecodeStop()) == kImagingSuccess) {
        DeliverPage(bitmap, info);
        // A PDF, read when the feed ends, delivers its further pages in order.
        while (FNextPage <= info.TotalPages && MayDecodeNextPage() &&
               LoadPageMemory(file, FNextPage, bitmap, &info, DecodeStop()) == kImagingSuccess) {
            DeliverPage(bitmap, info);
        }
    } else if (!endOfData) {
        // Perhaps the stated size was wrong: the whole data is tried once at the end.
        FEarlyDecodeFailed = true;
        return;
    }
    FNeededBytes = SIZE_MAX;
}

bool TImageStream::FeedIncrementalDecoder() {
    if (!FDecoder && !FDecoderFailed) {
        FDecoder = TIncrementalDecoder::Create(FFormat);
        FDecodedBytes = 0;
        if (!FDecoder) {
            FDecoderFailed = true;  // no incremental decoder for this format
        }
    }
    if (!FDecoder) {
        return false;
    }
    if (FDecodedBytes < DataSize()) {
        bool ok = true;
        if (FFileMode && FDecodedBytes + FChunk.size() == DataSize()) {
            ok = FDecoder->Feed(FChunk);  // the bytes being fed now are the ones the decoder lacks
        } else if (FFileMode) {
            // The bytes not fed yet, read back from the download's file a window at a time.
            std::vector<std::uint8_t> window(std::min(kReadWindowBytes, DataSize() - FDecodedBytes));
            for (std::size_t at = FDecodedBytes; ok && at < DataSize();) {
                const std::size_t count = std::min(window.size(), DataSize() - at);
                const ssize_t got = ::pread(FFile.Get(), window.data(), count, static_cast<off_t>(at));
                ok = got == static_cast<ssize_t>(count) && FDecoder->Feed(std::span<const std::uint8_t>(window).first(count));
                at += count;
            }
        } else {
            ok = FDecoder->Feed(std::span<const std::uint8_t>(FData).subspan(FDecodedBytes));
        }
        FDecodedBytes = DataSize();
        if (!ok) {
            // Broken for the incremental decoder: the whole file is tried once at its end.
            FDecoder.reset();
            FDecoderFailed = true;
            return false;
        }
    }
    if (!FFirstRowSent && FDecoder->HeaderKnown()) {
        // The bytes up to the header hold a photo's EXIF orientation; later ones are not kept.
        FOrientation = StoredOrientation(FData);
        OnLoadCB(FDecoder->Info(), nullptr, kFirstRow | kFirstPass);
        FFirstRowSent = true;
    }
    if (FDecoder->Complete()) {
        TImageFileInfo info = FDecoder->Info();
        info.SizeDisk = static_cast<std::int64_t>(DataSize());
        TBitmap bitmap = FDecoder->TakeBitmap();
        FDecoder.reset();
        // A photo turned by its EXIF orientation is delivered upright, as loading the file gives it.
        if (!bitmap.IsEmpty() && FOrientation > 1) {
            bitmap = OrientUpright(std::move(bitmap), FOrientation);
            info.Width = bitmap.Width();
            info.Height = bitmap.Height();
        }
        if (!bitmap.IsEmpty()) {
            DeliverPage(bitmap, info);
        }
        FNeededBytes = SIZE_MAX;  // the one page is done
    }
    return true;
}

bool TImageStream::DeliverTiffPages(bool endOfData) {
    using TKind = TProgressiveTiff::TPageStep::TKind;
    TArrivedBytes bytes;
    if (FFileMode) {
        bytes.FileDescriptor = FFile.Get();
        bytes.FileName = FileName;
    } else {
        bytes.Memory = FData;
    }
    bytes.Size = DataSize();
    TProgressiveTiff tiff(std::move(bytes));
    for (;;) {
        if (!MayDecodeNextPage()) {
            FNeededBytes = SIZE_MAX;
            return true;
        }
        TProgressiveTiff::TPageStep step = tiff.ReadPage(FNextPage, endOfData, DecodeStop());
        switch (step.Kind) {
        case TKind::Ended:
            FNeededBytes = SIZE_MAX;
            return true;
        case TKind::Failed:
            // A page that cannot be decoded ends the delivery of this file.
            FFormat = -1;
            return false;
        case TKind::NeedsBytes:
            if (step.NeededBytes != 0) {
                FNeededBytes = step.NeededBytes;
            }
            return false;
        case TKind::Page:
            break;
        }
        DeliverPage(step.Bitmap, step.Info);
        if (endOfData && FNextPage > step.Info.TotalPages) {
            return true;
        }
    }
}

TDecodeStop TImageStream::DecodeStop() const {
    return [stop = Stop] { return StopRequested(stop); };
}

bool TImageStream::MayDecodeNextPage() const {
    if (StopRequested(Stop)) {
        return false;
    }
    if (FNextPage > MaxPages) {
        if (!FPageBoundLogged) {
            FPageBoundLogged = true;
            WriteLog(kClassName, "the file has more than " + std::to_string(MaxPages) + " pages; the rest are not decoded");
        }
        return false;
    }
    return true;
}

void TImageStream::DeliverPage(TBitmap& bitmap, const TImageFileInfo& info) {
    if (!FFirstRowSent) {
        OnLoadCB(info, nullptr, kFirstRow | kFirstPass);
    }
    OnLoadCB(info, &bitmap, kLastRow | kLastPass);
    FFirstRowSent = false;
    ++FNextPage;
}

int TImageStream::OnLoadCB(const TImageFileInfo& info, TBitmap* bitmap, int flags) {
    try {
        if ((flags & kFirstRow) != 0 && (flags & kFirstPass) != 0 && OnFirstRow) {
            OnFirstRow("FIRSTROW", info);
            WriteLog(kClassName, "TImageStream Callback OnLoadCB Status=FIRSTROW");
        }
        if ((flags & kLastRow) != 0 && (flags & kLastPass) != 0 && OnLastRow && bitmap != nullptr) {
            OnLastRow("LASTROW", info, *bitmap);
            *bitmap = TBitmap();
            WriteLog(kClassName, "TImageStream Callback OnLoadCB Status=LASTROW");
        }
    } catch (const std::exception& error) {
        WriteLog(kClassName, std::string("OnLoadCB EXCEPTION ") + error.what());
    }
    return kImagingSuccess;
}

}  // namespace paxid
