#include "cli/PaxidScanMailCommands.h"

#include "app/pScanAcquire.h"
#include "app/pScanOperations.h"
#include "foundation/pLog.h"
#include "platform/settings/SettingsStore.h"
#include "platform/scan/SaneScanner.h"

#include <charconv>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace paxid {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;
constexpr int kExitNothing = 3;

constexpr const char* kScanUsage =
    "usage: paxid scanners\n"
    "       paxid scan OUT.tif [--device NAME] [--source SOURCE] [--resolution DPI] [--mode lineart|gray|color]\n"
    "                  [--pages N]\n";

std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

int ListScanners(std::ostream& out) {
    for (const TScanDeviceInfo& device : ListScanDevices()) {
        out << device.Name << '\t' << device.Vendor << '\t' << device.Model << '\n';
    }
    return kExitDone;
}

// Moves the finished scan onto the name the user gave (replacing a file
// there only now that the scan has pages).
bool MoveScan(const std::string& from, const std::string& to) {
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error) {
        return true;
    }
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    std::error_code ignored;
    std::filesystem::remove(from, ignored);
    return !error;
}

int Scan(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 3) {
        err << kScanUsage;
        return kExitUsage;
    }
    const std::string output = argv[2];
    TScanRequest request;
    request.Device = ScanDeviceSetting(TSettingsStore::User());
    for (int index = 3; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (index + 1 >= argc) {
            err << "paxid: " << argument << " wants a value\n" << kScanUsage;
            return kExitUsage;
        }
        const std::string value = argv[++index];
        if (argument == "--device") {
            request.Device = value;
        } else if (argument == "--source") {
            request.Source = value;
        } else if (argument == "--resolution") {
            const std::optional<int> dpi = ParseInt(value);
            if (!dpi || *dpi < 1 || *dpi > 9600) {
                err << "paxid: --resolution wants 1 to 9600\n";
                return kExitUsage;
            }
            request.Resolution = *dpi;
        } else if (argument == "--mode") {
            if (!ParseScanMode(value, request.Mode)) {
                err << "paxid: --mode wants lineart, gray or color\n";
                return kExitUsage;
            }
        } else if (argument == "--pages") {
            const std::optional<int> pages = ParseInt(value);
            if (!pages || *pages < 1) {
                err << "paxid: --pages wants a number of at least 1\n";
                return kExitUsage;
            }
            request.MaxPages = *pages;
        } else {
            err << "paxid: unknown option \"" << argument << "\"\n" << kScanUsage;
            return kExitUsage;
        }
    }
    TScanCancel cancel;
    const TScanResult result = RunScan(request, cancel);
    if (result.Pages == 0) {
        err << "paxid: " << (result.Message.empty() ? std::string("no page scanned") : result.Message) << "\n";
        const bool deviceFailed = result.Status != TScanStatus::NoDocs && result.Status != TScanStatus::Cancelled;
        return deviceFailed ? kExitFailed : kExitNothing;
    }
    if (!MoveScan(result.FileName, output)) {
        err << "paxid: cannot write " << output << "\n";
        return kExitFailed;
    }
    if (!result.Message.empty()) {
        err << "paxid: " << result.Message << " after " << result.Pages << " pages\n";
    }
    out << result.Pages << "\n";
    return kExitDone;
}

}  // namespace

std::optional<int> RunScanMailCommand(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 2) {
        return std::nullopt;
    }
    const std::string_view command = argv[1];
    if (command == "scanners") {
        return ListScanners(out);
    }
    if (command == "scan") {
        WriteLog(nullptr, std::string(81, '*'));
        return Scan(argc, argv, out, err);
    }
    return std::nullopt;
}

}  // namespace paxid
