#pragma once

#include "platform/imaging/Bitmap.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace paxid {

// One scanner as SANE lists it.
struct TScanDeviceInfo {
    std::string Name;    // the device name SANE opens ("test:0", "genesys:libusb:001:004")
    std::string Vendor;
    std::string Model;
    std::string Type;
};

// How a scan ended, one value per SANE status that matters to the user.
enum class TScanStatus {
    Good,
    Cancelled,
    NoDocs,        // the feeder is empty (or the flatbed's single sheet was taken)
    Jammed,
    CoverOpen,
    DeviceBusy,
    IoError,
    NoMemory,
    AccessDenied,
    Invalid,
    Unsupported,
    NoDevice,      // no scanner answers under the name
};

// The text of a status for messages and the log.
std::string ScanStatusText(TScanStatus status);

enum class TScanMode { Default, LineArt, Gray, Color };

// "lineart", "gray", "color" (any case); false for anything else.
bool ParseScanMode(const std::string& text, TScanMode& mode);

// The scanners SANE finds now (local and network backends as configured).
// The library is set up on first use and stays for the process.
std::vector<TScanDeviceInfo> ListScanDevices();

// An open scanner: options, then pages. Every call but Cancel from one
// thread at a time; Cancel may come from any thread and makes the page being
// read end as cancelled.
class TScanDevice {
public:
    ~TScanDevice();
    TScanDevice(const TScanDevice&) = delete;
    TScanDevice& operator=(const TScanDevice&) = delete;

    // nullptr with status set when the device cannot be opened; an empty
    // name opens the first device listed.
    static std::unique_ptr<TScanDevice> Open(const std::string& name, TScanStatus& status);

    const std::string& Name() const { return FName; }

    // The values a string option offers (the sources, the modes); empty when
    // the option does not exist or takes any text.
    std::vector<std::string> OptionValues(const std::string& option) const;
    // Sets a string option to value, matched without regard to case against
    // the values the device offers. False when the option or value is unknown.
    bool SetStringOption(const std::string& option, const std::string& value);
    // The current text of a string option; empty when there is none.
    std::string StringOption(const std::string& option) const;
    // Sets an integer, fixed-point or boolean (0/1) option (resolution in dots per inch, depth).
    bool SetNumberOption(const std::string& option, int value);
    bool SetSource(const std::string& source) { return SetStringOption("source", source); }
    bool SetResolution(int dotsPerInch);
    // Line art is the device's own line-art mode when it has one, else gray
    // at 1 bit per sample.
    bool SetMode(TScanMode mode);
    // The resolution the device will scan at; 0 when it does not say.
    int Resolution() const;

    // Scans one sheet into page: 1 bit per pixel for line art (1 = black),
    // 8 for gray, 24 for colour, with the scan's resolution. Good with a
    // page, or the status that ended it; a page cut short is dropped.
    // onBytes, when set, is told the bytes read so far and the page's total
    // (0 when the device does not know its length).
    TScanStatus ReadPage(TBitmap& page, const std::function<void(long long, long long)>& onBytes = {});
    // Ends the sheet being read (any thread): ReadPage reads it to its end,
    // drops it and answers Cancelled, as does every ReadPage until EndBatch.
    // (The backend is cancelled only once its reader has ended, which keeps
    // backends that read in a thread of their own from leaving the process
    // with a lock held.)
    void Cancel();
    // Tells the device the batch is over (the last ReadPage's session ends)
    // and clears a cancel.
    void EndBatch();

private:
    struct TImpl;
    explicit TScanDevice(std::unique_ptr<TImpl> impl, std::string name);
    std::unique_ptr<TImpl> FImpl;
    std::string FName;
};

}  // namespace paxid
