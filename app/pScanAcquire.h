#pragma once

#include "platform/scan/SaneScanner.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace paxid {

// What one acquisition asks of the scanner.
struct TScanRequest {
    std::string Device;     // SANE device name; empty: the first device found
    std::string Source;     // the device's own source name ("Flatbed", "Automatic Document Feeder"); empty: as set
    int Resolution = 0;     // dots per inch; 0: the device's setting
    TScanMode Mode = TScanMode::Default;
    // Most sheets to scan; 0: one from a flatbed, every sheet from a feeder.
    int MaxPages = 0;
    int JpegQuality = 48;   // quality factor of the colour and gray pages (2 finest .. 255 coarsest)
    // The file to write, created exclusively; empty: a new ".tif" in the temporary folder.
    std::string Target;
    // Called on the scanning thread before sheet pageIndex (0-based) is read,
    // for options that change between sheets.
    std::function<void(TScanDevice& device, int pageIndex)> BeforePage;
};

struct TScanProgress {
    int Pages = 0;            // whole pages written so far
    long long Bytes = 0;      // bytes of the sheet being read
    long long PageBytes = 0;  // that sheet's size; 0 when the device does not know it
};

// How an acquisition ended. FileName names a valid multi-page TIFF holding
// Pages whole pages whenever Pages > 0 (also after a jam, an empty feeder
// or a cancel); with no page no file is left behind.
struct TScanResult {
    TScanStatus Status = TScanStatus::Good;
    int Pages = 0;
    std::string FileName;
    // Empty when the scan ended normally; else the status text.
    std::string Message;
};

// Cancels an acquisition from any thread: the sheet being read is dropped,
// the pages before it stay.
class TScanCancel {
public:
    void Cancel();
    bool Cancelled() const;
    // The device being read, so a cancel reaches a sheet in progress.
    void Attach(TScanDevice* device);

private:
    mutable std::mutex FLock;
    bool FCancelled = false;
    TScanDevice* FDevice = nullptr;
};

// Scans on the calling thread: one TIFF page per sheet as it arrives (group 4
// for line art, JPEG for gray and colour). progress is called on that thread.
TScanResult RunScan(const TScanRequest& request, TScanCancel& cancel,
                    const std::function<void(const TScanProgress&)>& progress = {});

// An acquisition on a thread of its own. progress and done are called on
// that thread; done exactly once, last. The destructor cancels and waits.
class TScanJob {
public:
    TScanJob(TScanRequest request, std::function<void(const TScanProgress&)> progress,
             std::function<void(const TScanResult&)> done);
    ~TScanJob();
    TScanJob(const TScanJob&) = delete;
    TScanJob& operator=(const TScanJob&) = delete;

    void Cancel() { FCancel.Cancel(); }
    // Waits for the end and returns the result.
    TScanResult Wait();

private:
    TScanCancel FCancel;
    TScanResult FResult;
    std::thread FThread;
};

}  // namespace paxid
