/*
 * Tests a read-only text viewer widget and the text-encoding helpers it uses to load files. A
 * fixture writes a one-message language file into a scratch folder, builds the view on it and
 * records every OnMessage text, so failed searches can be checked as strings such as Cannot find
 * "abc". Each test loads a page with SetText, which goes through LoadFile on a real file. It then
 * drives zoom, find-next, the find dialog and keys, find-from-selection, mouse clicks and encoding
 * detection, and compares selections as (start, length) in characters. Two fixture-free tests
 * check UTF-8 validation and, byte by byte, the Windows-1250 table against iconv.
 */
#include "app/pLang.h"
#include "foundation/pConversions.h"
#include "support/TestSupport.h"
#include "views/pTextView.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QToolButton>

#include <gtest/gtest.h>

#include <iconv.h>

#include <memory>
#include <vector>

namespace paxid {
namespace {

using test::TScratchFolder;
using test::WriteFile;

// A text view with a language file that has the "CannotFind" message, and the
// messages it would have shown.
class TextViewTest : public ::testing::Test {
protected:
    // Called by gtest before each test and again by ZoomSteps to get a fresh view. Replacing View
    // destroys the old one, so the font size goes back to its initial 8, while Messages keeps
    // whatever it already holds.
    void SetUp() override {
        const std::string language = Folder / "ENG.lng";
        // The view reports failed searches through the CannotFind entry of this section; the tests
        // expect that text followed by the quoted find text.
        WriteFile(language, "[General]\nLanguage=English\n[Project_Messages]\nCannotFind=Cannot find\n");
        Lang.LoadFromFile(language);
        View = std::make_unique<TTextView>(Lang);
        // Every message is kept in order, so a test compares Messages.size() before and after a
        // call to tell whether that call reported anything.
        View->OnMessage = [this](const std::string& text) { Messages.push_back(text); };
        View->resize(500, 300);
    }

    // Loads the text through a real file, so the same encoding detection and line-ending handling
    // as for any page apply. ASSERT inside a void helper ends only this helper, not the calling
    // test.
    void SetText(const std::string& text) {
        const std::string file = Folder / "page.txt";
        WriteFile(file, text);
        ASSERT_TRUE(View->LoadFile(file));
    }

    // The selection as (start, length).
    std::pair<int, int> Selection() const {
        const QTextCursor cursor = View->Editor()->textCursor();
        // The result does not depend on the selection's direction: start is always the lower end,
        // and an empty selection gives (caret, 0).
        return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    }

    // Collapses any selection onto position, which is where StartSearch and FindNext begin in the
    // table below.
    void PlaceCaret(int position) {
        QTextCursor cursor = View->Editor()->textCursor();
        cursor.setPosition(position);
        View->Editor()->setTextCursor(cursor);
    }

    // Null until the view has created its find dialog, so callers use it only after StartSearch,
    // Ctrl+F or the search button.
    QDialog* FindDialog() const { return View->findChild<QDialog*>("FindDlg"); }

    TScratchFolder Folder;
    TLang Lang;
    std::unique_ptr<TTextView> View;
    std::vector<std::string> Messages;
};

// Checks the named children, the read-only non-wrapping editor with a fixed-pitch 8-point font,
// and that the highlight colour is the same with and without focus, so a selection looks the same
// when the editor has lost focus.
TEST_F(TextViewTest, ComponentsAndFont) {
    EXPECT_EQ(View->objectName(), "TextView");
    for (const char* name : {"tbZoomIn", "tbZoomOut", "tbSearch"}) {
        EXPECT_NE(View->findChild<QToolButton*>(name), nullptr) << name;
    }
    QPlainTextEdit* edit = View->Editor();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), "RichEdit");
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(View->FontSize(), 8);
    EXPECT_TRUE(QFontInfo(edit->font()).fixedPitch());
    EXPECT_EQ(edit->palette().color(QPalette::Inactive, QPalette::Highlight),
              edit->palette().color(QPalette::Active, QPalette::Highlight));
}

// From 8 points zoom in climbs to 105 and stops; zoom out goes down to 5.
TEST_F(TextViewTest, ZoomSteps) {
    // Each value is the one before times 1.2, rounded down (8 gives 9, 88 gives 105). The repeated
    // 105 shows that a press at the top leaves the size as it is.
    const std::vector<int> up{9, 10, 12, 14, 16, 19, 22, 26, 31, 37, 44, 52, 62, 74, 88, 105, 105};
    for (const int expected : up) {
        View->ZoomIn();
        EXPECT_EQ(View->FontSize(), expected);
    }
    // Starts over from a fresh 8-point view for the downward run, where 5 is repeated because a
    // press at the bottom changes nothing.
    SetUp();
    const std::vector<int> down{7, 6, 5, 5};
    for (const int expected : down) {
        View->ZoomOut();
        EXPECT_EQ(View->FontSize(), expected);
    }
    // The tool buttons do the same; the size stays across pages.
    View->findChild<QToolButton*>("tbZoomIn")->click();
    // The button acts on the size left by the last ZoomOut, so 5 goes up to 6.
    EXPECT_EQ(View->FontSize(), 6);
    // Loading a new page keeps the zoomed size instead of going back to 8.
    SetText("next page\n");
    EXPECT_EQ(View->FontSize(), 6);
}

// Find-next presses with the search state: each row gives the text, where the
// caret is when the search starts, the find text and options, and for each
// press the selection (start, length) or a message.
TEST_F(TextViewTest, FindNextTable) {
    struct TPress {
        int Start;
        int Length;
        const char* Message;  // nullptr: no message on this press
    };
    struct TCase {
        const char* Name;
        const char* Text;
        int Caret;
        const char* Find;
        bool MatchCase;
        bool WholeWord;
        std::vector<TPress> Presses;
    };
    // Positions count characters, not bytes. In the across-lines row each newline counts one, so
    // TWO starts at 4; in the non-ASCII row the word starts at 5, though the text before it is
    // longer in UTF-8. A whole-word match takes the blank after the word, which is why ab gives
    // length 3 and abc at the very end is not found. Once past the last match, a press leaves the
    // selection alone and sends no message.
    const TCase cases[] = {
        {"case ignored", "xx ABC yy", 0, "abc", false, false, {{3, 3, nullptr}}},
        {"case matched: not found", "xx ABC yy", 0, "abc", true, false, {{0, 0, "Cannot find \"abc\""}}},
        {"whole word takes the blank after it", "ab abc", 0, "ab", false, true, {{0, 3, nullptr}, {0, 3, nullptr}}},
        {"whole word at the very end is not found", "ab abc", 0, "abc", false, true,
         {{0, 0, "Cannot find \"abc\""}}},
        {"overlapping occurrences", "aaaa", 0, "aa", false, false,
         {{0, 2, nullptr}, {1, 2, nullptr}, {2, 2, nullptr}, {2, 2, nullptr}}},
        {"after the last one nothing happens", "xx yy xx", 0, "xx", false, false,
         {{0, 2, nullptr}, {6, 2, nullptr}, {6, 2, nullptr}}},
        {"starts at the character before the caret", "ab ab ab", 4, "ab", false, false, {{3, 2, nullptr}}},
        {"inside a word the next one", "ab ab ab", 5, "ab", false, false, {{6, 2, nullptr}}},
        {"wraps once from the end", "foo bar foo", 11, "foo", false, false,
         {{0, 3, nullptr}, {8, 3, nullptr}, {8, 3, nullptr}}},
        {"wraps to the top", "foo bar", 7, "foo", false, false, {{0, 3, nullptr}, {0, 3, nullptr}}},
        {"never found", "hello", 0, "xyz", false, false,
         {{0, 0, "Cannot find \"xyz\""}, {0, 0, "Cannot find \"xyz\""}}},
        {"empty find text", "hello", 0, "", false, false, {{0, 0, "Cannot find \"\""}}},
        {"across lines", "one\ntwo\nthree", 0, "TWO", false, false, {{4, 3, nullptr}}},
        {"non-ASCII upper and lower case", "malý Žlutý kůň", 0, "žlutý", false, false, {{5, 5, nullptr}}},
    };
    // Each row reloads its text and places the caret before StartSearch, so the search begins
    // where the row says.
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        Messages.clear();
        SetText(row.Text);
        PlaceCaret(row.Caret);
        View->StartSearch();
        int press = 0;
        for (const TPress& expected : row.Presses) {
            SCOPED_TRACE("press " + std::to_string(++press));
            // Counting messages per press shows which press reported. The never-found row expects
            // a message on every press, not only the first.
            const std::size_t before = Messages.size();
            View->FindNext(row.Find, row.MatchCase, row.WholeWord);
            if (expected.Message != nullptr) {
                // ASSERT first, so back() below is never read from a vector that did not grow.
                ASSERT_EQ(Messages.size(), before + 1);
                EXPECT_EQ(Messages.back(), expected.Message);
            } else {
                EXPECT_EQ(Messages.size(), before);
                EXPECT_EQ(Selection(), std::make_pair(expected.Start, expected.Length));
            }
        }
        // StartSearch has made the dialog exist; hiding it means each row starts with the dialog
        // closed.
        FindDialog()->hide();
    }
}

// After the last occurrence F3 starts again from the top; Ctrl+F opens the
// dialog with the selection as its text; the dialog's button finds.
TEST_F(TextViewTest, KeysAndDialog) {
    SetText("red green red blue\n");
    View->show();
    QPlainTextEdit* edit = View->Editor();
    // The editor has focus, so the key clicks below go to it and reach the view's shortcuts.
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(0);
    // Selects the first red (0..3), so Ctrl+F fills the dialog with it.
    cursor.setPosition(3, QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(FindDialog()->isVisible());
    // The dialog is not modal, so the test can keep sending F3 to the editor while it is open.
    EXPECT_FALSE(FindDialog()->isModal());
    auto* text = FindDialog()->findChild<QLineEdit*>("FindText");
    EXPECT_EQ(text->text(), "red");
    auto* findNext = FindDialog()->findChild<QPushButton*>("FindNext");
    // The search starts after the selected red, so the first press finds the second red at 10. A
    // second press has nothing further and leaves the selection with no message.
    findNext->click();
    EXPECT_EQ(Selection(), std::make_pair(10, 3));
    findNext->click();
    EXPECT_EQ(Selection(), std::make_pair(10, 3));
    EXPECT_TRUE(Messages.empty());
    // Unlike the dialog button, F3 starts again from the top after the last match: it gives (0,
    // 3), then 10 again.
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(Selection(), std::make_pair(0, 3));
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(Selection(), std::make_pair(10, 3));
    // The options of the dialog count.
    View->StartSearch();
    text->setText("RED");
    FindDialog()->findChild<QCheckBox*>("MatchCase")->setChecked(true);
    findNext->click();
    ASSERT_EQ(Messages.size(), 1U);
    EXPECT_EQ(Messages[0], "Cannot find \"RED\"");
    // The tool button opens the dialog as well.
    FindDialog()->hide();
    // The dialog was hidden first, so the visibility check proves the button opened it.
    View->findChild<QToolButton*>("tbSearch")->click();
    EXPECT_TRUE(FindDialog()->isVisible());
    FindDialog()->hide();
}

// The main window's Find: from the end of the selection to the end of the
// text, with real whole-word matching; nothing is reported when not found.
TEST_F(TextViewTest, FindFromSelection) {
    struct TCase {
        const char* Name;
        int SelectFrom;
        int SelectTo;
        const char* Find;
        bool MatchCase;
        bool WholeWord;
        bool Found;
        int Start;
    };
    // In this text, cat is at 0, catalog at 8, the lone cat at 19 and CAT at 23. Row one has only
    // a caret at 5 yet finds 0, so without a selection the search starts at the top. Row two
    // searches from 3 and hits catalog, whole word skips it to 19, match case finds only 23, and
    // row five searches from 23, where no catalog follows.
    const TCase cases[] = {
        {"from the top without a selection", 5, 5, "cat", false, false, true, 0},
        {"after the selection", 0, 3, "cat", false, false, true, 8},
        {"whole word skips catalog", 0, 3, "cat", false, true, true, 19},
        {"match case", 0, 0, "CAT", true, false, true, 23},
        {"nothing after the last", 21, 23, "catalog", false, false, false, 0},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SetText("cat and catalog, a cat CAT");
        QTextCursor cursor = View->Editor()->textCursor();
        cursor.setPosition(row.SelectFrom);
        cursor.setPosition(row.SelectTo, QTextCursor::KeepAnchor);
        View->Editor()->setTextCursor(cursor);
        const auto before = Selection();
        // FindFromSelection returns whether it found a match. The selection then covers the match,
        // whose length is the find text's byte count because every text here is ASCII.
        EXPECT_EQ(View->FindFromSelection(row.Find, row.MatchCase, row.WholeWord), row.Found);
        if (row.Found) {
            EXPECT_EQ(Selection(), std::make_pair(row.Start, static_cast<int>(std::string(row.Find).size())));
        } else {
            // A miss must leave the selection exactly as it was.
            EXPECT_EQ(Selection(), before);
        }
        // Unlike FindNext, this path sends no message on a miss.
        EXPECT_TRUE(Messages.empty());
    }
}

TEST_F(TextViewTest, CaretStatusOnClick) {
    SetText("first line\nsecond line\nthird\n");
    View->show();
    // The window must be exposed, so that cursorRect maps to real viewport coordinates for the
    // click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(View.get()));
    std::string status;
    View->OnStatus = [&](const std::string& text) { status = text; };
    QPlainTextEdit* edit = View->Editor();
    // Block 1 is "second line"; moving four characters in puts the target between "seco" and "nd".
    QTextCursor target(edit->document()->findBlockByNumber(1));
    target.setPosition(target.position() + 4);
    const QRect rect = edit->cursorRect(target);
    // Clicking the centre of that caret rectangle puts the caret there.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    // The status arrives through OnStatus, possibly only once events are processed, so the test
    // waits for up to two seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !status.empty(); }, 2000));
    EXPECT_EQ(status, "4x1");
}

// UTF-8 when the bytes are valid UTF-8, else Windows-1250; CR LF lines.
TEST_F(TextViewTest, Encodings) {
    // Both byte forms of the same letters must give this one string. The view sees only bytes, so
    // the choice depends on whether they are valid UTF-8.
    const QString expected = QString::fromUtf8("Žluťoučký kůň\nšěřčá\n");
    struct TCase {
        const char* Name;
        std::string Bytes;
        QString Text;
    };
    // CR LF becomes a single newline. An incomplete multibyte sequence at the end makes the whole
    // text invalid UTF-8, so every byte, ASCII included, is read as Windows-1250.
    const TCase cases[] = {
        {"UTF-8", "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88\n\xC5\xA1\xC4\x9B\xC5\x99\xC4\x8D\xC3\xA1\n",
         expected},
        {"Windows-1250", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2\n\x9A\xEC\xF8\xE8\xE1\n", expected},
        {"Windows-1250 with CR LF", "\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2\r\n\x9A\xEC\xF8\xE8\xE1\r\n", expected},
        {"plain ASCII", "abc\r\ndef", "abc\ndef"},
        {"cut-off UTF-8 sequence read as Windows-1250", "ab\xC5", QString::fromUtf8("ab\xC4\xB9")},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SetText(row.Bytes);
        EXPECT_EQ(View->Editor()->toPlainText(), row.Text);
    }
    // A failed load returns false and leaves the editor empty, not showing the previous page.
    EXPECT_FALSE(View->LoadFile(Folder / "missing.txt"));
    EXPECT_TRUE(View->Editor()->toPlainText().isEmpty());
}

TEST(TextEncodingTest, WellFormedUtf8) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        bool Valid;
    };
    const TCase cases[] = {
        {"ASCII", "plain", true},
        {"two bytes", "\xC5\xBD", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three bytes", "\xE0\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut off", "ab\xE2\x82", false},
        {"lone continuation", "\x80", false},
        {"Windows-1250 letters", "\x8E\x9A", false},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(IsValidUTF8(row.Bytes), row.Valid);
        // TextAsUTF8 must return valid input unchanged and change any invalid input, so comparing
        // with the input gives the same answer as IsValidUTF8.
        EXPECT_EQ(TextAsUTF8(row.Bytes) == row.Bytes, row.Valid);
    }
}

// Every byte agrees with the C library's CP1250 converter.
TEST(TextEncodingTest, Windows1250AgreesWithIconv) {
    // Converts from CP1250 to UTF-8; a handle of -1 means the C library offers no such converter.
    iconv_t converter = ::iconv_open("UTF-8", "CP1250");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        char in[1] = {static_cast<char>(byte)};
        // Eight bytes hold any UTF-8 output of a single input byte.
        char out[8] = {};
        char* inPointer = in;
        char* outPointer = out;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof out;
        // On success iconv moves outPointer past what it wrote, so outPointer - out is the output
        // length. For a byte it cannot map it returns (size_t)-1.
        const std::size_t done = ::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        const std::string ours = Windows1250ToUTF8(std::string(1, static_cast<char>(byte)));
        // A byte the C library cannot map must come out of ours as a single question mark.
        if (done == static_cast<std::size_t>(-1)) {
            EXPECT_EQ(ours, "?");
        } else {
            EXPECT_EQ(ours, std::string(out, static_cast<std::size_t>(outPointer - out)));
        }
    }
    ::iconv_close(converter);
}

}  // namespace
}  // namespace paxid
