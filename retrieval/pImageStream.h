#pragma once

#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/IncrementalDecoder.h"
#include "platform/imaging/ProgressiveFileSize.h"
#include "platform/posix/FileDescriptor.h"
#include "retrieval/pDLStop.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace paxid {

// Decodes an image while it is being downloaded, so that each page can be
// handed over as soon as its bytes have arrived. This is the feed: it keeps
// the bytes (in memory, or in the download's file past a bound), asks the
// imaging layer's readers for the pages those bytes complete, and announces
// them; the formats' own parsing lives in those readers. PNG, JPEG and JBIG are
// decoded as the bytes come; a page of a multi-page TIFF is decoded once its
// directory and all its strips are present; GIF, BMP and WebP files as soon as
// their last byte has arrived (their first row is announced as soon as the
// header has arrived). Every page is
// announced with a first-row and a last-row notification, in page order.
// Lives for one download on the loader thread.
class TImageStream {
public:
    // status is "FIRSTROW" or "LASTROW"; info describes the file and the page.
    using TFirstRowEvent = std::function<void(const std::string& status, const TImageFileInfo& info)>;
    // bitmap is the decoded page; the handler may move it away, else it is
    // freed when the handler returns.
    using TLastRowEvent =
        std::function<void(const std::string& status, const TImageFileInfo& info, TBitmap& bitmap)>;

    TFirstRowEvent OnFirstRow;
    TLastRowEvent OnLastRow;
    // Looked at before every page: once a stop is requested no further page is
    // decoded, not even those the end of the data would complete.
    const TStopToken* Stop = nullptr;
    // Pages of one file that are decoded at most.
    int MaxPages = 10000;
    // The download's file, which holds every byte before it is fed here, and
    // the bytes kept in memory: above them the feed drops its copy and reads
    // that file instead, so its memory stays flat whatever the download's size.
    std::string FileName;
    std::int64_t MaxMemoryBytes = std::int64_t{8} << 20;

    // Starts a feed; returns kImagingSuccess.
    int Initialize();
    // Takes the next bytes of the file; returns kImagingSuccess unless the
    // stream was not initialised.
    int FeedData(const std::uint8_t* buffer, std::size_t length);
    // Ends the feed: pages that only the end of the data completes are
    // delivered now. Returns kImagingSuccess when the data held an image.
    int Finalize();

    // Bytes the feed holds in memory now (its copy of the data).
    std::size_t MemoryBytes() const { return FData.capacity(); }

    // Pages delivered through OnLastRow so far.
    int PagesDelivered() const { return FNextPage - 1; }

private:
    // The decoder's row notification: flags of the FILEREAD_ values below.
    int OnLoadCB(const TImageFileInfo& info, TBitmap* bitmap, int flags);
    // Delivers every page that the bytes so far complete.
    void DeliverCompletePages(bool endOfData);
    bool DeliverTiffPages(bool endOfData);
    // PNG, JPEG and JBIG: hands the new bytes to the incremental decoder; false
    // when there is none (other formats, or data it found broken).
    bool FeedIncrementalDecoder();
    void DeliverPage(TBitmap& bitmap, const TImageFileInfo& info);
    // False once a stop is requested or the page bound is reached.
    // What a page's decode asks to learn whether the loader stops.
    TDecodeStop DecodeStop() const;
    bool MayDecodeNextPage() const;
    // Drops the copy in memory (but the head while WantsHead); from here on
    // the bytes are read from FileName. reason: what made the feed switch, for the log.
    void SwitchToFile(const std::string& reason);
    // Nothing more is decoded from a copy in memory: the file will do.
    bool ReadsFromFile() const;
    // The first bytes are still needed in memory: the format is not known yet,
    // or the header that holds a photo's orientation has not been read.
    bool WantsHead() const;
    // Bytes fed so far.
    std::size_t DataSize() const;
    // Formats without an incremental decoder, once the whole file is there.
    void DeliverFileAtEnd();

    // Every byte fed until the feed reads the file instead; from then on only
    // the first bytes, while WantsHead.
    std::vector<std::uint8_t> FData;
    std::span<const std::uint8_t> FChunk;  // the bytes FeedData is taking, while it runs
    int FOrientation = 1;                  // a photo's EXIF orientation, read with its header
    bool FFileMode = false;
    std::size_t FFileBytes = 0;       // bytes fed, once the feed reads the file
    TFileDescriptor FFile;
    bool FInitialized = false;
    bool FFinished = false;
    int FFormat = 0;
    int FNextPage = 1;           // 1-based page to deliver next
    std::size_t FNeededBytes = 0;  // no new page can be complete below this size
    bool FFirstRowSent = false;     // the first row of page FNextPage was announced
    std::size_t FHeaderRetryAt = 0;  // size at which an unreadable header is tried again
    std::unique_ptr<TIncrementalDecoder> FDecoder;
    bool FDecoderFailed = false;
    std::size_t FDecodedBytes = 0;  // bytes of FData handed to FDecoder
    // BMP, WebP and GIF: the size of the whole file once the bytes show it.
    TProgressiveFileSize FFileSize;
    bool FEarlyDecodeFailed = false;  // a file thought complete did not decode
    mutable bool FPageBoundLogged = false;
};

}  // namespace paxid
