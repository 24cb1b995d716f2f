/*
 * Builds the mail server login dialog in code: a server label, user and password edits, a
 * keep-login check box, and OK and Cancel buttons. Prepare sets the server text and decides
 * whether the check box is offered; Login reads the typed values after the dialog is accepted.
 * AskSmtpLoginModal runs construct, Prepare, exec and Login in that order and returns nullopt when
 * the dialog is not accepted.
 */
#include "app/pSmtpLoginDlg.h"

#include "app/pQtLang.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace paxid {

TfSmtpLoginDlg::TfSmtpLoginDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("fSmtpLoginDlg");
    setWindowTitle("Mail server login");
    // Fixed-size hint plus close button only; with SetFixedSize below, the window takes its
    // content's size and cannot be resized.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    lblServer = new QLabel(this);
    lblServer->setObjectName("lblServer");
    layout->addWidget(lblServer);
    auto* form = new QFormLayout;
    lblUser = new QLabel("User", this);
    lblUser->setObjectName("lblUser");
    edUser = new QLineEdit(this);
    edUser->setObjectName("edUser");
    edUser->setMinimumWidth(240);
    lblPassword = new QLabel("Password", this);
    lblPassword->setObjectName("lblPassword");
    edPassword = new QLineEdit(this);
    edPassword->setObjectName("edPassword");
    edPassword->setEchoMode(QLineEdit::Password);
    // No input method or completion may keep what is typed here.
    edPassword->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    form->addRow(lblUser, edUser);
    form->addRow(lblPassword, edPassword);
    layout->addLayout(form);
    cbRemember = new QCheckBox("Remember this login", this);
    cbRemember->setObjectName("cbRemember");
    layout->addWidget(cbRemember);
    auto* buttons = new QHBoxLayout;
    bOK = new QPushButton("OK", this);
    bOK->setObjectName("bOK");
    bOK->setDefault(true);
    bCancel = new QPushButton("Cancel", this);
    bCancel->setObjectName("bCancel");
    buttons->addStretch();
    buttons->addWidget(bOK);
    buttons->addWidget(bCancel);
    layout->addLayout(buttons);
    connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // OK needs a user name.
    bOK->setEnabled(false);
    connect(edUser, &QLineEdit::textChanged, this, [this](const QString& text) { bOK->setEnabled(!text.trimmed().isEmpty()); });
}

// The check box is unchecked on each call and both hidden and disabled when not offered. Login
// tests isEnabled, so Remember can be true only when the box was offered.
void TfSmtpLoginDlg::Prepare(const std::string& server, bool offerRemember, const TLang* lang) {
    if (lang != nullptr) {
        TranslateWidget(*lang, *this);
    }
    lblServer->setText(QString::fromStdString(server));
    cbRemember->setChecked(false);
    cbRemember->setVisible(offerRemember);
    cbRemember->setEnabled(offerRemember);
    edUser->setFocus();
}

// The user name is trimmed, as in the OK check, while the password is taken exactly as typed.
TMailLogin TfSmtpLoginDlg::Login() const {
    TMailLogin login;
    login.User = edUser->text().trimmed().toStdString();
    login.Password = edPassword->text().toStdString();
    login.Remember = cbRemember->isEnabled() && cbRemember->isChecked();
    return login;
}

std::optional<TMailLogin> AskSmtpLoginModal(QWidget* parent, const TLang* lang, const std::string& server,
                                            bool offerRemember) {
    TfSmtpLoginDlg dialog(parent);
    dialog.Prepare(server, offerRemember, lang);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    TMailLogin login = dialog.Login();
    // The password leaves the widget tree with the result only.
    dialog.edPassword->clear();
    return login;
}

}  // namespace paxid
