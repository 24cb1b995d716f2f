#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QPainter;
class QTimerEvent;
class QToolBar;
class QToolButton;

namespace paxid {

class TSettingsStore;
class TImageCanvas;
class TBitmap;
class TAnnContainer;
class TImageViewZoom;
struct TZoneRect;

// The mouse modes of the image view.
enum TMouseMode { mmHand, mmSelect, mmZone };

// The frame that shows image pages: a tool bar (mouse modes, rotations,
// magnifier, zoom buttons and the zoom box, zones, OCR) above a display of
// our own that paints the decoded page. Pages are decoded and scaled off the
// GUI thread; the GUI thread paints only what is ready, from a cached scaled
// image, so scrolling never waits for a decoder.
//
// Coordinates: "image pixels" are pixels of the decoded bitmap, "control
// pixels" those of the display widget. Zoom factors are percent. Main thread.
class TImageView : public QWidget {
    Q_OBJECT

public:
    // Reads "ImageZoomState" and "ImageZoom" of [Pos] from settings; writes
    // them back when destroyed. settings outlives the view.
    TImageView(TSettingsStore& settings, QWidget* parent = nullptr);
    ~TImageView() override;

    // Shows page pageNo (1-based; 0 the first) of fileName. Returns 1 when the
    // file does not exist (the view is then empty), else 0: decoding starts in
    // the background and OnLoaded reports its outcome. pageCount > 1 is a hint
    // of the file's page count. The page shown so far stays on the screen
    // until the new one is decoded. OnLoaded is always raised from the event
    // loop, never inside LoadImage (for a missing file too, with false).
    int LoadImage(const std::string& fileName, int pageNo, int pageCount = -1);
    // Empties the view.
    void CloseImage();
    // An image is decoded and shown.
    bool HasImage() const;
    // A page is being decoded.
    bool Loading() const;
    const std::string& FileName() const;

    void ZoomStep(int amount);
    void ZoomToSelection(int left, int top, int width, int height);
    void FitWidth();
    void FitBest();
    void ActualSize();
    void ScrollUp();
    void ScrollDown();
    void ScrollLeft();
    void ScrollRight();
    // The wheel over the page: scrolls, never zooms. delta in 1/120 notches.
    void FrameMouseWheel(int delta);

    bool CenterImage() const;
    void SetCenterImage(bool center);
    // 0 free factor, 1 fit width, 2 fit whole page, 3 actual size.
    int ZoomState() const;
    // The current zoom in percent, rounded.
    int PaintZoomFactor() const;

    void SetMouseMode(TMouseMode mode);
    TMouseMode MouseMode() const;
    // The selection in image pixels; false (and zeros) without one.
    bool GetSelectionRect(int& left, int& top, int& width, int& height) const;
    bool HasSelection() const;
    bool IsModified() const;
    void SetModified(bool value);
    // The page's picture replaced by an edit of it (a processing result); the
    // page counts as modified.
    void ApplyEditedPage(TBitmap bitmap);
    // Page count of the file shown; -1 when unknown.
    int GetPageCount();
    // The tool bar's buttons are enabled from the image's state.
    void UpdateButtons();
    // Builds the status text of the pointer at (x, y), control pixels of the
    // display, and raises OnStatus with it; nothing without a handler.
    void UpdateStatus(int x, int y);
    // Sets the selection region in image pixels (empty width or height removes
    // it); it belongs to the page and is dropped by the next load.
    void SetSelectionRect(int left, int top, int width, int height);
    // The display widget (scroll bars, viewport); for tests and measurements.
    TImageCanvas* Canvas() const;
    // A decode or a scaling for the current zoom is still running.
    bool Busy() const;
    // The page's bitmap; nullptr without one.
    const TBitmap* Bitmap() const;

    // ---- editing (every operation does nothing without an image) ----
    void RotateLeft();
    void RotateRight();
    void Rotate180();
    // The selection (else the whole page) onto the system clipboard as an image.
    void CopyToClipboard();
    // Copy; with a selection the region then becomes white and the page modified.
    void CutToClipboard();
    // The clipboard's image becomes a floater over the page that the left
    // button drags in hand mode; a click beside it (or another button) puts
    // it onto the page. Nothing when the clipboard holds no image.
    void PasteFromClipboard();
    // Puts the floater onto the page at its place.
    void CommitPaste();
    bool FloaterVisible() const;
    // The floater's place, control pixels of the display widget.
    QRect FloaterRect() const;
    // Keeps the floater on its place of the page after scrolling or zooming.
    void UpdateFloaterPosition();
    void CropToSelection();
    // Writes the shown page back as page pageNo of fileName in the format it
    // was loaded from. 0 saved, 1 not saved; reason tells why not.
    int SaveChanges(const std::string& fileName, int pageNo, std::string* reason = nullptr);
    // Writes the shown page (with its changes) into a new file: 1-bit pages
    // as group-4 TIFF, others as JPEG-in-TIFF under a ".tif" name, else JPEG.
    // 0 written, 1 not (no image, or the reason is reported as by SaveChanges).
    int SavePageAs(const std::string& fileName, std::string* reason = nullptr);
    // Asked when a page has to change its kind to be saved (a colour page into
    // a black-and-white format) and before a paste enlarges the page: true =
    // go on. Without a handler a message box asks.
    std::function<bool(const std::string& text)> OnConfirm;
    // A save failed: the reason is shown. Without a handler a message box.
    std::function<void(const std::string& text)> OnError;
    // The quality factor of JPEG-based saves (the "jpgQ" setting).
    void SetJpegQuality(int quality);
    // The page the view shows: page number as passed to LoadImage.
    int PageNo() const;

    // ---- zones and OCR (image pixels) ----
    std::intptr_t ZoneCreate(int x1, int y1, int x2, int y2, std::uint32_t color);
    void ZoneDestroy(std::intptr_t handle);
    int ZoneCount() const;
    // Left, top, right, bottom; four zeros when index names no zone.
    void ZoneRect(int index, int& left, int& top, int& right, int& bottom) const;
    std::string ZoneOCR(int index);
    void ZonesClear();
    std::string OCR(int left, int top, int width, int height, bool autoSeg);
    void ZonesCreateOCRSeg(int left, int top, int width, int height, std::uint32_t color);
    void ZonesCreateOCRSegAll(std::uint32_t color);
    // Recognises the zones (else the selection, else the page) off the GUI
    // thread and puts the text on the clipboard; a busy cursor meanwhile.
    void OCRToClipboard();
    // Stops waiting for a running OCR: its result is dropped.
    void CancelOCR();
    bool OCRRunning() const;
    // Delete all zones: zones cleared, select mode.
    void DeleteAllZones();
    // Whether the Zones and OCR buttons are enabled ("ZonesEnabled" of
    // [Settings] is "True"; off otherwise).
    bool ZonesEnabled() const;
    void SetZonesEnabled(bool enabled);
    TAnnContainer& Annotations();

    // ---- magnifiers ----
    void OpenMagnifier();
    void RefreshMagnifiers();
    void CloseAllMagnifiers();
    // Takes window out of the open magnifiers; it is deleted after the
    // handler that asked has returned.
    void RemoveMagnifier(TImageViewZoom* window);
    int MagnifierCount() const;
    TImageViewZoom* Magnifier(int index) const;

    // The status text of the pointer: raised on every move over the page.
    std::function<void(const std::string& text)> OnStatus;
    // The buttons' state was recomputed: the window refreshes its controls.
    std::function<void()> OnButtonsChanged;
    // A load finished: shown is false when the page could not be decoded,
    // with the reason. Raised on the main thread.
    std::function<void(bool shown, const std::string& reason)> OnLoaded;
    // The first paint of a newly decoded page reached the screen (raised at
    // the end of that paint).
    std::function<void()> OnPagePainted;
    // A CBEnum code and its command text, for the automation host.
    std::function<void(int code, const std::string& command)> FOnUICommand;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    struct TPrivate;
    void MousePressed(QPoint position, Qt::MouseButton button);
    void MouseMoved(QPoint position);
    void MouseReleased(QPoint position, Qt::MouseButton button);
    void PaintOverlay(QPainter& painter);
    void SetCursorFor(QPoint position, bool pressed);
    void AutoScrollFrom(QPoint position);
    // The zone under a viewport position, and whether on its bottom-right corner.
    struct TZoneHit {
        std::intptr_t Handle = 0;
        bool Corner = false;
    };
    TZoneHit ZoneAt(QPoint position) const;
    void ReplacePage(TBitmap bitmap);
    void Rotate(int hundredths, int code, const char* command);
    bool Confirm(const std::string& text);
    std::unique_ptr<TPrivate> d;
};

}  // namespace paxid
