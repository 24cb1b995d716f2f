#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QToolBar;
class QToolButton;

namespace paxid {

class TSettingsStore;
class TImageCanvas;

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

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

}  // namespace paxid
