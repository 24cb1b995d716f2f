/*
 * Keeps OCR zones as rectangle annotations named kZoneName in the given annotation container, so
 * zones are counted and indexed by filtering its objects on that name, and index i is the i-th
 * zone among all of them. OCR builds a fresh engine for each call and feeds it a copy of the page:
 * for automatic segmentation, a copy trimmed to the region; otherwise the whole page with one
 * explicit segment. ZonesCreateOCRSeg turns the text segments the engine finds into new zones,
 * shifted back to page coordinates. OCRToClipboardText chooses among all zones, the selection, or
 * the whole page.
 */
#include "document/pZones.h"

#include "foundation/pConversions.h"
#include "foundation/pLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/ocr/OcrEngine.h"
#include "platform/settings/SettingsStore.h"

#include <algorithm>
#include <cmath>

namespace paxid {

namespace {

constexpr std::string_view kSender = "TZones";
// The identifier of the one segment an explicit rectangle defines.
constexpr int kExplicitSegmentId = 2011;

// The engine's text without the blanks and line ends around it.
std::string Trimmed(const std::string& text) { return std::string(TrimText(text, kBlanksAndControls)); }

// Each "\n" becomes "\r\n", so "a\nb" gives "a\r\nb"; the reserve allows for one line end in every
// 16 characters.
std::string WithCrLf(const std::string& text) {
    std::string result;
    result.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            result += '\r';
        }
        result += c;
    }
    return result;
}

// Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
int Rounded(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

// The low byte becomes the first component, the next byte the second, the third byte the third,
// and the top byte is ignored; 0x00336699 gives {0x99, 0x66, 0x33}.
TColor ColorFromZoneColor(TZoneColor color) {
    return TColor{static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
                  static_cast<std::uint8_t>((color >> 16) & 0xFF)};
}

// "eng" when the setting is absent or reading it throws.
std::string OcrLanguagesSetting() {
    try {
        return TSettingsStore::User().ReadString("Settings", "OcrLanguages").value_or("eng");
    } catch (const std::exception& error) {
        // Fallback: English.
        WriteLog(kSender, std::string("OcrLanguagesSetting: ") + error.what());
        return "eng";
    }
}

TZones::TZones(const TBitmap& page, TAnnContainer& annotations, std::string ocrLanguages)
    : FPage(page), FAnnotations(annotations), FOcrLanguages(std::move(ocrLanguages)) {}

// Returns the container's handle for the new zone. A color of 0 selects the default fill; corners
// (50,40) and (10,80) give the rectangle 10,40 to 50,80.
std::intptr_t TZones::ZoneCreate(int x1, int y1, int x2, int y2, TZoneColor color) {
    TAnnObject zone;
    zone.Type = kAnnObjectRectangle;
    zone.Visible = true;
    zone.AutoDefaults = false;
    // Two opposite corners, as a drag of the mouse gives them in any
    // direction; the layer keeps left/top and right/bottom.
    zone.Rect = TAnnRect{static_cast<double>(std::min(x1, x2)), static_cast<double>(std::min(y1, y2)),
                         static_cast<double>(std::max(x1, x2)), static_cast<double>(std::max(y1, y2))};
    zone.BorderColor = kZoneBorderColor;
    zone.FillColor = color == 0 ? kZoneDefaultFillColor : ColorFromZoneColor(color);
    zone.FillMode = kAnnFillTranslucent;
    zone.Name = kZoneName;
    zone.NameVisible = false;
    return FAnnotations.Insert(std::move(zone));
}

void TZones::ZoneDestroy(std::intptr_t handle) { FAnnotations.Destroy(handle); }

// Only objects named kZoneName count; other annotations in the container are ignored.
int TZones::ZoneCount() const {
    int count = 0;
    for (const TAnnObject& object : FAnnotations.Objects()) {
        count += object.Name == kZoneName ? 1 : 0;
    }
    return count;
}

// The counter advances only for zones, because && skips current++ for other objects; an index at
// or past the zone count gives null.
const TAnnObject* TZones::ZoneAt(int index) const {
    if (index < 0) {
        return nullptr;
    }
    int current = 0;
    for (const TAnnObject& object : FAnnotations.Objects()) {
        if (object.Name == kZoneName && current++ == index) {
            return &object;
        }
    }
    return nullptr;
}

// An index that names no zone gives a default-constructed TZoneRect.
TZoneRect TZones::ZoneRect(int index) const {
    const TAnnObject* zone = ZoneAt(index);
    if (!zone) {
        return {};
    }
    return TZoneRect{Rounded(zone->Rect.Left), Rounded(zone->Rect.Top), Rounded(zone->Rect.Right),
                     Rounded(zone->Rect.Bottom)};
}

// Recognizes the zone as one explicit segment, never through automatic segmentation.
std::string TZones::ZoneOCR(int index) {
    if (!ZoneAt(index)) {
        return {};
    }
    const TZoneRect rect = ZoneRect(index);
    return OCR(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, false);
}

// Calls Clear on the whole container rather than removing only the objects named as zones.
void TZones::ZonesClear() { FAnnotations.Clear(); }

// Any failed step leaves ready false and the text empty; an exception also gives empty text.
// Recognized text blocks are joined with "\n" and then converted to CR LF.
std::string TZones::OCR(int left, int top, int width, int height, bool autoSeg) {
    WriteLog(kSender, "OCR BEGIN");
    std::string text;
    try {
        TOcrEngine engine;
        if (engine.StartUp(FOcrLanguages)) {
            // Trimming works on this copy, so the page itself is unchanged.
            TBitmap copy = FPage;
            bool ready = !copy.IsEmpty();
            if (ready && autoSeg) {
                ready = TrimBitmap(copy, left, top, width, height);
            }
            ready = ready && engine.AddPage(copy);
            if (ready) {
                ready = autoSeg ? engine.ProcessPage()
                                : engine.SetSegment(kExplicitSegmentId, {left, top, left + width, top + height});
            }
            for (std::size_t i = 0; ready && i < engine.Segments().size(); ++i) {
                if (engine.Segments()[i].Type != kOcrSegmentText) {
                    continue;
                }
                // Blocks end on a line break, so the last word of one never
                // runs into the first word of the next.
                if (const std::string block = Trimmed(engine.RecognizeSegment(i)); !block.empty()) {
                    text += (text.empty() ? "" : "\n") + block;
                }
            }
        }
        // Reached even when StartUp returned false.
        engine.ShutDown();
        text = WithCrLf(text);
    } catch (const std::exception& error) {
        // Fallback: empty text.
        WriteLog(kSender, std::string("OCR: ") + error.what());
        text.clear();
    }
    WriteLog(kSender, "OCR END");
    return text;
}

// Segment rectangles are relative to the trimmed copy, so the region origin is added back: with
// left 100 and a segment Left of 5, the zone starts at x 105. The && chain stops at the first
// failing step, and nothing is created.
void TZones::ZonesCreateOCRSeg(int left, int top, int width, int height, TZoneColor color) {
    WriteLog(kSender, "ZonesCreateOCRSeg BEGIN");
    try {
        TOcrEngine engine;
        TBitmap copy = FPage;
        if (engine.StartUp(FOcrLanguages) && TrimBitmap(copy, left, top, width, height) && engine.AddPage(copy) &&
            engine.SegmentPage()) {
            for (const TOcrSegment& segment : engine.Segments()) {
                if (segment.Type == kOcrSegmentText) {
                    ZoneCreate(left + segment.Rect.Left, top + segment.Rect.Top, left + segment.Rect.Right,
                               top + segment.Rect.Bottom, color);
                }
            }
        }
        engine.ShutDown();
    } catch (const std::exception& error) {
        // Fallback: the zones made so far stay.
        WriteLog(kSender, std::string("ZonesCreateOCRSeg: ") + error.what());
    }
    WriteLog(kSender, "ZonesCreateOCRSeg END");
}

// The whole page is the region.
void TZones::ZonesCreateOCRSegAll(TZoneColor color) { ZonesCreateOCRSeg(0, 0, FPage.Width(), FPage.Height(), color); }

// When any zone exists, the selection is ignored. Each zone gives a header such as "Zone 1: 10x20
// 110x60", then its recognized text, each followed by "\r\n". Without zones, the selection is read
// as one explicit segment; without a selection, the whole page is segmented automatically.
std::string TZones::OCRToClipboardText(const std::optional<TZoneRect>& selection) {
    const int count = ZoneCount();
    if (count > 0) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            const TZoneRect rect = ZoneRect(i);
            text += "Zone " + std::to_string(i + 1) + ": " + std::to_string(rect.Left) + "x" +
                    std::to_string(rect.Top) + " " + std::to_string(rect.Right) + "x" + std::to_string(rect.Bottom) +
                    "\r\n";
            text += ZoneOCR(i) + "\r\n";
        }
        return text;
    }
    if (selection) {
        return OCR(selection->Left, selection->Top, selection->Right - selection->Left,
                   selection->Bottom - selection->Top, false);
    }
    return OCR(0, 0, FPage.Width(), FPage.Height(), true);
}

}  // namespace paxid
