#pragma once

#include "app/pScanAcquire.h"
#include "platform/scan/SaneScanner.h"

#include <optional>
#include <string>
#include <vector>

namespace paxid {

class TPaxidVW3;
class TSettingsStore;

// The settings value naming the chosen scanner: [Settings] ScanDevice.
inline constexpr const char* kScanDeviceSection = "Settings";
inline constexpr const char* kScanDeviceName = "ScanDevice";

// The scanner's dialogs, as the controller reaches them: the GUI shows a
// device list and a progress dialog with Cancel; the tool and the tests
// choose without asking and wait. Main thread.
class TScanFrontEnd {
public:
    virtual ~TScanFrontEnd() = default;
    // The device to keep, or nullopt when the user cancelled. current is the
    // device kept so far (may be empty or no longer listed).
    virtual std::optional<std::string> ChooseScanner(const std::vector<TScanDeviceInfo>& devices,
                                                     const std::string& current) = 0;
    // Runs the acquisition of request, showing its progress with a way to
    // cancel; returns when it has ended.
    virtual TScanResult RunAcquisition(const TScanRequest& request) = 0;
};

// Chooses the kept device (or the first listed) and scans on the calling thread.
class TDirectScanFrontEnd final : public TScanFrontEnd {
public:
    std::optional<std::string> ChooseScanner(const std::vector<TScanDeviceInfo>& devices,
                                             const std::string& current) override;
    TScanResult RunAcquisition(const TScanRequest& request) override;
};

// The kept device name; empty when none was chosen.
std::string ScanDeviceSetting(const TSettingsStore& settings);

// Whether a scanner can be reached at all: the kept device or, failing that,
// any device SANE lists.
bool TwainAvailable(TPaxidVW3& vw);

// Lets the user choose among the devices and keeps the choice in the
// settings; then UpdateControls. False when there is no device or the user
// cancelled (the kept device stays).
bool SelectScanner(TPaxidVW3& vw, TScanFrontEnd& frontEnd);

// The request the viewer scans with: the kept device, the controller's JPEG
// quality, a new temporary ".tif" target.
TScanRequest ViewerScanRequest(TPaxidVW3& vw);

// Scans through frontEnd; the name of the new multi-page TIFF, empty when no
// page came. A scan that ended early keeps its pages; its message is shown.
std::string Acquire(TPaxidVW3& vw, TScanFrontEnd& frontEnd);
std::string Acquire(TPaxidVW3& vw, TScanFrontEnd& frontEnd, const TScanRequest& request);

// File > Acquire: replaces the document with the scanned pages. The document
// is cleared only once at least one page was scanned; without a scanner it
// stays as it was and Acquire is disabled.
void FileScanClick(TPaxidVW3& vw, TScanFrontEnd& frontEnd);
// Page > Add > Acquire: appends the scanned pages to the document.
void PageAddScanClick(TPaxidVW3& vw, TScanFrontEnd& frontEnd);

}  // namespace paxid
