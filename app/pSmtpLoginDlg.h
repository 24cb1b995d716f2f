#pragma once

#include "app/pSendMail.h"

#include <QDialog>

#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace paxid {

class TLang;

// The login a mail server asks for: user and password (the password edit
// shows no text), and, when the settings allow keeping it, the choice to
// keep it. What is typed stays in the dialog and its result only; it is
// never written to the log.
class TfSmtpLoginDlg final : public QDialog {
    Q_OBJECT

public:
    explicit TfSmtpLoginDlg(QWidget* parent = nullptr);

    // server: scheme, host and port only; lang translates the captions (nullptr: as built).
    void Prepare(const std::string& server, bool offerRemember, const TLang* lang);
    TMailLogin Login() const;

    QLabel* lblServer = nullptr;
    QLabel* lblUser = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* edUser = nullptr;
    QLineEdit* edPassword = nullptr;
    QCheckBox* cbRemember = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
};

// Shows the dialog above modally over parent; nullopt when cancelled.
std::optional<TMailLogin> AskSmtpLoginModal(QWidget* parent, const TLang* lang, const std::string& server,
                                            bool offerRemember);

}  // namespace paxid
