// The "Send by e-mail as" dialog: its digit filter, the range it accepts and
// the translation of its components; the scan progress dialog over a real
// acquisition.
#include "app/pLang.h"
#include "app/pScanDlg.h"
#include "app/pSendByEmailAsDlg.h"
#include "scan/SaneTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace paxid {
namespace {

// Exercises TfSendByEmailAsDlg through simulated key clicks and button presses, and TfScanDlg over
// a scan from a SANE test device. The digit filter is checked by typing one key into each page
// edit after Prepare sets the page count. The range check presses Send with a given pair, and
// ShowRangeMessage is replaced so the warning is collected instead of shown. The scan test cancels
// from a timer once the label reports two pages, while the hook before the third page holds the
// scan back.
TEST(SendByEmailAsDlg, TakesOnlyDigitsThatKeepTheValueInRange) {
    // Max is the page count given to Prepare. The key replaces Before when SelectAll is set and is
    // added at its end otherwise. With 15 pages, typing 2 after 1 gives 12, which is in range,
    // while 6 would give 16 and is refused.
    struct {
        const char* Name;
        int Max;
        QString Before;
        bool SelectAll;
        char Key;
        QString After;
    } cases[] = {
        {"zero is below the range", 5, "", false, '0', ""},
        {"a digit beyond the last page", 5, "", false, '6', ""},
        {"six over the whole text of a five-page document", 5, "3", true, '6', "3"},
        {"two after one of fifteen pages gives twelve", 15, "1", false, '2', "12"},
        {"a digit that overshoots fifteen", 15, "1", false, '6', "1"},
        {"a letter", 15, "1", false, 'a', "1"},
        {"a replaced selection", 15, "9", true, '4', "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TfSendByEmailAsDlg dialog;
        dialog.Prepare(c.Max, nullptr);
        // Both edits follow the same filter.
        for (QLineEdit* edit : {dialog.mePageFrom, dialog.mePageTo}) {
            edit->setText(c.Before);
            if (c.SelectAll) {
                edit->selectAll();
            } else {
                // end(false) moves the cursor to the end without selecting anything.
                edit->end(false);
            }
            QTest::keyClick(edit, c.Key);
            EXPECT_EQ(edit->text(), c.After);
        }
    }
    // Backspace is accepted: removing the 2 from 12 leaves 1.
    TfSendByEmailAsDlg dialog;
    dialog.Prepare(15, nullptr);
    dialog.mePageTo->setText("12");
    dialog.mePageTo->end(false);
    QTest::keyClick(dialog.mePageTo, Qt::Key_Backspace);
    EXPECT_EQ(dialog.mePageTo->text(), "1");
}

TEST(SendByEmailAsDlg, SendClosesOnlyOnAValidRange) {
    TLang lang;
    // Loads the English texts so that titles and labels can be compared.
    lang.LoadFromFile(std::string(PAXID_SOURCE_DIR) + "/data/lang/ENG.lng");
    struct {
        const char* Name;
        QString From;
        QString To;
        bool Closes;
    } cases[] = {
        {"the preset", "1", "5", true},
        {"three to two", "3", "2", false},
        {"an empty edit", "", "5", false},
        {"one page", "4", "4", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TfSendByEmailAsDlg dialog;
        dialog.Prepare(5, &lang);
        EXPECT_EQ(dialog.windowTitle(), "Send By Email As");
        EXPECT_EQ(dialog.rbtnAsMultiPageTif->text(), "As a multi-page TIFF file");
        EXPECT_TRUE(dialog.rbtnAsCabFile->isChecked());
        EXPECT_EQ(dialog.mePageFrom->text(), "1");
        EXPECT_EQ(dialog.mePageTo->text(), "5");
        QStringList messages;
        // Collects the warning, so no modal box blocks the test.
        dialog.ShowRangeMessage = [&](const QString& text) { messages << text; };
        dialog.mePageFrom->setText(c.From);
        dialog.mePageTo->setText(c.To);
        dialog.rbtnAsMultiPageTif->setChecked(true);
        // Shown, so that isVisible tells whether Send closed the dialog.
        dialog.show();
        dialog.bSend->click();
        EXPECT_EQ(dialog.isVisible(), !c.Closes);
        // A dialog that stays open keeps Rejected, its initial result.
        EXPECT_EQ(dialog.result(), c.Closes ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(messages, c.Closes ? QStringList() : QStringList{"The page range is not valid."});
        if (c.Closes) {
            EXPECT_TRUE(dialog.Choice().MultiPageTif);
            EXPECT_EQ(dialog.Choice().FromPage, c.From.toInt());
        }
        EXPECT_EQ(dialog.lblPageTo->text(), "  To page");
        // Cancel closes the dialog in every case, including a dialog still open after a refused
        // range.
        dialog.bCancel->click();
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST(ScanDlg, FollowsTheScanAndCancelKeepsThePagesBefore) {
    test::TScratchFolder folder;
    // SANE reads its configuration from this folder, which is set up for the test backend.
    test::TScopedEnv sane("SANE_CONFIG_DIR", test::MakeSaneConfig(folder / "sane"));
    test::TScopedEnv temp("PAXID_TEMP_DIR", folder / "tmp");
    std::filesystem::create_directories(folder / "tmp");
    TScanRequest request;
    request.Device = "test:0";
    request.Source = "Automatic Document Feeder";
    request.Mode = TScanMode::LineArt;
    request.Resolution = 100;
    // The third sheet waits until Cancel was pressed, so the cancel meets it.
    std::atomic<bool> pressed = false;
    request.BeforePage = [&pressed](TScanDevice&, int pageIndex) {
        // Index 2 is the third sheet. The wait is at most 1000 rounds of 10 ms, so a missed cancel
        // ends in about ten seconds instead of hanging.
        for (int i = 0; pageIndex == 2 && !pressed && i < 1000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    TfScanDlg dialog;
    QTimer poll;
    poll.setInterval(20);
    // Fires inside the dialog's event loop during Run. The pressed flag stops further clicks.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (dialog.lblPages->text() == "2 pages scanned" && !pressed) {
            dialog.bCancel->click();
            pressed = true;
        }
    });
    poll.start();
    const TScanResult result = dialog.Run(request);
    EXPECT_EQ(result.Status, TScanStatus::Cancelled);
    EXPECT_EQ(result.Pages, 2);
    // The file holds the two pages scanned before the cancel.
    EXPECT_EQ(test::SummarizeTiff(result.FileName).Pages, 2);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace paxid
