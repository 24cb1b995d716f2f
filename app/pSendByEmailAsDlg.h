#pragma once

#include "app/pSendMail.h"

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace paxid {

class TLang;

// "Send by e-mail as": the form of the attachment (cabinet or multi-page
// TIFF) and the page range. The edits take only digits that keep their value
// within Min..Max; Send closes only on a valid range.
class TfSendByEmailAsDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TfSendByEmailAsDlg(QWidget* parent = nullptr);

    // The preset of FileEmail: cabinet, 1..pageCount; lang translates the
    // dialog and its message (nullptr: the keys themselves).
    void Prepare(int pageCount, const TLang* lang);
    TSendAsChoice Choice() const;

    QRadioButton* rbtnAsCabFile = nullptr;
    QRadioButton* rbtnAsMultiPageTif = nullptr;
    QLabel* lblPageFrom = nullptr;
    QLabel* lblPageTo = nullptr;
    QLineEdit* mePageFrom = nullptr;
    QLineEdit* mePageTo = nullptr;
    QPushButton* bSend = nullptr;
    QPushButton* bCancel = nullptr;
    int Min = 1;
    int Max = 1;
    const TLang* Lang = nullptr;
    // Shows the refusal of an invalid range (a message box; tests replace it).
    std::function<void(const QString& text)> ShowRangeMessage;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool FShown = false;
};

// The window's answer to FileEmail: the dialog above and the mail server
// login, each modal over parent.
class TQtMailFrontEnd final : public TMailFrontEnd {
public:
    TQtMailFrontEnd(QWidget* parent, const TLang* lang) : FParent(parent), FLang(lang) {}
    bool AskSendAs(int pageCount, TSendAsChoice& choice) override;
    std::optional<TMailLogin> AskSmtpLogin(const std::string& server, bool offerRemember) override;

private:
    QWidget* FParent;
    const TLang* FLang;
};

}  // namespace paxid
