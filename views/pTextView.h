#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QPlainTextEdit;

namespace paxid {

class TLang;

// The frame that shows text pages (plain text and index data) read-only in a
// fixed-pitch font, with font zoom and search. The text of a file is taken
// as UTF-8 when it is valid UTF-8, else as Windows-1250. Main thread.
class TTextView : public QWidget {
    Q_OBJECT

public:
    // lang gives the "CannotFind" message; it outlives the view.
    explicit TTextView(const TLang& lang, QWidget* parent = nullptr);
    ~TTextView() override;

    // Loads fileName as lines of text; false (view empty) when it cannot be read.
    bool LoadFile(const std::string& fileName);
    void Clear();
    bool HasSelection() const;
    // Copies the selection to the clipboard.
    void CopyToClipboard();
    // Font size in points.
    int FontSize() const;
    void ZoomIn();
    void ZoomOut();
    // The search of the tool bar's button and Ctrl+F: the selection becomes the
    // find text and the search dialog opens.
    void StartSearch();
    // One find-next with the search state (wrap once, "CannotFind" when the
    // text was never found). Returns true when something was selected. With
    // wholeWord a blank is appended to text, and selected with it.
    bool FindNext(const std::string& text, bool matchCase, bool wholeWord);
    // F3: searches the last find text again from the end of the selection,
    // with one restart from the top.
    void FindAgain();
    // The main window's Find: searches from the end of the selection to the
    // end of the text; selects the match and returns true when found.
    bool FindFromSelection(const std::string& text, bool matchCase, bool wholeWord);
    QPlainTextEdit* Editor() const;

    // The caret as column "x" line, both from 0, on a click in the text.
    std::function<void(const std::string& text)> OnStatus;
    // Shows a message to the user instead of the message box (caption
    // "Paxid Viewer", information icon) when set.
    std::function<void(const std::string& text)> OnMessage;

private:
    friend class TTextViewFilter;
    void ReportCaret();
    void ShowMessage(const std::string& text);

    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

}  // namespace paxid
