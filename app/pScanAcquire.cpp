/*
 * Runs a scan on a device and writes its pages into one TIFF file. RunScan opens the device and
 * sets its source, mode and resolution. It then reads sheets until it hits the page limit, an
 * error, an empty feeder or a cancel, and appends each sheet to a TScanTarget. TScanJob runs
 * RunScan on its own thread and calls the progress and done callbacks from that thread. While a
 * scan runs, the TScanCancel shared between the threads holds the device, so Cancel can interrupt
 * a read in progress.
 */
#include "app/pScanAcquire.h"

#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/imaging/ImageSave.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/TiffCodec.h"

#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace paxid {

// The lock is held while the device is called, so RunScan's Attach(nullptr) cannot proceed, and
// the device cannot be freed, while this call is still running.
void TScanCancel::Cancel() {
    std::lock_guard lock(FLock);
    FCancelled = true;
    if (FDevice != nullptr) {
        FDevice->Cancel();
    }
}

bool TScanCancel::Cancelled() const {
    std::lock_guard lock(FLock);
    return FCancelled;
}

void TScanCancel::Attach(TScanDevice* device) {
    std::lock_guard lock(FLock);
    FDevice = device;
}

namespace {

// Works on a lowercased copy: "ADF Front" or "Automatic Document Feeder" count as feeders, while
// "Flatbed" does not.
bool IsFeeder(std::string source) {
    std::transform(source.begin(), source.end(), source.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* word : {"feeder", "adf", "duplex"}) {
        if (source.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The multi-page TIFF a scan writes into: created exclusively at the first
// page, every page completed (its directory written and linked) before the
// next sheet is read, so the file is valid up to its last whole page.
class TScanTarget {
public:
    explicit TScanTarget(std::string requested) : FRequested(std::move(requested)) {}
    ~TScanTarget() { FTiff.reset(); }

    // The file is created only at the first page, so a scan that reads no page creates no file and
    // FileName stays empty.
    bool Append(const TBitmap& page, int jpegQuality) {
        if (!FTiff && !Create()) {
            return false;
        }
        // One-bit pages are written as line art; all other pages get the JPEG quality converted
        // from the factor.
        const bool lineArt = page.BitsPerPixel() == 1;
        if (!TiffWritePage(FTiff.get(), page, lineArt, JpegQualityFromFactor(jpegQuality))) {
            WriteLog("TScanTarget", "cannot write page to " + FFileName);
            return false;
        }
        // Flushing after each page writes that page's directory, so the file stays valid up to
        // this page if the scan stops later.
        TIFFFlush(FTiff.get());
        return true;
    }
    // Closes the file; true when all was written.
    bool Close() {
        FTiff.reset();
        return true;
    }
    const std::string& FileName() const { return FFileName; }

private:
    bool Create() {
        InstallImagingMessageHandlers();
        // A temporary name is drawn again while another file holds it; a
        // name the caller chose is never replaced.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = FRequested.empty() ? MakeTempFileName(".tif") : FRequested;
            // O_EXCL never opens an existing file and O_NOFOLLOW refuses a symbolic link; mode
            // 0600 gives access to the owner only.
            const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) {
                // Only a temporary name is drawn again, for up to 16 draws in total; after that
                // Create fails.
                if (errno == EEXIST && FRequested.empty()) {
                    continue;
                }
                WriteLog("TScanTarget", "cannot create " + name);
                return false;
            }
            // On success the TIFF handle owns fd; on failure this code closes fd and removes the
            // empty file.
            FTiff.reset(TIFFFdOpen(fd, name.c_str(), "w"));
            if (!FTiff) {
                ::close(fd);
                ::unlink(name.c_str());
                return false;
            }
            FFileName = name;
            return true;
        }
        return false;
    }

    std::string FRequested;
    std::string FFileName;
    TTiffHandle FTiff;
};

}  // namespace

TScanResult RunScan(const TScanRequest& request, TScanCancel& cancel,
                    const std::function<void(const TScanProgress&)>& progress) {
    TScanResult result;
    WriteLog("TScanJob", "Acquire START " + request.Device);
    TScanStatus status = TScanStatus::Good;
    std::unique_ptr<TScanDevice> device = TScanDevice::Open(request.Device, status);
    if (!device) {
        result.Status = status;
        result.Message = ScanStatusText(status);
        WriteLog("TScanJob", "Acquire END (" + result.Message + ")");
        return result;
    }
    // A source the device does not offer fails the scan before any page is read; a refused mode or
    // resolution is only logged.
    if (!request.Source.empty() && !device->SetSource(request.Source)) {
        WriteLog("TScanJob", "source not offered: " + request.Source);
        result.Status = TScanStatus::Invalid;
        result.Message = "The scanner has no source \"" + request.Source + "\"";
        return result;
    }
    if (!device->SetMode(request.Mode)) {
        WriteLog("TScanJob", "scan mode not offered");
    }
    if (request.Resolution > 0 && !device->SetResolution(request.Resolution)) {
        WriteLog("TScanJob", "resolution not offered: " + std::to_string(request.Resolution));
    }
    const bool feeder = IsFeeder(device->StringOption("source"));
    // 0 means no limit: without a requested count, a feeder scans until it is empty and a flatbed
    // takes one page.
    const int maxPages = request.MaxPages > 0 ? request.MaxPages : (feeder ? 0 : 1);

    TScanTarget target(request.Target);
    // Attached only after setup; before this point a cancel still stops the loop at its first
    // check.
    cancel.Attach(device.get());
    TScanProgress state;
    while (maxPages == 0 || result.Pages < maxPages) {
        if (cancel.Cancelled()) {
            status = TScanStatus::Cancelled;
            break;
        }
        if (request.BeforePage) {
            request.BeforePage(*device, result.Pages);
        }
        TBitmap page;
        // The callback reports the bytes read so far against the page's total, while Pages holds
        // the number of finished pages.
        status = device->ReadPage(page, [&](long long bytes, long long total) {
            if (progress) {
                state.Bytes = bytes;
                state.PageBytes = total;
                progress(state);
            }
        });
        if (status == TScanStatus::Good && cancel.Cancelled()) {
            status = TScanStatus::Cancelled;  // the cancel came after the last byte: the sheet is dropped all the same
        }
        if (status != TScanStatus::Good) {
            break;
        }
        if (!target.Append(page, request.JpegQuality)) {
            status = TScanStatus::IoError;
            break;
        }
        ++result.Pages;
        state.Pages = result.Pages;
        // Resets the byte count so the report sent after a page carries no partial bytes.
        state.Bytes = 0;
        if (progress) {
            progress(state);
        }
    }
    // Detaching before device.reset means Cancel can no longer reach the device once it is
    // destroyed.
    device->EndBatch();
    cancel.Attach(nullptr);
    target.Close();
    device.reset();

    // An empty feeder after at least one sheet is the normal end of a batch.
    if (status == TScanStatus::NoDocs && result.Pages > 0) {
        status = TScanStatus::Good;
    }
    result.Status = status;
    // FileName is empty when no page was written.
    result.FileName = target.FileName();
    if (status != TScanStatus::Good) {
        result.Message = ScanStatusText(status);
    }
    WriteLog("TScanJob", "Acquire END (" + std::to_string(result.Pages) + " pages" +
                             (result.Message.empty() ? std::string() : ", " + result.Message) + ")");
    return result;
}

TScanJob::TScanJob(TScanRequest request, std::function<void(const TScanProgress&)> progress,
                   std::function<void(const TScanResult&)> done) {
    // The thread uses this, so FResult and FCancel must outlive it; the destructor makes sure of
    // that by joining.
    FThread = std::thread([this, request = std::move(request), progress = std::move(progress), done = std::move(done)] {
        try {
            FResult = RunScan(request, FCancel, progress);
        } catch (const std::exception& error) {
            WriteLog("TScanJob", std::string("Exception : ") + error.what());
            FResult.Status = TScanStatus::IoError;
            FResult.Message = ScanStatusText(FResult.Status);
        }
        if (done) {
            // done runs on the scan thread, not on the thread that created the job.
            done(FResult);
        }
    });
}

TScanJob::~TScanJob() {
    // Cancelling first makes a running scan stop at its next check, or interrupts its read, before
    // join waits.
    FCancel.Cancel();
    if (FThread.joinable()) {
        FThread.join();
    }
}

// Blocks until the scan ends; a later call returns the stored result without joining again.
TScanResult TScanJob::Wait() {
    if (FThread.joinable()) {
        FThread.join();
    }
    return FResult;
}

}  // namespace paxid
