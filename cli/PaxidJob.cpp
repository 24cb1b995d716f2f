/*
 * Runs the paxid command-line tool. The arguments are first offered to the image and scan/mail
 * runners, then parsed into TOptions. The tool either decrypts a package directly, or builds a
 * TPaxidVW3 controller on a queue main thread, adds every source, waits for the loader, and then
 * writes thumbnails, a cabinet, a saved file, a print job, the control states or a page listing.
 * TStopSignals blocks SIGINT and SIGTERM and watches for them on its own thread; TSignalScope
 * attaches it to a stop token and main thread only while a wait runs, so a signal ends the wait
 * and the run clears the document and returns the stopped status. TCliMessages and
 * TCliPrinterAccess take the place of the viewer's message boxes and printer, and record what was
 * shown and whether the PDF was written, so the exit status can reflect it.
 */
#include "cli/PaxidJob.h"

#include "cli/PaxidImageCommands.h"
#include "cli/PaxidPrintCommand.h"
#include "cli/PaxidScanMailCommands.h"

#include "app/pDiagnostics.h"
#include "app/pPaxidVW3.h"
#include "app/pViewerInterfaces.h"

#include "document/pCabinet.h"
#include "document/pDataCrypt.h"
#include "document/pPageConvert.h"
#include "document/pPageDump.h"
#include "document/pPageRoot.h"
#include "foundation/pContentTypes.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "foundation/pURLUtils.h"
#include "foundation/pVersion.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/PdfPrinter.h"
#include "platform/settings/SettingsStore.h"
#include "platform/thread/MainThread.h"
#include "retrieval/pDL.h"
#include "retrieval/pDLTypes.h"
#include "retrieval/pThumbnailPool.h"

#include <leptonica/allheaders.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <unordered_map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

namespace paxid {

namespace {

// Printed whole to standard output for --help, and to standard error after most usage errors, so
// an option added to ParseArguments needs its line here as well.
constexpr const char* kUsage =
    "usage: paxid pages [--json] [--thumbs DIR] [--thumb-size WxH] [--log] [--quiet] [--] SOURCE...\n"
    "       paxid tree [--log] [--quiet] [--] SOURCE...\n"
    "       paxid cabinet OUT.paxidcab [--from N] [--to M] [--] SOURCE...\n"
    "       paxid decrypt [--cert-password P] [--] PACKAGE OUT\n"
    "       paxid save OUT [--append] [--from N] [--to M] [--] SOURCE...\n"
    "       paxid print --pdf OUT.pdf [--fit | --tiles] [--from N --to M] [--page-size SIZE] [--dpi D] [--] SOURCE...\n"
    "       paxid print --printer QUEUE [--fit | --tiles] [--from N --to M] [--copies C] [--page-size SIZE] [--] SOURCE...\n"
    "       paxid state [--json] [--] SOURCE...\n"
    "       paxid diag\n"
    "       paxid --help | --version\n"
    "\n"
    "Loads every SOURCE (a file, optionally with \";N\" for one page; a URL; a folder, whose files\n"
    "are added in order; a command string beginning with \"-\") the way the viewer does, then prints\n"
    "one line per page (number, type, page number, content type, local file) or, with \"tree\",\n"
    "the page tree's diagnostic dump.\n"
    "\n"
    "  --json            print one JSON object instead of lines\n"
    "  --thumbs DIR      write each page's thumbnail as DIR/0001.png, DIR/0002.png, ...\n"
    "  --thumb-size WxH  thumbnail size (default: the settings ThumbWidth and ThumbHeight, else 100x140)\n"
    "  --log             write the log lines to standard error at the end\n"
    "  --quiet           print nothing but errors\n"
    "  --show-credentials  print the user name and password of URLs (removed by default)\n"
    "  --from N, --to M  the pages (1-based) a cabinet holds; default all\n"
    "  --append          save: add the pages to an existing OUT instead of replacing it\n"
    "  --cert-password P the password of the certificate's key (else $PAXID_CERT_PASSWORD)\n"
    "  --pdf OUT.pdf     print into this PDF file (A4 at 300 dpi unless --page-size and --dpi say otherwise)\n"
    "  --fit, --tiles    fit large pages to the paper, or print them in tiles (default: the settings)\n"
    "  --page-size SIZE  A3, A4, A5, Letter, Legal, or WxH in millimetres\n"
    "  --dpi D           printer resolution in dots per inch (72 to 1200)\n"
    "  --printer QUEUE   print on this CUPS queue; prints the job id when the queue accepted the job\n"
    "  --copies C        copies the queue makes of the job (1 to 999)\n"
    "\n"
    "\"save\" writes the document as the viewer's \"Save as\" does, chosen by the extension of OUT\n"
    "(.tif, .tiff, .pdf, .jpg, .jpeg, .png, .bmp, .jbg, .jbig, .paxidcab), replacing an existing OUT\n"
    "unless --append is given; \"state\" prints the command\n"
    "flags and the enabled state of every control; \"diag\" writes the diagnostics package.\n"
    "\n"
    "Exit status: 0 every page loaded, 3 a page is missing, 4 no decrypted file was written,\n"
    "1 usage error, 2 the output was not written as asked (or its extension is not supported),\n"
    "5 stopped by SIGINT or SIGTERM (the loading ends, the document's temporary files are deleted).\n";

// Filled by ParseArguments and only read afterwards. Zero in FromPage, ToPage, Copies and
// ThumbWidth means not given. The paper defaults to A4 in millimetres at 300 dpi. Output is the
// cabinet, save, decrypt or PDF target, depending on the command.
struct TOptions {
    std::string Command;
    bool Json = false;
    bool Log = false;
    bool Quiet = false;
    std::string ThumbsFolder;
    std::string Output;        // the cabinet or decrypted file to write
    std::string Package;       // the package to decrypt
    int FromPage = 0;
    int ToPage = 0;
    bool Append = false;  // save: add to an existing output
    bool ShowCredentials = false;
    std::optional<std::string> CertPassword;
    int ThumbWidth = 0;
    int ThumbHeight = 0;
    std::optional<bool> FitToPage;  // print: --fit or --tiles
    double PaperWidthMm = 210.0;
    double PaperHeightMm = 297.0;
    int Dpi = 300;
    std::string Printer;   // print: the CUPS queue
    std::string PaperName; // print: --page-size when it names a paper
    int Copies = 0;        // print: --copies
    std::vector<std::string> Sources;
};

// Takes a paper name matched with SameTextASCII, or W x H in whole millimetres with each side 20
// to 2000; "100x150" gives 100 by 150. widthMm and heightMm are left untouched on failure.
bool ParsePaperSize(std::string_view text, double& widthMm, double& heightMm) {
    const struct {
        std::string_view Name;
        double Width;
        double Height;
    } sizes[] = {{"A3", 297, 420}, {"A4", 210, 297}, {"A5", 148, 210}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}};
    for (const auto& size : sizes) {
        if (SameTextASCII(size.Name, text)) {
            widthMm = size.Width;
            heightMm = size.Height;
            return true;
        }
    }
    // The first x splits the text, so "10x20x30" fails: from_chars stops the height at the second
    // x, which is not the end. "x150" and "100x150mm" fail the same way, as each part must be
    // consumed exactly.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    int width = 0;
    int height = 0;
    const auto w = std::from_chars(text.data(), text.data() + x, width);
    const auto h = std::from_chars(text.data() + x + 1, text.data() + text.size(), height);
    if (w.ec != std::errc() || h.ec != std::errc() || w.ptr != text.data() + x || h.ptr != text.data() + text.size() ||
        width < 20 || height < 20 || width > 2000 || height > 2000) {
        return false;
    }
    widthMm = width;
    heightMm = height;
    return true;
}

// Whole-string decimal int: "12" gives 12, while "12a", "+5", " 5", the empty string or a value
// beyond int range give nullopt. A leading minus is accepted, so each caller checks its own range.
std::optional<int> ParseNumber(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Thumbnail size with each side 16 to 4096: "120x160" sets 120 and 160. Both outputs stay
// unchanged on failure, so ThumbWidth and ThumbHeight are always set together.
bool ParseSize(std::string_view text, int& width, int& height) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos) {
        return false;
    }
    const std::optional<int> w = ParseNumber(text.substr(0, x));
    const std::optional<int> h = ParseNumber(text.substr(x + 1));
    if (!w || !h || *w < 16 || *h < 16 || *w > 4096 || *h > 4096) {
        return false;
    }
    width = *w;
    height = *h;
    return true;
}

// Returns an exit code when the invocation ends here (help, version, usage error).
std::optional<int> ParseArguments(int argc, char** argv, TOptions& options, std::ostream& out, std::ostream& err) {
    // --help, -h and --version are recognised here only as the very first argument. After the
    // command, --help is handled in the option loop and --version is rejected as an unknown
    // option.
    int index = 1;
    if (index < argc && (std::string_view(argv[index]) == "--help" || std::string_view(argv[index]) == "-h")) {
        out << kUsage;
        return kExitAllLoaded;
    }
    if (index < argc && std::string_view(argv[index]) == "--version") {
        out << "paxid " << version::kFileVersion << "\n";
        return kExitAllLoaded;
    }
    if (index >= argc) {
        err << kUsage;
        return kExitUsage;
    }
    options.Command = argv[index++];
    if (options.Command != "pages" && options.Command != "tree" && options.Command != "cabinet" &&
        options.Command != "decrypt" && options.Command != "save" && options.Command != "print" &&
        options.Command != "state" && options.Command != "diag") {
        err << "paxid: unknown command \"" << options.Command << "\"\n" << kUsage;
        return kExitUsage;
    }
    // For cabinet and save, OUT is taken from the argument right after the command, before any
    // option is parsed, so it must come first.
    if (options.Command == "cabinet" || options.Command == "save") {
        if (index >= argc) {
            err << "paxid: " << options.Command << " wants " << (options.Command == "save" ? "OUT" : "OUT.paxidcab")
                << "\n" << kUsage;
            return kExitUsage;
        }
        options.Output = argv[index++];
    }
    // Options are read until "--", the first argument not starting with "--", or an error. An
    // option that needs a value but comes last has hasValue false, falls through every branch and
    // ends as an unknown option. --append, --printer and --copies given to the wrong command fall
    // through the same way.
    for (; index < argc; ++index) {
        const std::string_view argument = argv[index];
        const bool hasValue = index + 1 < argc;
        if (argument == "--") {
            ++index;
            break;
        }
        if (argument == "--json") {
            options.Json = true;
        } else if (argument == "--log") {
            options.Log = true;
        } else if (argument == "--quiet") {
            options.Quiet = true;
        } else if (argument == "--show-credentials") {
            options.ShowCredentials = true;
        } else if (argument == "--help") {
            out << kUsage;
            return kExitAllLoaded;
        } else if ((argument == "--from" || argument == "--to") && hasValue) {
            const std::optional<int> page = ParseNumber(argv[++index]);
            if (!page) {
                err << "paxid: " << argument << " wants a page number\n";
                return kExitUsage;
            }
            (argument == "--from" ? options.FromPage : options.ToPage) = *page;
        } else if (argument == "--append" && options.Command == "save") {
            options.Append = true;
        } else if (argument == "--pdf" && hasValue) {
            options.Output = argv[++index];
        } else if (argument == "--fit" || argument == "--tiles") {
            options.FitToPage = argument == "--fit";
        } else if (argument == "--page-size" && hasValue) {
            // PaperName keeps the raw text even when it is WxH, so PaperByName later receives text
            // such as "100x150".
            options.PaperName = argv[index + 1];
            if (!ParsePaperSize(argv[++index], options.PaperWidthMm, options.PaperHeightMm)) {
                err << "paxid: --page-size wants A3, A4, A5, Letter, Legal or WxH in millimetres\n";
                return kExitUsage;
            }
        } else if (argument == "--printer" && hasValue && options.Command == "print") {
            options.Printer = argv[++index];
        } else if (argument == "--copies" && hasValue && options.Command == "print") {
            const std::optional<int> copies = ParseNumber(argv[++index]);
            if (!copies || *copies < 1 || *copies > 999) {
                err << "paxid: --copies wants 1 to 999\n";
                return kExitUsage;
            }
            options.Copies = *copies;
        } else if (argument == "--dpi" && hasValue) {
            const std::optional<int> dpi = ParseNumber(argv[++index]);
            if (!dpi || *dpi < 72 || *dpi > 1200) {
                err << "paxid: --dpi wants 72 to 1200\n";
                return kExitUsage;
            }
            options.Dpi = *dpi;
        } else if (argument == "--cert-password" && hasValue) {
            options.CertPassword = argv[++index];
        } else if (argument == "--thumbs" && hasValue) {
            options.ThumbsFolder = argv[++index];
        } else if (argument == "--thumb-size" && hasValue) {
            if (!ParseSize(argv[++index], options.ThumbWidth, options.ThumbHeight)) {
                err << "paxid: --thumb-size wants WxH, each 16 to 4096\n";
                return kExitUsage;
            }
        } else if (argument.rfind("--", 0) == 0) {
            err << "paxid: unknown option \"" << argument << "\"\n" << kUsage;
            return kExitUsage;
        } else {
            break;  // the first source ends the options
        }
    }
    // Everything from the first source on is a source, including later arguments that start with
    // "--".
    options.Sources.assign(argv + index, argv + argc);
    // decrypt returns before the print and source checks and takes exactly two positional
    // arguments, PACKAGE then OUT.
    if (options.Command == "decrypt") {
        if (options.Sources.size() != 2) {
            err << "paxid: decrypt wants PACKAGE OUT\n" << kUsage;
            return kExitUsage;
        }
        options.Package = options.Sources[0];
        options.Output = options.Sources[1];
        return std::nullopt;
    }
    // diag needs no sources and ignores any given.
    if (options.Command == "diag") {
        return std::nullopt;
    }
    // Comparing the two empty() results catches both errors at once: neither --pdf nor --printer
    // given, or both given.
    if (options.Command == "print" && options.Output.empty() == options.Printer.empty()) {
        err << "paxid: print wants either --pdf OUT.pdf or --printer QUEUE\n" << kUsage;
        return kExitUsage;
    }
    // Copies can only be above 0 for print, since --copies is accepted for no other command.
    if (options.Command == "print" && options.Copies > 0 && options.Printer.empty()) {
        err << "paxid: --copies wants --printer\n" << kUsage;
        return kExitUsage;
    }
    if (options.Sources.empty()) {
        err << "paxid: no SOURCE given\n" << kUsage;
        return kExitUsage;
    }
    return std::nullopt;
}

// Draws a 30-cell bar on standard error, redrawn in place after a carriage return. Finish, also
// called by the destructor, erases it so later output starts on a clean line. A disabled bar draws
// nothing.
class TProgressBar {
public:
    explicit TProgressBar(bool enabled) : FEnabled(enabled) {}
    ~TProgressBar() { Finish(); }

    void Show(std::int64_t progress, std::int64_t maximum, int pages) {
        if (!FEnabled) {
            return;
        }
        constexpr int kWidth = 30;
        // With progress 512000 of 1024000, 512000*30/1024000 fills 15 of 30 cells and the KiB
        // figure is 512000/1024 = 500. The min caps progress beyond the maximum, and a maximum of
        // 0 draws an empty bar instead of dividing by zero.
        const int filled = maximum > 0 ? static_cast<int>(std::min<std::int64_t>(kWidth, progress * kWidth / maximum)) : 0;
        std::fprintf(stderr, "\r[%-*s] %d pages, %lld KiB", kWidth, std::string(filled, '#').c_str(), pages,
                     static_cast<long long>(progress / 1024));
        std::fflush(stderr);
        FShown = true;
    }

    void Finish() {
        if (FShown) {
            // Blanks 60 columns with spaces and returns the cursor to the start of the line.
            std::fprintf(stderr, "\r%60s\r", "");
            std::fflush(stderr);
            FShown = false;
        }
    }

private:
    bool FEnabled;
    bool FShown = false;
};

// An empty bitmap fails without calling leptonica. pixWrite returns 0 on success and writes PNG
// whatever the path's extension.
bool WriteThumbnail(const TBitmap& thumbnail, const std::string& path) {
    return !thumbnail.IsEmpty() && pixWrite(path.c_str(), thumbnail.Get(), IFF_PNG) == 0;
}

// A name or text as the tool prints it: UTF-8 (bytes that are not are read
// as Windows-1250) and, unless asked otherwise, without the user information
// of any URL in it; the output of scripts often ends up in their logs.
class TShownText {
public:
    explicit TShownText(bool showCredentials) : FShowCredentials(showCredentials) {}
    std::string operator()(std::string_view text) const {
        std::string shown = TextAsUTF8(text);
        if (!FShowCredentials) {
            RedactURLCredentials(shown);
        }
        return shown;
    }

private:
    bool FShowCredentials;
};

// One page as an ordered object, so the keys are printed in this order. Every string field goes
// through shown, which converts it to UTF-8 and redacts URL credentials. dpi and dpiY are the
// page's X and Y resolutions.
nlohmann::ordered_json PageJson(int index, const TPageListObj& page, const TShownText& shown) {
    return {{"index", index},
            {"urlName", shown(page.URLName)},
            {"fileName", shown(page.FileName)},
            {"localFileName", shown(page.LocalFileName())},
            {"pageNo", page.PageNo},
            {"dlType", DLTypeName(page.DLType)},
            {"contentType", shown(page.ContentType)},
            {"errorCode", page.ErrorCode},
            {"errorText", shown(page.ErrorText)},
            {"level", page.Level},
            {"width", page.Width},
            {"height", page.Height},
            {"dpi", page.XResolution},
            {"dpiY", page.YResolution}};
}

// JSON text that is always written: anything still not UTF-8 becomes U+FFFD.
std::string JsonText(const nlohmann::ordered_json& document) {
    // An indent of -1 writes compact JSON on one line. ensure_ascii is off, so UTF-8 text is kept
    // as bytes and not escaped.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}


// Starts from the default keys. When --cert-password is given, the prompt is replaced by one that
// returns that password whatever it is asked for. The password is captured by value, so the prompt
// does not depend on options staying alive.
TDataCryptKeys KeysFor(const TOptions& options) {
    TDataCryptKeys keys = DefaultDataCryptKeys();
    if (options.CertPassword) {
        keys.Prompt = [password = *options.CertPassword](const std::string&) { return std::optional(password); };
    }
    return keys;
}

// Lets signals reach a stop token and a main thread for the lifetime of the object.
class TSignalScope {
public:
    TSignalScope(TStopSignals* signals, TStopToken& token, TMainThread* mainThread) : FSignals(signals) {
        if (FSignals != nullptr) {
            FSignals->Attach(&token, mainThread);
        }
    }
    // Detaching on destruction keeps the watcher thread from reaching a token or main thread after
    // they go out of scope; Attach takes the lock, so this cannot interleave with a signal being
    // handled.
    ~TSignalScope() {
        if (FSignals != nullptr) {
            FSignals->Attach(nullptr, nullptr);
        }
    }
    TSignalScope(const TSignalScope&) = delete;
    TSignalScope& operator=(const TSignalScope&) = delete;

    // Reads the flag Watch sets on the first signal, so a signal that arrived before this scope
    // was made also counts.
    bool Requested() const { return FSignals != nullptr && FSignals->Requested(); }

private:
    TStopSignals* FSignals;
};

// Decrypts without the controller. A signal received earlier sets the token before the call,
// because the watcher only stops a token that was attached when the signal came.
int Decrypt(const TOptions& options, std::ostream& out, std::ostream& err, TStopSignals* signals) {
    std::string errorText;
    TStopToken stop;
    const TSignalScope scope(signals, stop, nullptr);
    if (scope.Requested()) {
        stop.RequestStop();
    }
    const std::int32_t code = DataCrypt_Decrypt(options.Package, options.Output, errorText, KeysFor(options), &stop);
    if (code == kDataCryptStopped) {
        return kExitStopped;
    }
    // Prints the code as signed decimal and as 8 hex digits: -1 shows as 0xFFFFFFFF. The 16-byte
    // buffer holds the 8 digits and the terminator.
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
    out << code << "\t0x" << hex << "\t" << errorText << "\n";
    // The decryption reports some damaged packages (cut short, lengths that
    // overflow) with code 0 although it wrote nothing; it removes OUT before
    // it starts, so OUT existing now is the file it wrote.
    if (code != 0 || !FileExists(options.Output)) {
        err << "paxid: " << options.Output << " not written: "
            << (errorText.empty() ? std::string("the package is damaged or cannot be read") : errorText) << "\n";
        return kExitNotDecrypted;
    }
    return kExitAllLoaded;
}

// Messages of the controller on standard error, remembered so the tool can
// tell how an operation ended.
class TCliMessages final : public TUserMessages {
public:
    TCliMessages(std::ostream& err, const TShownText& shown) : FConsole(err), FShownText(shown) {}
    void ShowMessage(const std::string& caption, const std::string& text, TMessageIcon icon) override {
        // Stores the raw text, before conversion and redaction, so Shown compares against exactly
        // what the controller passed.
        FShown.push_back(text);
        FConsole.ShowMessage(FShownText(caption), FShownText(text), icon);
    }
    void Beep(int frequencyHz, int durationMs) override { FConsole.Beep(frequencyHz, durationMs); }
    // Whole-text equality: "Not supported" matches only a message of exactly that text.
    bool Shown(const std::string& text) const { return std::find(FShown.begin(), FShown.end(), text) != FShown.end(); }
    // Called before an operation so that Shown then reports only what that operation displayed.
    void Clear() { FShown.clear(); }

private:
    TConsoleMessages FConsole;
    // Held by reference, so the TShownText must outlive this object; in RunPaxid it is declared
    // first.
    const TShownText& FShownText;
    std::vector<std::string> FShown;
};

// The tool's printer: a PDF file of the chosen paper at the chosen resolution.
// Its print dialog confirms the range of --from and --to.
class TCliPrinterAccess final : public TPrinterAccess {
public:
    explicit TCliPrinterAccess(const TOptions& options)
        : FOptions(options),
          FPrinter(options.Output, options.Dpi, options.Dpi, Dots(options.PaperWidthMm, options.Dpi),
                   Dots(options.PaperHeightMm, options.Dpi)) {}

    TPrinter* Printer() override { return &FPrinter; }
    bool HasPrinters() const override { return true; }
    std::string PrinterName() const override { return "PDF"; }
    // Landscape when the paper is wider than tall, as with --page-size 297x210.
    bool Landscape() const override { return FOptions.PaperWidthMm > FOptions.PaperHeightMm; }
    // This printer makes no copies itself: SetCopies is ignored and ChoosePrintRange always sets
    // one copy.
    bool MakesCopies() const override { return false; }
    void SetCopies(int) override {}
    // The tool's paper and range come from its command line, not the viewer's choices.
    bool RemembersSettings() const override { return false; }
    // --from 0 means page 1, --to 0 means the last page, and a --to beyond the count is clipped.
    // With 5 pages, --from 4 --to 9 gives 4 to 5; --from 7 gives 7 to 5 and returns false, so
    // nothing is printed.
    bool ChoosePrintRange(int pageCount, TPrintRange& range) override {
        range.FromPage = FOptions.FromPage > 0 ? FOptions.FromPage : 1;
        range.ToPage = FOptions.ToPage > 0 ? std::min(FOptions.ToPage, pageCount) : pageCount;
        range.Copies = 1;
        return range.FromPage <= range.ToPage;
    }
    bool Written() const { return FPrinter.Written(); }

private:
    // Millimetres to dots rounded to nearest: A4 at 300 dpi is 210/25.4*300 = 2480.3, giving 2480,
    // by 297/25.4*300 = 3507.9, giving 3508.
    static int Dots(double millimetres, int dpi) { return static_cast<int>(millimetres / 25.4 * dpi + 0.5); }

    // Refers to the TOptions of RunPaxid, which outlives this printer there.
    const TOptions& FOptions;
    TPdfPrinter FPrinter;
};

// Writes DIR/0001.png, DIR/0002.png, ... in document order, drawn by a pool
// of workers (one per core). A few pages more than there are workers are
// asked for at a time, so the pictures waiting for their turn to be written
// stay few however long the document is. A page that cannot be decoded
// carries the reason from now on, as the loader gives it, and its file shows
// the crossed box. False when a signal stopped the writing.
bool WriteThumbnails(TPageRoot& root, TMainThread& mainThread, TThumbSize size, const std::string& folder,
                     std::ostream& err, const TSignalScope& signalScope) {
    TThumbnailPool pool(mainThread);
    const int pages = root.ContentCount();
    // With 4 workers, up to 10 pages past the last written one may be asked for or waiting at
    // once.
    const int window = 2 * pool.WorkerCount() + 2;
    std::unordered_map<const TPageListObj*, int> asked;  // page -> index, while its answer is due
    std::map<int, std::shared_ptr<const TBitmap>> answered;  // index -> picture (nullptr: none drawn)
    // An answer for a page not in asked, such as a request made elsewhere, is dropped. Erasing the
    // entry marks the request as settled.
    pool.OnReady = [&](const TPageListObj& page, const std::shared_ptr<const TBitmap>& picture) {
        if (const auto found = asked.find(&page); found != asked.end()) {
            answered[found->second] = picture;
            asked.erase(found);
        }
    };
    // The error is written onto the page itself, so the missing-page check after this function
    // counts it. The page stays in asked, so a later OnReady still finds it and overwrites the
    // nullptr.
    pool.OnLoadError = [&](const TPageListObj& page, const std::string& reason) {
        if (const auto found = asked.find(&page); found != asked.end()) {
            TPageListObj& node = *root.ContentItem(found->second);
            node.ErrorCode = kPageDecodeError;
            node.ErrorText = reason.empty() ? std::string("the page cannot be decoded") : reason;
            answered.emplace(found->second, nullptr);  // replaced by the crossed box when it comes
        }
    };
    int next = 0;     // the next page to ask for
    int written = 0;  // the next page to write
    // Used as the predicate of WaitUntil. Each round writes every answered page that continues the
    // sequence, then asks for pages up to the window's end. The rounds repeat until one changes
    // nothing.
    const auto work = [&] {
        for (;;) {
            const int before = written;
            const int askedBefore = next;
            // answered is ordered by index, so its first entry is the lowest, and writing stops at
            // the first gap. With pages 0, 1 and 3 answered and written at 0, files 0001 and 0002
            // are written while 3 waits for 2.
            while (!answered.empty() && answered.begin()->first == written) {
                const std::shared_ptr<const TBitmap> picture = answered.begin()->second;
                answered.erase(answered.begin());
                char name[32];
                // written + 1 makes the names 1-based: index 0 gives /0001.png. %04d pads to four
                // digits and grows past 9999.
                std::snprintf(name, sizeof name, "/%04d.png", written + 1);
                // A null picture means nothing was drawn for the page; it is reported like a
                // failed write and the sequence moves on.
                if (picture == nullptr || !WriteThumbnail(*picture, folder + name)) {
                    err << "paxid: cannot write the thumbnail " << folder << name << "\n";
                }
                ++written;
            }
            // The newest request is drawn first: ask for the window's pages from its end.
            const int end = std::min(pages, written + window);
            for (int i = end - 1; i >= next; --i) {
                const TPageListObj& page = *root.ContentItem(i);
                if (page.Thumbnail != nullptr || page.DLType != dltImage) {
                    // Icons and boxes come with their pages; other pages have nothing to draw.
                    answered[i] = page.Thumbnail;
                } else {
                    asked.emplace(&page, i);
                    pool.Request(page, size);
                }
            }
            // next only moves forward, so each page is asked for at most once.
            next = std::max(next, end);
            // A round that wrote and asked nothing returns true when every page is written or a
            // signal came, and false otherwise, leaving the wait to go on. With 0 pages the first
            // round returns true.
            if (written == before && next == askedBefore) {
                return written == pages || signalScope.Requested();
            }
        }
    };
    mainThread.WaitUntil(work);
    // False only when a signal ended the wait before every page was written.
    return written == pages;
}

// Prints the controller's twelve UI flags, the current index, the page count and each control's
// enabled state, either as ordered JSON or as tab-separated lines. Only the JSON form includes
// pageNumberText.
void PrintState(TPaxidVW3& controller, bool json, std::ostream& out) {
    const TUIFlags& f = controller.Flags;
    const std::pair<const char*, bool> flags[] = {
        {"UIOpenEnabled", f.FUIOpenEnabled},         {"UISaveEnabled", f.FUISaveEnabled},
        {"UIPrintEnabled", f.FUIPrintEnabled},       {"UIEMailEnabled", f.FUIEMailEnabled},
        {"UIClipboardEnabled", f.FUIClipboardEnabled}, {"UINavigationEnabled", f.FUINavigationEnabled},
        {"UIViewEnabled", f.FUIViewEnabled},         {"UIImgProcEnabled", f.FUIImgProcEnabled},
        {"UIOCREnabled", f.FUIOCREnabled},           {"ReadOnly", f.FReadOnly},
        {"DisableClear", f.FDisableClear},           {"TwainAvailable", f.FTwainAvailable},
    };
    const TControlStates states = controller.ControlStates();
    TPageRoot& root = controller.PageRoot();
    if (json) {
        nlohmann::ordered_json document;
        for (const auto& [name, value] : flags) {
            document["flags"][name] = value;
        }
        document["currentIndex"] = root.CurrentContentIndex();
        document["pageCount"] = root.ContentCount();
        document["pageNumberText"] = states.PageNumberText;
        // Set to an empty object first, so "controls" appears as {} and not null when there are no
        // controls.
        document["controls"] = nlohmann::ordered_json::object();
        for (const TControlState& state : states.Controls) {
            document["controls"][state.Name] = state.Enabled;
        }
        out << JsonText(document) << "\n";
        return;
    }
    for (const auto& [name, value] : flags) {
        out << name << '\t' << (value ? "true" : "false") << '\n';
    }
    out << "currentIndex\t" << root.CurrentContentIndex() << "\npageCount\t" << root.ContentCount() << '\n';
    for (const TControlState& state : states.Controls) {
        out << state.Name << '\t' << (state.Enabled ? "enabled" : "disabled") << '\n';
    }
}

}  // namespace

// Blocks SIGINT and SIGTERM in the calling thread and saves the old mask, so the signals stay
// pending for the watcher; the watcher thread, started afterwards, inherits the block. Either
// descriptor may come back as -1, and Watch then falls back to timed checks.
TStopSignals::TStopSignals() {
    sigemptyset(&FSignals);
    sigaddset(&FSignals, SIGINT);
    sigaddset(&FSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &FSignals, &FPrevious);
    FSignalFd = ::signalfd(-1, &FSignals, SFD_CLOEXEC);
    FQuitFd = ::eventfd(0, EFD_CLOEXEC);
    // Started last, once both descriptors it polls exist.
    FWatcher = std::thread([this] { Watch(); });
}

// Wakes the watcher through the eventfd and joins it before closing the descriptors it polls, then
// restores the signal mask saved by the constructor.
TStopSignals::~TStopSignals() {
    FQuit = true;
    if (FQuitFd >= 0) {
        // An eventfd write must be exactly 8 bytes; it makes the descriptor readable so the
        // blocked poll returns.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(FQuitFd, &one, sizeof one);
    }
    FWatcher.join();
    for (const int fd : {FSignalFd, FQuitFd}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    pthread_sigmask(SIG_SETMASK, &FPrevious, nullptr);
}

// Taking the lock means Watch always sees the token and its main thread set together.
void TStopSignals::Attach(TStopToken* token, TMainThread* mainThread) {
    const std::lock_guard<std::mutex> lock(FLock);
    FToken = token;
    FMainThread = mainThread;
}

void TStopSignals::Watch() {
    // The watcher sleeps until a signal comes or the tool ends, so that the
    // end waits for nothing. Without the descriptors it looks again every
    // 20 ms instead.
    const bool woken = FSignalFd >= 0 && FQuitFd >= 0;
    const timespec noWait{0, 0};
    const timespec pause{0, 20 * 1000 * 1000};
    pollfd ready[2] = {{FSignalFd, POLLIN, 0}, {FQuitFd, POLLIN, 0}};
    // The quit eventfd is never read, so once written it stays readable. FQuit then ends the loop
    // at the next check.
    while (!FQuit) {
        if (woken && ::poll(ready, 2, -1) < 0) {
            continue;  // EINTR
        }
        // Takes the pending signal (the descriptor only tells that there is one).
        if (sigtimedwait(&FSignals, nullptr, woken ? &noWait : &pause) < 0) {
            continue;  // EAGAIN: the end of the tool, or no signal yet; EINTR
        }
        // exchange returns the previous value. The first signal sets the flag and stops the
        // attached token; a second one ends the process at once with the stopped status, skipping
        // destructors and cleanup.
        if (FRequested.exchange(true)) {
            std::_Exit(kExitStopped);  // the second signal: no more waiting
        }
        const std::lock_guard<std::mutex> lock(FLock);
        if (FToken != nullptr) {
            FToken->RequestStop();
        }
        if (FMainThread != nullptr) {
            // Wakes the main thread so that its WaitUntil predicate runs again and sees Requested.
            FMainThread->Wake();
        }
    }
}

// The image and scan/mail runners are tried first and return an exit code when they handled the
// arguments; only otherwise are the arguments parsed here.
int RunPaxid(int argc, char** argv, std::ostream& out, std::ostream& err, TStopSignals* signals) {
    if (const std::optional<int> exitCode = RunImageCommand(argc, argv, out, err)) {
        return *exitCode;
    }
    if (const std::optional<int> exitCode = RunScanMailCommand(argc, argv, out, err)) {
        return *exitCode;
    }
    TOptions options;
    if (const std::optional<int> exitCode = ParseArguments(argc, argv, options, out, err)) {
        return *exitCode;
    }
    // A line of 81 asterisks goes into the log before any command runs.
    WriteLog(nullptr, std::string(81, '*'));
    if (options.Command == "decrypt") {
        return Decrypt(options, out, err, signals);
    }
    const TShownText shown(options.ShowCredentials);
    TQueueMainThread mainThread;
    TCliMessages messages(err, shown);
    TManualTimer timer;
    TPaxidVW3 controller(mainThread, messages, timer, TSettingsStore::User());
    // Only the program name is passed, so the controller receives no sources from the command
    // line; they are added below.
    std::vector<std::string> commandLine{argc > 0 ? argv[0] : "paxid"};
    controller.Initialize(commandLine);
    controller.LoadSettings();
    // No command needs a picture while the document loads: pages come from
    // the files' headers, and a page is decoded when a command uses it. A
    // file of one page is decoded all the same, so that a broken image file
    // makes the exit status say so without --thumbs.
    controller.PageRoot().Downloader().DrawPageThumbnails = false;
    controller.PageRoot().Downloader().CheckSinglePages = true;
    controller.LangMenuSet();
    // Both printers are built, but only one is handed to the controller: the CUPS queue when
    // --printer is given, otherwise the PDF printer writing to Output.
    TCliPrinterAccess printer(options);
    // PaperByName receives the --page-size text or "A4". When it finds no paper, for example for a
    // WxH size, the queue gets the fixed code 9.
    const TPaperSize* paper = PaperByName(options.PaperName.empty() ? "A4" : options.PaperName);
    std::optional<TCliCupsPrinterAccess> queue;
    if (!options.Printer.empty()) {
        queue.emplace(options.Printer, paper != nullptr ? paper->Code : 9, options.FromPage, options.ToPage,
                      options.Copies);
        controller.SetPrinterAccess(&*queue);
    } else {
        controller.SetPrinterAccess(&printer);
    }
    // diag writes its package from the document as it stands right after initialization, before
    // any source is added.
    if (options.Command == "diag") {
        const std::string package = CreateDebugPackage(&controller.PageRoot());
        if (package.empty()) {
            err << "paxid: cannot write the diagnostics package\n";
            return kExitFailure;
        }
        out << package << "\n";
        return kExitAllLoaded;
    }
    TPageRoot& root = controller.PageRoot();
    // The keys are set before sources are added, so the loader has them from its first step.
    root.DataCryptKeys = KeysFor(options);
    // ThumbHeight is set only with ThumbWidth, since ParseSize always sets both together.
    if (options.ThumbWidth > 0) {
        root.SetThumbWidth(options.ThumbWidth);
        root.SetThumbHeight(options.ThumbHeight);
    }

    std::vector<std::string> commands;
    // Commands the controller receives while loading are kept for the JSON output of pages.
    controller.OnCommandReceived = [&commands](const std::string& command) { commands.push_back(command); };
    // The bar is drawn only when not quiet and standard error is a terminal, so redirected output
    // gets no carriage-return lines.
    TProgressBar bar(!options.Quiet && ::isatty(STDERR_FILENO) == 1);
    // The controller's own progress handling runs first, then the bar is redrawn with the current
    // page count.
    root.OnProgress = [&](const TProgressInfo& progress) {
        controller.OnProgress(progress);
        bar.Show(progress.Progress, progress.ProgressMax, root.ContentCount());
    };
    for (const std::string& source : options.Sources) {
        std::error_code error;
        // Command strings are never treated as folders. A failed directory check sets error
        // instead of throwing, and the source is then added as an entry.
        if (!IsCommandSource(source) && std::filesystem::is_directory(source, error)) {
            controller.AddFolder(source);
        } else {
            controller.AddEntry(source);
        }
    }
    // As the controller's LoadAndWait, and a signal ends the wait: its stop
    // token has already reached the loader's steps, which end promptly.
    const TSignalScope signalScope(signals, root.StopToken(), &mainThread);
    root.StartAllLevelsExpandThread();
    if (signalScope.Requested()) {
        root.StopToken().RequestStop();  // a signal that came before the loader started
    }
    // Ends when the loader finishes or a signal arrives; the watcher's Wake makes the main thread
    // check this predicate again.
    mainThread.WaitUntil([&root, &signalScope] {
        return root.LoaderFinished() || signalScope.Requested();
    });
    // The bar is erased before any other output is written.
    bar.Finish();
    if (signalScope.Requested()) {
        // Stopped as the viewer stops: the loader ends, the document and its temporary files go.
        root.Clear();
        err << "paxid: stopped\n";
        return kExitStopped;
    }
    root.StopAllLevelsExpandThread();

    const int pages = root.ContentCount();
    if (!options.ThumbsFolder.empty()) {
        std::error_code error;
        // A failure to create the folder is ignored here; it then shows as one write error per
        // thumbnail.
        std::filesystem::create_directories(options.ThumbsFolder, error);
        // The size comes from the root, which holds --thumb-size when given and the settings
        // otherwise.
        const TThumbSize size{root.ThumbWidth(), root.ThumbHeight()};
        if (!WriteThumbnails(root, mainThread, size, options.ThumbsFolder, err, signalScope)) {
            root.Clear();
            err << "paxid: stopped\n";
            return kExitStopped;
        }
    }
    bool missing = false;
    for (int i = 0; i < pages; ++i) {
        // A page that could not be decoded counts as missing.
        const TPageListObj& page = *root.ContentItem(i);
        // Any dltMissing page, or any image page with a nonzero ErrorCode, marks the document as
        // missing pages; this includes decode errors recorded by WriteThumbnails.
        missing = missing || page.DLType == dltMissing || (page.DLType == dltImage && page.ErrorCode != 0);
    }
    if (root.OutOfMemory()) {
        // The pages after the cut were never added: the document is incomplete.
        err << "paxid: memory ran out; the document was cut short after " << pages << " pages\n";
        missing = true;
    }
    // The load result is decided before output. A failed cabinet, save or print replaces it with
    // kExitFailure, and a late signal with kExitStopped.
    const int loadedExit = missing ? kExitPageMissing : kExitAllLoaded;
    if (options.Command == "cabinet") {
        try {
            // Writes the cabinet with the --from and --to range; any exception thrown while
            // writing becomes a failure exit with its message.
            ZipList(options.Output, CabinetPagesOf(root), options.FromPage, options.ToPage, &ExtractImagePage);
        } catch (const std::exception& error) {
            err << "paxid: cannot write " << options.Output << ": " << error.what() << "\n";
            return kExitFailure;
        }
    } else if (options.Command == "save") {
        // Cleared so that Shown below only sees messages shown during this save.
        messages.Clear();
        const TSaveOutcome saved =
            controller.SaveFileEx(options.Output, options.FromPage, options.ToPage, options.Append);
        if (!saved.Written) {
            // "Not supported" is on standard error already, as the viewer shows it.
            if (!messages.Shown("Not supported")) {
                err << "paxid: " << options.Output << " not written: "
                    << (saved.Reason.empty() ? std::string("no page could be saved") : saved.Reason) << "\n";
            }
            return kExitFailure;
        }
    } else if (options.Command == "print") {
        // Overrides the controller's fit setting only when --fit or --tiles was given.
        if (options.FitToPage) {
            controller.FPrintFitToPage = *options.FitToPage;
        }
        // A range or more than one copy goes through PrintInRange, so the printer access's range
        // choice applies; otherwise the whole document is printed.
        if (options.FromPage > 0 || options.ToPage > 0 || options.Copies > 1) {
            controller.PrintInRange();
        } else {
            controller.Print();
        }
        if (queue) {
            std::string reason;
            // A queue job counts as failed when the queue reports a failure or gave no positive
            // job id. When the queue has no printers at all, that reason replaces any other.
            if (queue->LastJobFailed(reason) || queue->LastJobId() <= 0) {
                if (!queue->HasPrinters()) {
                    reason = "the print server cannot be reached or has no queue";
                }
                // The viewer's print error, with its CRLF ending, is shown only if printing has
                // not shown it already.
                const std::string errPrint = controller.Lang.Translate("ErrPrint") + "\r\n";
                if (!messages.Shown(errPrint)) {
                    messages.ShowMessage("Paxid Viewer", errPrint, TMessageIcon::Warning);
                }
                err << "paxid: nothing printed on " << options.Printer << ": "
                    << (reason.empty() ? std::string("no page to print") : reason) << "\n";
                return kExitFailure;
            }
            // On success the job id alone goes to standard output.
            out << queue->LastJobId() << "\n";
        } else if (!printer.Written()) {
            err << "paxid: nothing printed to " << options.Output << "\n";
            return kExitFailure;
        }
    } else if (options.Command == "state") {
        // --quiet only stops the state output; the sources were still loaded and count toward the
        // exit status.
        if (!options.Quiet) {
            PrintState(controller, options.Json, out);
        }
    } else if (!options.Quiet) {
        if (options.Command == "tree") {
            // The diagnostic dump of the page tree, with each line converted and redacted.
            for (const std::string& line : DebugList(root, "TPaxidVW3")) {
                out << shown(line) << "\n";
            }
        } else if (options.Json) {
            nlohmann::ordered_json document;
            document["pages"] = nlohmann::ordered_json::array();
            for (int i = 0; i < pages; ++i) {
                TPageListObj* page = root.ContentItem(i);
                nlohmann::ordered_json json = PageJson(i, *page, shown);
                // The caption is added here because it comes from the controller and not from the
                // page.
                json["caption"] = shown(controller.ThumbCaption(page));
                document["pages"].push_back(std::move(json));
            }
            document["nodeCount"] = root.NodeCount();
            document["completedCount"] = root.CompletedCount();
            document["currentIndex"] = root.CurrentContentIndex();
            document["commands"] = nlohmann::ordered_json::array();
            for (const std::string& command : commands) {
                document["commands"].push_back(shown(command));
            }
            out << JsonText(document) << "\n";
        } else {
            for (int i = 0; i < pages; ++i) {
                const TPageListObj& page = *root.ContentItem(i);
                out << (i + 1) << '\t' << DLTypeName(page.DLType) << '\t' << page.PageNo << '\t'
                    << shown(page.ContentType) << '\t' << shown(page.LocalFileName()) << '\n';
            }
        }
    }
    // Flushed before the log lines go to standard error, so the standard output is complete first.
    out.flush();
    if (options.Log) {
        for (const std::string& line : LogLines()) {
            err << shown(line) << "\n";
        }
    }
    // A signal that arrived after loading is acted on only here, once the command's output has
    // been written.
    if (signalScope.Requested()) {
        root.Clear();  // a signal after loading: the work in hand is done, the document still goes
        err << "paxid: stopped\n";
        return kExitStopped;
    }
    return loadedExit;
}

}  // namespace paxid
