/*
 * Implements the scanners, scan and mail commands. RunScanMailCommand picks a handler by argv[1].
 * Each handler reads its options, fills a scan or mail request, hands it to the scan or mail code
 * and turns the outcome into exit codes 0 to 3. Mail loads its sources through a viewer controller
 * before building the attachment, and sends nothing when a page is missing. Results go to out;
 * problems and usage text go to err.
 */
#include "cli/PaxidScanMailCommands.h"

#include "app/pMAPIMail.h"
#include "app/pPaxidVW3.h"
#include "app/pScanAcquire.h"
#include "app/pSendMail.h"
#include "app/pViewerInterfaces.h"
#include "document/pPageRoot.h"
#include "platform/thread/MainThread.h"
#include "app/pScanOperations.h"
#include "foundation/pLog.h"
#include "platform/settings/SettingsStore.h"
#include "platform/scan/SaneScanner.h"
#include "retrieval/pDL.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace paxid {

namespace {

// Exit codes shared by these commands; 3 means there was nothing to deliver: no page was scanned,
// or a page is missing.
constexpr int kExitDone = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailed = 2;
constexpr int kExitNothing = 3;

constexpr const char* kScanUsage =
    "usage: paxid scanners\n"
    "       paxid scan OUT.tif [--device NAME] [--source SOURCE] [--resolution DPI] [--mode lineart|gray|color]\n"
    "                  [--pages N]\n";

// Accepts only a string that is a whole number. "12x", "" and values out of int's range give
// nullopt, so a stray letter becomes a usage error rather than being cut off. "-5" parses, and the
// callers' range checks reject it.
std::optional<int> ParseInt(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Writes one tab-separated line per device and returns 0 even when no device is found.
int ListScanners(std::ostream& out) {
    for (const TScanDeviceInfo& device : ListScanDevices()) {
        out << device.Name << '\t' << device.Vendor << '\t' << device.Model << '\n';
    }
    return kExitDone;
}

// Moves the finished scan onto the name the user gave (replacing a file
// there only now that the scan has pages).
bool MoveScan(const std::string& from, const std::string& to) {
    // A rename is tried first. If it fails, for example because the temporary file is on another
    // file system, the file is copied over the target instead. Errors from removing the source are
    // ignored, and the result reflects only the rename or the copy.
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
    // The output name is only used after the scan, by MoveScan, so an existing file there stays
    // untouched when no page is scanned.
    const std::string output = argv[2];
    TScanRequest request;
    // The device defaults to the user's stored scanner setting; --device overrides it, and a
    // repeated option keeps its last value.
    request.Device = ScanDeviceSetting(TSettingsStore::User());
    for (int index = 3; index < argc; ++index) {
        const std::string_view argument = argv[index];
        // Every option takes a value, so an option in last place is a usage error rather than
        // being read past the end of argv.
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
    // The scan goes to a file of the scan code's choosing, named in result.FileName. Nothing in
    // this function ever triggers cancel.
    const TScanResult result = RunScan(request, cancel);
    if (result.Pages == 0) {
        err << "paxid: " << (result.Message.empty() ? std::string("no page scanned") : result.Message) << "\n";
        // With no pages, NoDocs (nothing to feed) and Cancelled count as nothing scanned, giving
        // 3; any other status counts as a device failure, giving 2.
        const bool deviceFailed = result.Status != TScanStatus::NoDocs && result.Status != TScanStatus::Cancelled;
        return deviceFailed ? kExitFailed : kExitNothing;
    }
    if (!MoveScan(result.FileName, output)) {
        err << "paxid: cannot write " << output << "\n";
        return kExitFailed;
    }
    // Pages together with a message mean the scan ended early. It still counts as success, and the
    // message is written with the page count.
    if (!result.Message.empty()) {
        err << "paxid: " << result.Message << " after " << result.Pages << " pages\n";
    }
    out << result.Pages << "\n";
    return kExitDone;
}

constexpr const char* kMailUsage =
    "usage: paxid mail --to ADDR [--to ...] [--cc ADDR] [--bcc ADDR] [--from ADDR] [--subject TEXT] [--body TEXT]\n"
    "                  [--as tiff|cabinet|pdf] [--from-page N] [--to-page M] [--smtp URL] [--no-tls]\n"
    "                  [--user NAME] [--timeout SECONDS] [--ca-file FILE] [--compose] [--] SOURCE...\n"
    "The password of --user comes from $PAXID_SMTP_PASSWORD, else from the settings.\n";

// Defaults come from the user's mail settings, and command-line values override them. Options are
// read until "--" or the first argument that does not start with "--"; every argument after that
// is a source.
int Mail(int argc, char** argv, std::ostream& out, std::ostream& err) {
    TMailRequest request;
    const TMailSettings settings = ReadMailSettings(TSettingsStore::User());
    request.Smtp = settings.Smtp;
    request.SenderAddress = settings.Sender;
    request.EditDialog = false;
    bool noTls = false;
    bool haveRecipient = false;
    std::string url;
    std::string user;
    int index = 2;
    for (; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--") {
            ++index;
            break;
        }
        // These two flags take no value, so they are handled before the check that a value
        // follows.
        if (argument == "--no-tls") {
            noTls = true;
            continue;
        }
        if (argument == "--compose") {
            request.EditDialog = true;
            continue;
        }
        if (argument.rfind("--", 0) != 0) {
            break;
        }
        if (index + 1 >= argc) {
            err << "paxid: " << argument << " wants a value\n" << kMailUsage;
            return kExitUsage;
        }
        const std::string value = argv[++index];
        if (argument == "--to") {
            request.Recipients.push_back(value);
            haveRecipient = true;
        } else if (argument == "--cc") {
            // Cc and bcc recipients share the one Recipients list and are marked by a "CC:" or
            // "BCC:" prefix.
            request.Recipients.push_back("CC:" + value);
            haveRecipient = true;
        } else if (argument == "--bcc") {
            request.Recipients.push_back("BCC:" + value);
            haveRecipient = true;
        } else if (argument == "--from") {
            request.SenderAddress = value;
        } else if (argument == "--subject") {
            request.Subject = value;
        } else if (argument == "--body") {
            request.Body = value;
        } else if (argument == "--as") {
            if (value == "tiff" || value == "tif") {
                request.Form = TMailAttachmentForm::MultiPageTiff;
            } else if (value == "cabinet") {
                request.Form = TMailAttachmentForm::Cabinet;
            } else if (value == "pdf") {
                request.Form = TMailAttachmentForm::Pdf;
            } else {
                err << "paxid: --as wants tiff, cabinet or pdf\n";
                return kExitUsage;
            }
        } else if (argument == "--from-page" || argument == "--to-page") {
            // Both page options share one check, and the conditional then picks which field gets
            // the value.
            const std::optional<int> page = ParseInt(value);
            if (!page || *page < 1) {
                err << "paxid: " << argument << " wants a page number\n";
                return kExitUsage;
            }
            (argument == "--from-page" ? request.FromPage : request.ToPage) = *page;
        } else if (argument == "--smtp") {
            url = value;
        } else if (argument == "--user") {
            user = value;
        } else if (argument == "--timeout") {
            const std::optional<int> seconds = ParseInt(value);
            if (!seconds || *seconds < 1) {
                err << "paxid: --timeout wants seconds\n";
                return kExitUsage;
            }
            request.Smtp.TimeoutSeconds = *seconds;
        } else if (argument == "--ca-file") {
            request.Smtp.CaFile = value;
        } else {
            err << "paxid: unknown option \"" << argument << "\"\n" << kMailUsage;
            return kExitUsage;
        }
    }
    const std::vector<std::string> sources(argv + index, argv + argc);
    // With --compose the user can add recipients in the composer, so --to is needed only when
    // sending directly. At least one source is always needed.
    if (sources.empty() || (!haveRecipient && !request.EditDialog)) {
        err << "paxid: mail wants --to and a SOURCE\n" << kMailUsage;
        return kExitUsage;
    }
    if (!url.empty()) {
        request.Smtp.Url = url;
        request.Smtp.Security = url.rfind("smtps://", 0) == 0 ? TSmtpSecurity::Implicit : TSmtpSecurity::StartTls;
    }
    if (noTls && request.Smtp.Security == TSmtpSecurity::StartTls) {
        request.Smtp.Security = TSmtpSecurity::Plain;
    }
    // The environment variable is read only when --user is given. If it is unset, the password is
    // empty.
    if (!user.empty()) {
        request.Smtp.User = user;
        const char* password = std::getenv("PAXID_SMTP_PASSWORD");
        request.Smtp.Password = password != nullptr ? password : "";
    }
    // Only direct sending needs a server; the composer path does not.
    if (!request.EditDialog && request.Smtp.Url.empty()) {
        err << "paxid: no SMTP server: give --smtp URL or set Server in the [Mail] settings\n";
        return kExitUsage;
    }
    if (request.SenderAddress.empty()) {
        request.SenderAddress = "paxid@localhost";
    }

    // The controller runs with a queue main thread, console messages that go to err and a manual
    // timer. It is initialised and its settings loaded before any source is added.
    TQueueMainThread mainThread;
    TConsoleMessages messages(err);
    TManualTimer timer;
    TPaxidVW3 controller(mainThread, messages, timer, TSettingsStore::User());
    controller.Initialize({argv[0]});
    controller.LoadSettings();
    // The attachments are made from the pages' files: no picture is drawn while they load.
    controller.PageRoot().Downloader().DrawPageThumbnails = false;
    for (const std::string& source : sources) {
        controller.AddEntry(source);
    }
    // Every source is loaded before the pages are checked, so a missing page can stop the command
    // before anything is sent.
    controller.LoadAndWait();
    TPageRoot& root = controller.PageRoot();
    for (int i = 0; i < root.ContentCount(); ++i) {
        if (root.ContentItem(i)->DLType == dltMissing) {
            err << "paxid: a page is missing: " << root.ContentItem(i)->URLName << "\n";
            return kExitNothing;
        }
    }
    std::string errorText;
    // MailDocument reports a status code. Its own error text is preferred, and MapiErrorText is
    // the fallback for a code without one.
    const int code = MailDocument(controller, request, &errorText);
    if (code != kMailSuccess) {
        err << "paxid: " << (errorText.empty() ? MapiErrorText(code) : errorText) << "\n";
        return kExitFailed;
    }
    out << "sent\n";
    return kExitDone;
}

}  // namespace

// nullopt means argv[1] is none of these commands, which leaves the caller free to try other
// commands. Before scan or mail runs, a row of 81 asterisks is written to the log.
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
    if (command == "mail") {
        WriteLog(nullptr, std::string(81, '*'));
        return Mail(argc, argv, out, err);
    }
    return std::nullopt;
}

}  // namespace paxid
