/*
 * Shows a text file read-only in a QPlainTextEdit with a tool bar (zoom in, zoom out, search) and
 * a find dialog that is never modal. LoadFile reads the bytes, converts them with TextAsUTF8,
 * turns CR LF into LF and puts the text in the editor. TTextViewFilter sends Ctrl+F to StartSearch
 * and F3 to FindAgain, and queues ReportCaret after each press in the text. StartSearch, FindNext
 * and FindAgain share the search state kept in TPrivate: StartSearch resets it, FindNext moves it
 * on, and FindAgain restarts it from the selection. FindFromSelection is a separate one-shot
 * search through QTextDocument::find that leaves that state alone.
 */
#include "views/pTextView.h"

#include "app/pLang.h"
#include "foundation/pLog.h"
#include "foundation/pConversions.h"
#include "views/pViewIcons.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace paxid {

namespace {

// The size in points that TextFont gives to each font it returns, the fallback included.
constexpr int kDefaultFontSize = 8;
// ZoomIn refuses only above this size, so from 100 one more step still goes to 120.
constexpr int kLargestZoomableSize = 100;  // zoom in acts up to this size
// ZoomOut refuses only below this size, so 8 goes to 7, then 6, then 5, and stops there.
constexpr int kSmallestZoomableSize = 6;   // zoom out acts from this size
// Text pages larger than this are not shown: a text control of that size
// would make the window unusable.
constexpr qint64 kMaxTextBytes = qint64{64} * 1024 * 1024;

// Asks for Courier New with the typewriter hint. When the font actually matched is not fixed
// pitch, it takes the platform's fixed font instead. The size is set last, so the fallback gets 8
// points as well.
QFont TextFont() {
    QFont font("Courier New");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // QFontInfo reports the font that was really matched, not the font that was requested.
    if (!QFontInfo(font).fixedPitch()) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setPointSize(kDefaultFontSize);
    return font;
}

}  // namespace

// The find dialog: find text, match case, whole word, find next; not modal.
class TTextFindDialog : public QDialog {
public:
    // All child widgets are owned by the dialog. Find Next is the default button, so Enter in the
    // text field starts a search. Cancel only hides the dialog, so the text and the two check
    // boxes keep their state for the next StartSearch.
    explicit TTextFindDialog(QWidget* parent) : QDialog(parent) {
        setObjectName("FindDlg");
        setWindowTitle("Find");
        setModal(false);
        auto* layout = new QVBoxLayout(this);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel("Find what:", this);
        Text = new QLineEdit(this);
        Text->setObjectName("FindText");
        label->setBuddy(Text);
        row->addWidget(label);
        row->addWidget(Text, 1);
        FindNext = new QPushButton("Find Next", this);
        FindNext->setObjectName("FindNext");
        FindNext->setDefault(true);
        row->addWidget(FindNext);
        layout->addLayout(row);
        auto* options = new QHBoxLayout;
        WholeWord = new QCheckBox("Match whole word only", this);
        WholeWord->setObjectName("WholeWord");
        MatchCase = new QCheckBox("Match case", this);
        MatchCase->setObjectName("MatchCase");
        options->addWidget(WholeWord);
        options->addWidget(MatchCase);
        options->addStretch(1);
        auto* cancel = new QPushButton("Cancel", this);
        cancel->setObjectName("Cancel");
        options->addWidget(cancel);
        layout->addLayout(options);
        connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
    }

    // Public so that TTextView's Find Next connection can read the dialog's current values on each
    // click.
    QLineEdit* Text = nullptr;
    QCheckBox* WholeWord = nullptr;
    QCheckBox* MatchCase = nullptr;
    QPushButton* FindNext = nullptr;
};

struct TTextView::TPrivate {
    // Lang is held by reference, so the TLang passed to the view must outlive it.
    explicit TPrivate(const TLang& lang) : Lang(lang) {}

    const TLang& Lang;
    QPlainTextEdit* Edit = nullptr;
    TTextFindDialog* FindDlg = nullptr;
    // The search state: where the next search starts (the end of the
    // selection, counted from 0), whether one restart from the top is left,
    // and whether the text was found since the search began.
    int FSearchStart = 0;
    // True while one restart from position 0 is still left; a match or a used restart clears it.
    bool FSearchWrap = true;
    bool FSearchFound = false;
    // The arguments of the last FindNext call, which FindAgain (F3) repeats.
    std::string FFindText;
    bool FMatchCase = false;
    bool FWholeWord = false;
};

// Ctrl+F and F3 in the text, and the caret status on a press; installed on
// the editor and its viewport.
class TTextViewFilter : public QObject {
public:
    // Parented to the view, so it is deleted with the view. It keeps references to the view and
    // the editor, which live as long as the view does.
    TTextViewFilter(TTextView& view, QPlainTextEdit& edit) : QObject(&view), FView(view), FEdit(edit) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Keys are taken only from the editor itself; mouse presses arrive at the viewport, which
        // is tested below.
        if (event->type() == QEvent::KeyPress && watched == &FEdit) {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
            // Only the Control bit is tested, so Ctrl+Shift+F also opens the search. F3 must come
            // with no modifier at all.
            if (control && key->key() == Qt::Key_F) {
                FView.StartSearch();
                // Returning true consumes the key, so the editor never sees it.
                return true;
            }
            if (key->key() == Qt::Key_F3 && key->modifiers() == Qt::NoModifier) {
                FView.FindAgain();
                return true;
            }
        }
        // A scroll area delivers mouse presses to its viewport, not to the editor widget.
        if (event->type() == QEvent::MouseButtonPress && watched == FEdit.viewport()) {
            // The editor moves the caret when it handles the press; report after that.
            QMetaObject::invokeMethod(&FView, [view = &FView] { view->ReportCaret(); }, Qt::QueuedConnection);
        }
        // Everything else, presses included, goes on to the editor unchanged.
        return QObject::eventFilter(watched, event);
    }

private:
    TTextView& FView;
    QPlainTextEdit& FEdit;
};

TTextView::TTextView(const TLang& lang, QWidget* parent) : QWidget(parent), d(new TPrivate(lang)) {
    setObjectName("TextView");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolBar = new QToolBar(this);
    toolBar->setObjectName("ToolBar1");
    toolBar->setIconSize(QSize(16, 16));
    // Makes a tool button owned by the tool bar. The caption serves as both text and tooltip. The
    // icon comes from ViewIcon and may be null.
    const auto button = [toolBar](const char* name, const char* caption, std::initializer_list<const char*> icons) {
        auto* result = new QToolButton(toolBar);
        result->setObjectName(name);
        result->setText(caption);
        result->setToolTip(caption);
        result->setIcon(ViewIcon(icons));
        result->setAutoRaise(true);
        toolBar->addWidget(result);
        return result;
    };
    auto* tbZoomIn = button("tbZoomIn", "Zoom in", {"zoom-in-symbolic", "zoom-in"});
    auto* tbZoomOut = button("tbZoomOut", "Zoom out", {"zoom-out-symbolic", "zoom-out"});
    toolBar->addSeparator()->setObjectName("ToolButton1");
    auto* tbSearch = button("tbSearch", "Search", {"edit-find-symbolic", "edit-find"});
    layout->addWidget(toolBar);

    d->Edit = new QPlainTextEdit(this);
    d->Edit->setObjectName("RichEdit");
    d->Edit->setReadOnly(true);
    // The editor is read-only, yet selection by mouse and keyboard stays on, so copying and the
    // selection-based search still work.
    d->Edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines are never wrapped; long lines scroll horizontally, so the editor's lines stay the
    // file's lines.
    d->Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    d->Edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    d->Edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    d->Edit->setFont(TextFont());
    // The selection stays visible when the editor loses the focus (to the
    // find dialog, for one).
    QPalette palette = d->Edit->palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
    d->Edit->setPalette(palette);
    layout->addWidget(d->Edit, 1);

    // One filter serves both objects: the editor for keys and its viewport for mouse presses.
    auto* filter = new TTextViewFilter(*this, *d->Edit);
    d->Edit->installEventFilter(filter);
    d->Edit->viewport()->installEventFilter(filter);

    // Created once and parented to the view; StartSearch shows it and Cancel hides it.
    d->FindDlg = new TTextFindDialog(this);
    // The dialog's fields are read at each click, so edits made between clicks take effect.
    connect(d->FindDlg->FindNext, &QPushButton::clicked, this, [this] {
        FindNext(d->FindDlg->Text->text().toStdString(), d->FindDlg->MatchCase->isChecked(),
                 d->FindDlg->WholeWord->isChecked());
    });
    connect(tbZoomIn, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(tbZoomOut, &QToolButton::clicked, this, [this] { ZoomOut(); });
    connect(tbSearch, &QToolButton::clicked, this, [this] { StartSearch(); });
}

TTextView::~TTextView() = default;

// The editor is cleared first, so each failure return leaves the view empty. The size is checked
// before reading, so a file that is too large is never loaded into memory.
bool TTextView::LoadFile(const std::string& fileName) {
    d->Edit->clear();
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        WriteLog("TTextView", "LoadFile: cannot read " + fileName);
        return false;
    }
    // The size is in bytes: 64 MiB at most.
    if (file.size() > kMaxTextBytes) {
        WriteLog("TTextView", "LoadFile: too large to show " + fileName);
        return false;
    }
    const QByteArray bytes = file.readAll();
    // TextAsUTF8 turns the raw bytes into UTF-8 before Qt decodes them.
    const std::string text = TextAsUTF8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    // Line by line: CR LF and lone LF end a line alike.
    QString content = QString::fromStdString(text);
    // Each CR LF pair becomes a single LF before the text reaches the editor.
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    d->Edit->setPlainText(content);
    // The caret goes to the top, so the page opens at its first line and a search starts from
    // there.
    d->Edit->moveCursor(QTextCursor::Start);
    return true;
}

void TTextView::Clear() { d->Edit->clear(); }
bool TTextView::HasSelection() const { return d->Edit->textCursor().hasSelection(); }
void TTextView::CopyToClipboard() { d->Edit->copy(); }
int TTextView::FontSize() const { return d->Edit->font().pointSize(); }

// Grows the font by a fifth, rounded down. For example 8 becomes 9, then 10, then 12. Below 5
// points size / 5 is 0, so the size stays as it is.
void TTextView::ZoomIn() {
    const int size = FontSize();
    if (size > kLargestZoomableSize) {
        return;
    }
    QFont font = d->Edit->font();
    font.setPointSize(size + size / 5);
    d->Edit->setFont(font);
}

// Shrinks the font by a fifth, rounded down. For example 8 becomes 7, and 10 becomes 8.
void TTextView::ZoomOut() {
    const int size = FontSize();
    if (size < kSmallestZoomableSize) {
        return;
    }
    QFont font = d->Edit->font();
    font.setPointSize(size - size / 5);
    d->Edit->setFont(font);
}

// With a selection, the selected text becomes the find text; without one, the dialog keeps its
// previous text. The search starts at the end of the selection, or at the caret when nothing is
// selected. One restart from the top is allowed, and the "not found" state is reset.
void TTextView::StartSearch() {
    const QTextCursor cursor = d->Edit->textCursor();
    if (cursor.hasSelection()) {
        // A selection over several lines holds paragraph separators.
        QString selected = cursor.selectedText();
        // selectedText separates blocks with U+2029, while toPlainText (which FindNext searches)
        // uses '\n'.
        selected.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        d->FindDlg->Text->setText(selected);
    }
    d->FSearchFound = false;
    d->FSearchWrap = true;
    d->FSearchStart = cursor.selectionEnd();
    // Raising, activating and focusing the dialog sends typing straight to its text field.
    d->FindDlg->show();
    d->FindDlg->raise();
    d->FindDlg->activateWindow();
    d->FindDlg->Text->setFocus();
}

// FSearchFound is not reset here, so "CannotFind" appears only when the text was never found since
// the last StartSearch.
void TTextView::FindAgain() {
    d->FSearchStart = d->Edit->textCursor().selectionEnd();
    d->FSearchWrap = true;
    FindNext(d->FFindText, d->FMatchCase, d->FWholeWord);
}

// Stores its arguments for F3, then searches the editor's plain text from FSearchStart. When
// nothing is found and a restart is still left, it searches once more from the top. A match is
// selected and scrolled into view, and the search moves on to the match's end.
bool TTextView::FindNext(const std::string& text, bool matchCase, bool wholeWord) {
    d->FFindText = text;
    d->FMatchCase = matchCase;
    d->FWholeWord = wholeWord;
    QString find = QString::fromStdString(text);
    if (wholeWord) {
        // A word is the text followed by a blank, so a word at the very end of
        // the text is not found.
        find += QLatin1Char(' ');
    }
    const Qt::CaseSensitivity sensitivity = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // The loop runs at most twice: once from FSearchStart, and once from 0 when a restart is left.
    for (;;) {
        const QString whole = d->Edit->toPlainText();
        // The search begins one character before FSearchStart, and at 0 when FSearchStart is 0 or
        // 1. For example, after a match at 5 of length 3, FSearchStart is 8 and the next search
        // starts at 7.
        const qsizetype from = std::max(1, d->FSearchStart) - 1;
        // An empty find text never matches, so it falls through to the restart and then to the
        // message.
        const qsizetype found = text.empty() ? -1 : whole.indexOf(find, from, sensitivity);
        if (found >= 0) {
            QTextCursor cursor(d->Edit->document());
            cursor.setPosition(static_cast<int>(found));
            // The selection covers find as searched, including the blank that wholeWord appended.
            cursor.setPosition(static_cast<int>(found + find.size()), QTextCursor::KeepAnchor);
            d->Edit->setTextCursor(cursor);
            d->Edit->ensureCursorVisible();
            d->FSearchFound = true;
            // After a match no restart is left; only StartSearch or FindAgain allows one again.
            d->FSearchWrap = false;
            d->FSearchStart = cursor.selectionEnd();
            return true;
        }
        // No restart is left (or it was already used), so the search ends without a match.
        if (!d->FSearchWrap) {
            break;
        }
        d->FSearchWrap = false;
        d->FSearchStart = 0;
    }
    // The message is shown only when nothing was found since the search began; false is returned
    // either way.
    if (!d->FSearchFound) {
        ShowMessage(d->Lang.Translate("CannotFind") + " \"" + text + "\"");
    }
    return false;
}

// Searches from the end of the selection, or from 0 when nothing is selected (wherever the caret
// stands), to the end of the text, with no restart from the top. It does not touch the search
// state that FindNext keeps. The editor takes the focus only on a match, so the selection shows in
// its active colours.
bool TTextView::FindFromSelection(const std::string& text, bool matchCase, bool wholeWord) {
    const QTextCursor current = d->Edit->textCursor();
    // A text without a selection is searched from its very start.
    const int start = current.hasSelection() ? current.selectionEnd() : 0;
    QTextDocument::FindFlags flags;
    if (matchCase) {
        flags |= QTextDocument::FindCaseSensitively;
    }
    if (wholeWord) {
        flags |= QTextDocument::FindWholeWords;
    }
    const QTextCursor found =
        text.empty() ? QTextCursor() : d->Edit->document()->find(QString::fromStdString(text), start, flags);
    if (!found.isNull()) {
        d->Edit->setFocus();
        d->Edit->setTextCursor(found);
    }
    d->Edit->ensureCursorVisible();
    return !found.isNull();
}

QPlainTextEdit* TTextView::Editor() const { return d->Edit; }

// Reports the column and the line, both counted from 0. For example, a caret before the fourth
// character of the third line gives "3x2". Lines are never wrapped, so blockNumber is the file's
// line number.
void TTextView::ReportCaret() {
    if (!OnStatus) {
        return;
    }
    const QTextCursor cursor = d->Edit->textCursor();
    OnStatus(std::to_string(cursor.positionInBlock()) + "x" + std::to_string(cursor.blockNumber()));
}

// When OnMessage is set, it replaces the message box.
void TTextView::ShowMessage(const std::string& text) {
    if (OnMessage) {
        OnMessage(text);
        return;
    }
    QMessageBox::information(this, QStringLiteral("Paxid Viewer"), QString::fromStdString(text));
}

}  // namespace paxid
