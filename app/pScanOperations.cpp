/*
 * Handles scanning for the viewer. It checks that a scanner can be reached, lets the user pick one
 * and keeps that choice in the settings, and builds a request from that device and the viewer's
 * JPEG quality. It then runs the acquisition through a TScanFrontEnd. The scanned file either
 * replaces the document (FileScanClick) or is appended to it (PageAddScanClick). Both stop the
 * page root's expand thread before scanning. TDirectScanFrontEnd answers without asking anyone: it
 * keeps the current or the first device and scans on the calling thread.
 */
#include "app/pScanOperations.h"

#include "app/pPaxidVW3.h"
#include "document/pPageRoot.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/settings/SettingsStore.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace paxid {

// Returns nullopt only for an empty list. Otherwise returns the kept device if it is still listed,
// or else the first one listed.
std::optional<std::string> TDirectScanFrontEnd::ChooseScanner(const std::vector<TScanDeviceInfo>& devices,
                                                              const std::string& current) {
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&current](const TScanDeviceInfo& device) { return device.Name == current; });
    if (listed) {
        return current;
    }
    if (devices.empty()) {
        return std::nullopt;
    }
    return devices.front().Name;
}

TScanResult TDirectScanFrontEnd::RunAcquisition(const TScanRequest& request) {
    TScanCancel cancel;
    // Nothing ever signals this local cancel, so the scan runs until the device or the feeder ends
    // it.
    return RunScan(request, cancel);
}

std::string ScanDeviceSetting(const TSettingsStore& settings) {
    // A missing key yields the empty string, which means no device has been chosen.
    return settings.ReadString(kScanDeviceSection, kScanDeviceName).value_or(std::string());
}

// The device list is always fetched, but a kept device that opens is enough, even if the list is
// empty. Any exception is logged and counts as no scanner.
bool TwainAvailable(TPaxidVW3& vw) {
    try {
        const std::string kept = ScanDeviceSetting(vw.SettingsStore());
        const std::vector<TScanDeviceInfo> devices = ListScanDevices();
        if (!kept.empty()) {
            TScanStatus status = TScanStatus::Good;
            if (TScanDevice::Open(kept, status)) {
                return true;
            }
        }
        return !devices.empty();
    } catch (const std::exception& error) {
        WriteLog("TPaxidVW3", std::string("TwainAvailable Exception : ") + error.what());
        return false;
    }
}

bool SelectScanner(TPaxidVW3& vw, TScanFrontEnd& frontEnd) {
    const std::vector<TScanDeviceInfo> devices = ListScanDevices();
    bool chosen = false;
    if (!devices.empty()) {
        const std::optional<std::string> device = frontEnd.ChooseScanner(devices, ScanDeviceSetting(vw.SettingsStore()));
        // An empty name is treated like a cancel. chosen becomes true only if the settings write
        // succeeds.
        if (device && !device->empty()) {
            chosen = vw.SettingsStore().WriteString(kScanDeviceSection, kScanDeviceName, *device);
            WriteLog("TPaxidVW3", "SelectScanner " + *device);
        }
    }
    // Runs on every path, so the controls follow the current state even when nothing was chosen.
    vw.UpdateControls();
    return chosen;
}

TScanRequest ViewerScanRequest(TPaxidVW3& vw) {
    TScanRequest request;
    request.Device = ScanDeviceSetting(vw.SettingsStore());
    // Target stays empty, so the scan writes a new temporary ".tif".
    request.JpegQuality = vw.FJpegQuality;
    return request;
}

std::string Acquire(TPaxidVW3& vw, TScanFrontEnd& frontEnd) { return Acquire(vw, frontEnd, ViewerScanRequest(vw)); }

std::string Acquire(TPaxidVW3& vw, TScanFrontEnd& frontEnd, const TScanRequest& request) {
    // The busy cursor stays for the whole acquisition, including the modal progress dialog.
    TBusyCursor busy(vw.MainWindow());
    TScanResult result;
    try {
        result = frontEnd.RunAcquisition(request);
    } catch (const std::exception& error) {
        WriteLog("TPaxidVW3", std::string("Acquire Exception : ") + error.what());
        // An exception yields an empty name and no message box; only the log records it.
        return {};
    }
    // A cancel by the user needs no message; every other early end does.
    if (!result.Message.empty() && result.Status != TScanStatus::Cancelled) {
        // Pages still kept are added to the text: a message "X" with 3 pages shows as "X (3 pages
        // kept)".
        vw.Messages().ShowMessage("Paxid Viewer",
                                  result.Pages > 0 ? result.Message + " (" + std::to_string(result.Pages) + " pages kept)"
                                                   : result.Message,
                                  TMessageIcon::Warning);
    }
    // Pages > 0 alone is not enough; the file must also exist on disk for its name to be returned.
    return result.Pages > 0 && FileExists(result.FileName) ? result.FileName : std::string();
}

void FileScanClick(TPaxidVW3& vw, TScanFrontEnd& frontEnd) {
    if (!vw.HasPageRoot()) {
        return;
    }
    TPageRoot& root = vw.PageRoot();
    root.StopAllLevelsExpandThread();
    // Availability is checked again on each click and stored in the flags. When there is none,
    // UpdateControls disables Acquire and the document is left untouched.
    vw.Flags.FTwainAvailable = TwainAvailable(vw);
    if (!vw.Flags.FTwainAvailable) {
        vw.UpdateControls();
        return;
    }
    const std::string fileName = Acquire(vw, frontEnd);
    if (fileName.empty()) {
        // Nothing scanned: the document stays as it was.
        root.StartAllLevelsExpandThread();
        return;
    }
    if (vw.MainWindow() != nullptr) {
        vw.MainWindow()->ClearView();
    }
    // Clearing removes the temporary files of the document, the new scan
    // among them: it waits under a name outside that pattern meanwhile.
    const std::string held = ExtractFilePath(fileName) + "held-" + ExtractFileName(fileName);
    // rename keeps the file in the same folder under the "held-" prefix. If the rename fails, kept
    // falls back to the original name.
    const bool moved = ::rename(fileName.c_str(), held.c_str()) == 0;
    vw.ClearDocument();
    std::string kept = moved ? std::string() : fileName;
    // Tries up to 16 fresh temporary names. link fails when the name already exists, so a
    // collision just moves on to the next attempt.
    for (int attempt = 0; moved && attempt < 16 && kept.empty(); ++attempt) {
        const std::string name = MakeTempFileName(".tif");
        if (::link(held.c_str(), name.c_str()) == 0) {  // never replaces a file of that name
            kept = name;
        }
    }
    // After a successful link the held name is removed, and the scan is left only under its new
    // temporary name. If every attempt failed, the held file stays and is logged.
    if (moved) {
        if (kept.empty()) {
            WriteLog("TPaxidVW3", "Acquire: cannot keep the scan " + held);
        } else {
            ::unlink(held.c_str());
        }
    }
    if (!kept.empty()) {
        // The new file becomes the content of the cleared document.
        vw.AddEntry(kept);
    }
    root.StartAllLevelsExpandThread();
}

// Appends without checking for a scanner or clearing anything, so the scan file is used under the
// name Acquire returned.
void PageAddScanClick(TPaxidVW3& vw, TScanFrontEnd& frontEnd) {
    if (!vw.HasPageRoot()) {
        return;
    }
    TPageRoot& root = vw.PageRoot();
    root.StopAllLevelsExpandThread();
    const std::string fileName = Acquire(vw, frontEnd);
    if (!fileName.empty()) {
        vw.AddEntry(fileName);
    }
    root.StartAllLevelsExpandThread();
}

}  // namespace paxid
