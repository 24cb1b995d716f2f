/*
 * Turns the settings store into a TViewerSettings with every value checked, and turns the exit and
 * printer choices back into section/name/value entries to write. Reading goes through TReader,
 * which wraps the const store. Each number must parse as a whole integer within its bounds or it
 * reads as the default, and missing text reads as empty. Writing first builds a value list
 * (ExitSettingValues, PrinterSettingValues) and then hands it to the store. Exit values go in one
 * batch, with entries the store cannot hold dropped and logged. Printer values go one write at a
 * time.
 */
#include "app/pSettings.h"

#include "foundation/pConversions.h"
#include "foundation/pLog.h"

#include <charconv>

namespace paxid {

namespace {

// Accepts only text that is entirely a base-10 integer: "42" gives 42, while "", " 42", "+42",
// "4x" or a value past the int64 range give nullopt.
std::optional<std::int64_t> ParseInteger(const std::string& text) {
    std::int64_t value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

// Holds only a reference, so the store must outlive the reader; every read goes through
// ReadString.
class TReader {
public:
    explicit TReader(const TSettingsStore& store) : FStore(store) {}

    std::string Text(const char* section, const char* name, const std::string& fallback = {}) const {
        return FStore.ReadString(section, name).value_or(fallback);
    }
    // Bounds are inclusive, and a missing value, a non-number or one outside low..high all give
    // fallback, e.g. "MaxXslDepth" stored as 5 with low 10 reads as the default. The fallback
    // itself is returned unchecked, so it may lie outside the bounds.
    std::int64_t Number(const char* section, const char* name, std::int64_t fallback, std::int64_t low,
                        std::int64_t high) const {
        const std::optional<std::string> text = FStore.ReadString(section, name);
        const std::optional<std::int64_t> value = text ? ParseInteger(*text) : std::nullopt;
        if (!value || *value < low || *value > high) {
            return fallback;
        }
        return *value;
    }
    // The narrowing cast keeps the value, because the result is either the int fallback or lies
    // within int bounds.
    int Int(const char* section, const char* name, int fallback, int low, int high) const {
        return static_cast<int>(Number(section, name, fallback, low, high));
    }
    // Compares the whole text ignoring ASCII case; a missing value reads as empty text, so it
    // matches none of the words the callers pass.
    bool Is(const char* section, const char* name, const char* word) const {
        const std::string text = Text(section, name);
        return SameTextASCII(text, word);
    }

private:
    const TSettingsStore& FStore;
};

// Window position may be negative down to -kMaxPixels; sizes run from 1 up to it.
constexpr int kMaxPixels = 100000;
constexpr int kMinStoredZoom = 5;
constexpr int kMaxStoredZoom = 100;

}  // namespace

// Only a stored -1 outside an embedded view becomes 3: (-1, false) gives 3, (-1, true) gives -1,
// and any other level comes back as stored.
int TViewerSettings::CaptionLevel(bool embedded) const {
    return ThumbShowTextLevel == -1 && !embedded ? 3 : ThumbShowTextLevel;
}

TViewerSettings ReadViewerSettings(const TSettingsStore& store) {
    const TReader read(store);
    // The fallbacks come from a default-constructed TViewerSettings, so the header's initialisers
    // are the one place defaults are set.
    const TViewerSettings defaults;
    TViewerSettings s;
    s.JpegQuality = read.Int("Settings", "jpgQ", defaults.JpegQuality, 2, 255);
    s.ProxyUser = read.Text("Settings", "ProxyUser");
    s.ProxyPassword = read.Text("Settings", "ProxyPassword");
    s.ThumbWidth = read.Int("Settings", "ThumbWidth", defaults.ThumbWidth, 16, 4096);
    s.ThumbHeight = read.Int("Settings", "ThumbHeight", defaults.ThumbHeight, 16, 4096);
    s.ThumbShowTextLevel = read.Int("Settings", "ThumbShowTextLevel", defaults.ThumbShowTextLevel, -1000, 1000);
    // Inverted test: only "False" turns fitting off, so a missing or unknown value keeps it on,
    // whereas CenterImage below is on only for "True".
    s.PrintFitToPage = !read.Is("Settings", "PrintFitToPage", "False");
    s.CurrentPrinter = std::string(TrimText(read.Text("Settings", "CurrentPrinter")));
    s.PrinterLandscape = read.Is("Settings", "PrinterOrientation", "Landscape");
    // Fallback 0 lies below the lower bound 1, so a missing, zero or bad value reads as 0 rather
    // than as any real paper size.
    s.PrinterPaperSize = read.Int("Settings", "PrinterPaperSize", 0, 1, 100000);
    s.DownloadStallTimeout = read.Int("Settings", "DownloadStallTimeout", defaults.DownloadStallTimeout, 1, 3600);
    // Upper bound is 2^50 bytes; the fallback is the header's 4 GiB.
    s.MaxDownloadSize =
        read.Number("Settings", "MaxDownloadSize", defaults.MaxDownloadSize, 1, std::int64_t{1} << 50);
    const TDocumentLimits& bounds = defaults.DocumentLimits;
    TDocumentLimits& limits = s.DocumentLimits;
    limits.MaxNodes = read.Int("Settings", "MaxNodes", bounds.MaxNodes, 1, 100000000);
    limits.MaxSourceRepeats = read.Int("Settings", "MaxSourceRepeats", bounds.MaxSourceRepeats, 1, 1000);
    limits.MaxXslDepth = read.Int("Settings", "MaxXslDepth", bounds.MaxXslDepth, 10, 100000);
    limits.MaxXslVariables = read.Int("Settings", "MaxXslVariables", bounds.MaxXslVariables, 10, 10000000);
    limits.MaxXslSeconds = read.Int("Settings", "MaxXslSeconds", bounds.MaxXslSeconds, 1, 86400);
    limits.MaxXslMemoryBytes =
        read.Number("Settings", "MaxXslMemory", bounds.MaxXslMemoryBytes, std::int64_t{1} << 20, std::int64_t{1} << 40);
    limits.MaxListLineBytes = read.Number("Settings", "MaxListLine", bounds.MaxListLineBytes, 256, std::int64_t{1} << 28);
    limits.MaxPagesPerFile = read.Int("Settings", "MaxPagesPerFile", bounds.MaxPagesPerFile, 1, 10000000);
    limits.FeedMemoryBytes =
        read.Number("Settings", "ImageFeedMemory", bounds.FeedMemoryBytes, std::int64_t{1} << 20, std::int64_t{1} << 40);
    s.LastFileOpen = read.Text("Pos", "LastFileOpen");
    s.WndLeft = read.Int("Pos", "WndLeft", defaults.WndLeft, -kMaxPixels, kMaxPixels);
    s.WndTop = read.Int("Pos", "WndTop", defaults.WndTop, -kMaxPixels, kMaxPixels);
    s.WndWidth = read.Int("Pos", "WndWidth", defaults.WndWidth, 1, kMaxPixels);
    s.WndHeight = read.Int("Pos", "WndHeight", defaults.WndHeight, 1, kMaxPixels);
    // Same key name as the thumbnail width read from [Settings] above, but a different section and
    // meaning.
    s.ThumbPanelWidth = read.Int("Pos", "ThumbWidth", defaults.ThumbPanelWidth, 30, kMaxPixels);
    s.CenterImage = read.Is("Pos", "CenterImage", "True");
    // States: 0 free factor, 1 fit width, 2 fit whole, 3 actual size; anything else is a free factor.
    s.ImageZoomState = read.Int("Pos", "ImageZoomState", defaults.ImageZoomState, 0, 3);
    // A stored factor outside 5..100 percent starts the next run at 100 percent.
    s.ImageZoom = read.Int("Pos", "ImageZoom", defaults.ImageZoom, kMinStoredZoom, kMaxStoredZoom);
    s.Language = read.Text("Language", "Language");
    return s;
}

// LastFileOpen always comes first; bounds and panel width appear only when set. The booleans are
// written as "True"/"False", which Is reads back: PrintFitToPage false gives "False", read as off.
std::vector<TSettingValue> ExitSettingValues(const TExitSettings& settings) {
    std::vector<TSettingValue> values{{"Pos", "LastFileOpen", settings.LastFileOpen}};
    if (settings.WindowBounds) {
        const TWindowBounds& bounds = *settings.WindowBounds;
        values.push_back({"Pos", "WndLeft", std::to_string(bounds.Left)});
        values.push_back({"Pos", "WndTop", std::to_string(bounds.Top)});
        values.push_back({"Pos", "WndWidth", std::to_string(bounds.Width)});
        values.push_back({"Pos", "WndHeight", std::to_string(bounds.Height)});
    }
    if (settings.ThumbPanelWidth) {
        values.push_back({"Pos", "ThumbWidth", std::to_string(*settings.ThumbPanelWidth)});
    }
    values.push_back({"Language", "Language", settings.LanguageFile});
    values.push_back({"Pos", "CenterImage", BoolSettingText(settings.CenterImage)});
    values.push_back({"Settings", "PrintFitToPage", BoolSettingText(settings.PrintFitToPage)});
    return values;
}

void WriteExitSettings(TSettingsStore& store, const TExitSettings& settings) {
    // A value the store cannot hold (a file name with a line break) stays out
    // alone; the others are written all the same.
    std::vector<TSettingValue> values;
    for (TSettingValue& value : ExitSettingValues(settings)) {
        if (TSettingsStore::CanStore(value)) {
            values.push_back(std::move(value));
        } else {
            WriteLog("TPaxidVW3", "DestroyMainForm setting not written (cannot be stored): " + value.Section + "/" +
                                      value.Name);
        }
    }
    // A failing batch is only logged with the store path; nothing is retried and the caller sees
    // no error.
    if (!store.WriteValues(values)) {
        WriteLog("TPaxidVW3", "DestroyMainForm settings not written: " + store.Path());
    }
}

// The paper size is listed only when present, so a write from the print dialog leaves a stored
// size as it was.
std::vector<TSettingValue> PrinterSettingValues(const TPrinterSettings& settings) {
    std::vector<TSettingValue> values{{"Settings", "CurrentPrinter", settings.CurrentPrinter},
                                      {"Settings", "PrinterOrientation", settings.Landscape ? "Landscape" : "Portrait"}};
    if (settings.PaperSize) {
        values.push_back({"Settings", "PrinterPaperSize", std::to_string(*settings.PaperSize)});
    }
    return values;
}

void WritePrinterSettings(TSettingsStore& store, const TPrinterSettings& settings) {
    // Each value in its own write, so one that fails does not keep the others out.
    for (const TSettingValue& value : PrinterSettingValues(settings)) {
        if (!store.WriteString(value.Section, value.Name, value.Value)) {
            WriteLog("TPaxidVW3", "printer setting not written: " + value.Name);
        }
    }
}

}  // namespace paxid
