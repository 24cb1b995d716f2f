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

}  // namespace

int TImageStream::Initialize() {
    WriteLog(kClassName, "Initialize BEGIN");
    FData.clear();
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
                SwitchToFile();  // these bytes are in the file already
            }
            if (FFileMode) {
                FFileBytes += length;
            } else {
                if (FData.capacity() == 0 && !FileName.empty()) {
                    FData.reserve(bound);  // address space only: pages are touched as bytes arrive
                }
                FData.insert(FData.end(), buffer, buffer + length);
            }
            DeliverCompletePages(false);
            if (FFormat < 0 && !FFileMode) {
                // Nothing of this data will ever be decoded: keep none of it.
                FData.clear();
                FData.shrink_to_fit();
            }
            result = kImagingSuccess;
        }
    } catch (const std::exception& error) {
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

void TImageStream::SwitchToFile() {
    FFile.Reset(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC));
    FFileMode = true;
    FFileBytes = FData.size();
    FData.clear();
    FData.shrink_to_fit();
    if (!FFile.IsOpen()) {
        WriteLog(kClassName, "FeedData cannot read " + FileName + "; no further page is decoded");
        FFormat = -1;
        return;
    }
    WriteLog(kClassName, "FeedData above " + std::to_string(MaxMemoryBytes) + " bytes: the feed reads " + FileName);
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
        if (FFileMode) {
            // The bytes not fed yet, read back from the download's file.
            std::vector<std::uint8_t> bytes(DataSize() - FDecodedBytes);
            const ssize_t got = ::pread(FFile.Get(), bytes.data(), bytes.size(), static_cast<off_t>(FDecodedBytes));
            ok = got == static_cast<ssize_t>(bytes.size()) && FDecoder->Feed(bytes);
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
        OnLoadCB(FDecoder->Info(), nullptr, kFirstRow | kFirstPass);
        FFirstRowSent = true;
    }
    if (FDecoder->Complete()) {
        TImageFileInfo info = FDecoder->Info();
        info.SizeDisk = static_cast<std::int64_t>(DataSize());
        TBitmap bitmap = FDecoder->TakeBitmap();
        FDecoder.reset();
        // A photo turned by its EXIF orientation is delivered upright, as loading the file gives it.
        const int orientation = StoredOrientation(FData);
        if (!bitmap.IsEmpty() && orientation > 1) {
            bitmap = OrientUpright(std::move(bitmap), orientation);
            info.Width = bitmap.Width();
            info.Height = bitmap.Height();
        }
        if (!bitmap.IsEmpty()) {
            DeliverPage(bitmap, info);
        }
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
