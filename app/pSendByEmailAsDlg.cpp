/*
 * Builds the "send by e-mail as" dialog in code and checks the page range in two places. An event
 * filter swallows keystrokes that would push an edit outside Min..Max, and done refuses to close
 * on Send while the range is invalid. Prepare must run before exec: it sets the preset, the bounds
 * and the translation. Choice reads the answer afterwards. TQtMailFrontEnd uses this dialog for
 * AskSendAs and hands the mail server login to AskSmtpLoginModal.
 */
#include "app/pSendByEmailAsDlg.h"

#include "app/pLang.h"
#include "app/pQtLang.h"
#include "app/pSmtpLoginDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace paxid {

TfSendByEmailAsDlg::TfSendByEmailAsDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("fSendByEmailAsDlg");
    setWindowTitle(" Send By Email As");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    // SetFixedSize makes the dialog take its layout's size and keeps it from being resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    rbtnAsCabFile = new QRadioButton("As a cabinet file", this);
    rbtnAsCabFile->setObjectName("rbtnAsCabFile");
    rbtnAsMultiPageTif = new QRadioButton("As a multi-page TIFF file", this);
    rbtnAsMultiPageTif->setObjectName("rbtnAsMultiPageTif");
    layout->addWidget(rbtnAsCabFile);
    layout->addWidget(rbtnAsMultiPageTif);
    // Each control of the range row sits 10 pixels right of the one before.
    auto* range = new QHBoxLayout;
    range->setSpacing(10);
    lblPageFrom = new QLabel("From page", this);
    lblPageFrom->setObjectName("lblPageFrom");
    mePageFrom = new QLineEdit(this);
    mePageFrom->setObjectName("mePageFrom");
    lblPageTo = new QLabel("To page", this);
    lblPageTo->setObjectName("lblPageTo");
    mePageTo = new QLineEdit(this);
    mePageTo->setObjectName("mePageTo");
    for (QLineEdit* edit : {mePageFrom, mePageTo}) {
        edit->setFixedWidth(60);
        // Both edits route their events through eventFilter below, which is where digits are
        // checked.
        edit->installEventFilter(this);
    }
    range->addWidget(lblPageFrom);
    range->addWidget(mePageFrom);
    range->addWidget(lblPageTo);
    range->addWidget(mePageTo);
    range->addStretch();
    layout->addLayout(range);
    auto* buttons = new QHBoxLayout;
    bSend = new QPushButton("Send", this);
    bSend->setObjectName("bSend");
    bSend->setDefault(true);
    bCancel = new QPushButton("Cancel", this);
    bCancel->setObjectName("bCancel");
    buttons->addStretch();
    buttons->addWidget(bSend);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);
    connect(bSend, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The default shows a modal information box; tests replace this member to catch the text
    // instead.
    ShowRangeMessage = [this](const QString& text) {
        QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
    };
}

// With a null lang the widgets keep their built-in texts. With pageCount 0, Min 1 exceeds Max 0,
// so every digit is swallowed and done refuses every range.
void TfSendByEmailAsDlg::Prepare(int pageCount, const TLang* lang) {
    Lang = lang;
    if (lang != nullptr) {
        TranslateWidget(*lang, *this);
    }
    rbtnAsCabFile->setChecked(true);
    Min = 1;
    Max = pageCount;
    mePageFrom->setText("1");
    mePageTo->setText(QString::number(pageCount));
}

TSendAsChoice TfSendByEmailAsDlg::Choice() const {
    TSendAsChoice choice;
    // The two radio buttons share a parent and so exclude each other. Multi-page TIFF is reported
    // only when it is the checked one.
    choice.MultiPageTif = rbtnAsMultiPageTif->isChecked() && !rbtnAsCabFile->isChecked();
    bool ok = false;
    choice.FromPage = mePageFrom->text().toInt(&ok);
    // Text that does not parse, an empty edit included, is reported as -1.
    if (!ok) {
        choice.FromPage = -1;
    }
    choice.ToPage = mePageTo->text().toInt(&ok);
    if (!ok) {
        choice.ToPage = -1;
    }
    return choice;
}

// Returning true swallows the key; returning false lets the edit handle it. Only key presses in
// the two edits are judged.
bool TfSendByEmailAsDlg::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit == nullptr || event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // These keys always pass. Backspace can leave a value below Min or an empty edit, which done
    // then refuses.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Backspace) {
        return false;
    }
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint()) {
        return false;  // cursor keys and the like type nothing
    }
    // Allows one ASCII digit only. isDigit also accepts digits of other scripts, whose code points
    // lie above '9', so those are refused.
    if (text.size() != 1 || !text.at(0).isDigit() || text.at(0).unicode() > '9') {
        return true;
    }
    // The candidate is the selection replaced by the digit, or else the digit added at the end.
    // With Max 12, "1" plus "3" gives 13 and is swallowed, while "1" plus "2" gives 12 and is
    // accepted.
    QString candidate = edit->text();
    if (edit->hasSelectedText()) {
        candidate.replace(edit->selectionStart(), edit->selectedText().size(), text);
    } else {
        candidate += text;
    }
    bool ok = false;
    // toLongLong keeps a long run of digits from wrapping an int. Too many digits fail to parse
    // and are swallowed.
    const long long value = candidate.toLongLong(&ok);
    return !(ok && value >= Min && value <= Max);
}

// The first show prefixes the "To page" label once and centres the dialog. It centres over the
// parent's window when that is visible, or else over the available area of its screen.
void TfSendByEmailAsDlg::showEvent(QShowEvent* event) {
    if (!FShown) {
        FShown = true;
        lblPageTo->setText("  " + lblPageTo->text());
        if (parentWidget() == nullptr || !parentWidget()->isVisible()) {
            if (const QScreen* screen = this->screen()) {
                move(screen->availableGeometry().center() - rect().center());
            }
        } else {
            move(parentWidget()->window()->geometry().center() - rect().center());
        }
    }
    QDialog::showEvent(event);
}

// Only Send is checked; Cancel and close go straight through. With Min 1 and Max 10, the range
// 5..3 is refused and the dialog stays open. Without Lang, the message shows the key itself.
void TfSendByEmailAsDlg::done(int result) {
    if (result == QDialog::Accepted) {
        bool fromOk = false;
        bool toOk = false;
        const int from = mePageFrom->text().toInt(&fromOk);
        const int to = mePageTo->text().toInt(&toOk);
        if (!fromOk || !toOk || from < Min || to > Max || to < from) {
            const std::string text = Lang != nullptr ? Lang->Translate("RANGENOTSPECIFIED") : "RANGENOTSPECIFIED";
            if (ShowRangeMessage) {
                ShowRangeMessage(QString::fromStdString(text));
            }
            return;
        }
    }
    QDialog::done(result);
}

bool TQtMailFrontEnd::AskSendAs(int pageCount, TSendAsChoice& choice) {
    TfSendByEmailAsDlg dialog(FParent);
    dialog.Prepare(pageCount, FLang);
    const bool send = dialog.exec() == QDialog::Accepted;
    if (send) {
        // choice is written only on Send; after a cancel the caller's preset stays unchanged.
        choice = dialog.Choice();
    }
    return send;
}

std::optional<TMailLogin> TQtMailFrontEnd::AskSmtpLogin(const std::string& server, bool offerRemember) {
    return AskSmtpLoginModal(FParent, FLang, server, offerRemember);
}

}  // namespace paxid
