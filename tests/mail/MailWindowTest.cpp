// Mail the window sends straight to the server ([Mail] EditDialog=False):
// the login prompt a server that wants a login brings up, answered here by
// code, against a real aiosmtpd server with STARTTLS; the diagnostics
// package sent the same way. The password never reaches the log, the
// settings (unless allowed) or the package.
#include "app/AppTestSupport.h"
#include "app/pSendByEmailAsDlg.h"
#include "app/pSmtpLoginDlg.h"
#include "foundation/pLog.h"
#include "mail/SmtpTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace paxid {
namespace {

using test::TSmtpServer;

// Sends from the viewer straight to an SMTP server and answers the modal dialogs from code.
// Configure writes the settings that choose the server, recipients and certificate.
// TDialogAnswerer polls every 20 ms for the active modal widget: it presses Send on the send-as
// dialog, and it records what the login dialog shows before passing it to the case's answer. Each
// case then checks the server's count, any message box, the settings file, the log and tmp. The
// no-composer path given to FileEmail, PageEMail and SendDebugPackage is never created.
constexpr const char* kPassword = "Wind0w-Secret-42";

// Answers the window's dialogs while a send runs: "Send by e-mail as" with
// Send, and the login prompt as the case says. Remembers what the prompt showed.
class TDialogAnswerer {
public:
    // The timer runs in the Qt event loop, so it still fires while the send's modal dialogs run
    // their own loops.
    explicit TDialogAnswerer(std::function<void(TfSmtpLoginDlg&)> answer) : FAnswer(std::move(answer)) {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }
    int Prompts = 0;
    bool PasswordMasked = false;
    bool RememberOffered = false;
    QString Server;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // qobject_cast gives null for any other widget or when there is no modal, so at most one
        // branch runs per poll.
        if (auto* sendAs = qobject_cast<TfSendByEmailAsDlg*>(modal)) {
            sendAs->bSend->click();
        } else if (auto* login = qobject_cast<TfSmtpLoginDlg*>(modal)) {
            ++Prompts;
            // These are read before the answer runs, because the answer closes the dialog.
            PasswordMasked = login->edPassword->echoMode() == QLineEdit::Password;
            RememberOffered = login->cbRemember->isVisible();
            Server = login->lblServer->text();
            FAnswer(*login);
        }
    }
    std::function<void(TfSmtpLoginDlg&)> FAnswer;
    QTimer FTimer;
};

// Fills in the user and password, sets the remember box and presses OK. remember is false unless
// given.
std::function<void(TfSmtpLoginDlg&)> TypeLogin(const char* user, const char* password, bool remember = false) {
    return [=](TfSmtpLoginDlg& dialog) {
        dialog.edUser->setText(user);
        dialog.edPassword->setText(password);
        dialog.cbRemember->setChecked(remember);
        dialog.bOK->click();
    };
}

class WindowMail : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Shared = new test::TScratchFolder;
        test::MakeSmtpCertificate(*Shared / "cert.pem", *Shared / "key.pem");
    }
    static void TearDownTestSuite() {
        delete Shared;
        Shared = nullptr;
    }
    // [Mail] for a direct send to server, with extra lines.
    void Configure(const TSmtpServer& server, const std::string& extra) {
        // The file is rewritten for each case, which replaces any password stored by an earlier
        // case.
        test::WriteFile(FFixture.FFolder / "config/Paxid Viewer.ini",
                        "[Mail]\nServer=127.0.0.1\nPort=" + std::to_string(server.Port) +
                            "\nSecurity=starttls\nEditDialog=False\nSender=viewer@example.org\nTo=ann@example.org\n"
                            "Cc=bob@example.org\nCaFile=" + (*Shared / "cert.pem") + "\n" + extra);
    }
    std::string Settings() { return test::ReadFile(FFixture.FFolder / "config/Paxid Viewer.ini"); }
    // Looks for text in every line that LogLines returns.
    bool LogHolds(const std::string& text) {
        for (const std::string& line : LogLines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    void ExpectNoTemporaryFiles() {
        for (const auto& entry : std::filesystem::directory_iterator(FFixture.FFolder / "tmp")) {
            EXPECT_NE(entry.path().filename().string().rfind("pxdtmp", 0), 0u) << entry.path();
        }
    }
    // Makes a two-page scan and opens it in a new controller window through the fixture.
    TPaxidVW3& LoadDocument() {
        test::MakeImage(FFixture.FFolder / "scan.tif", 2);
        TPaxidVW3& vw = FFixture.Controller({"paxidvw", FFixture.FFolder / "scan.tif"});
        vw.OpenCommandLine();
        FFixture.Load();
        return vw;
    }

    static test::TScratchFolder* Shared;
    test::TControllerFixture FFixture;
};
test::TScratchFolder* WindowMail::Shared = nullptr;

TEST_F(WindowMail, DocumentGoesStraightToTheServerWithThePromptedLogin) {
    TSmtpServer server(FFixture.FFolder, "server",
                       "--cert '" + (*Shared / "cert.pem") + "' --key '" + (*Shared / "key.pem") + "' --user ann --password " +
                           kPassword);
    ASSERT_GT(server.Port, 0);
    // Received is a running total: the cancelled case and the wrong-password case add nothing, so
    // the counts go 1, 1, 1, 2, 3.
    struct {
        const char* Name;
        std::string Extra;
        std::function<void(TfSmtpLoginDlg&)> Answer;
        int Received;         // messages on the server afterwards
        const char* Message;  // the message box, empty for none
        bool Stored;          // the login ends up in the settings
    } cases[] = {
        {"the typed login is used and not kept", "", TypeLogin("ann", kPassword), 1, "", false},
        {"cancel ends the send without a message", "", [](TfSmtpLoginDlg& d) { d.bCancel->click(); }, 1, "", false},
        {"a wrong password is a logon failure", "", TypeLogin("ann", "not-it-0"), 1, " 3", false},
        {"kept only when allowed and asked for", "SavePassword=True\n", TypeLogin("ann", kPassword, false), 2, "", false},
        {"allowed and asked for", "SavePassword=True\n", TypeLogin("ann", kPassword, true), 3, "", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Configure(server, c.Extra);
        TPaxidVW3& vw = LoadDocument();
        ASSERT_EQ(vw.PageRoot().ContentCount(), 2);
        FFixture.FMessages.Messages.clear();
        TDialogAnswerer answerer(c.Answer);
        TQtMailFrontEnd frontEnd(nullptr, &vw.Lang);
        FileEmail(vw, frontEnd, FFixture.FFolder / "no-composer");
        EXPECT_EQ(answerer.Prompts, 1);
        EXPECT_TRUE(answerer.PasswordMasked);
        // The remember box shows only when SavePassword=True is present, and that is the only
        // extra line these cases use.
        EXPECT_EQ(answerer.RememberOffered, !c.Extra.empty());
        // The prompt shows the server in the same URL form that the test server reports.
        EXPECT_EQ(answerer.Server.toStdString(), server.Url());
        EXPECT_EQ(server.Received(), c.Received);
        // An empty Message means no box. Otherwise the box text is ErrMail followed by the case's
        // suffix, such as " 3" for the refused login.
        if (*c.Message == '\0') {
            EXPECT_TRUE(FFixture.FMessages.Messages.empty());
        } else {
            ASSERT_EQ(FFixture.FMessages.Messages.size(), 1u);
            EXPECT_EQ(FFixture.FMessages.Messages[0].Text, vw.Lang.Translate("ErrMail") + c.Message);
        }
        // Only the last case may leave the password in the settings.
        EXPECT_EQ(Settings().find(kPassword) != std::string::npos, c.Stored) << Settings();
        EXPECT_FALSE(LogHolds(kPassword));
        EXPECT_FALSE(LogHolds("not-it-0"));
        ExpectNoTemporaryFiles();
    }
    // What the server took: the cabinet, to the recipients of the settings, over TLS.
    const nlohmann::json envelope = server.Envelope(1);
    EXPECT_EQ(envelope["mail_from"], "viewer@example.org");
    EXPECT_EQ(envelope["rcpt_tos"], nlohmann::json({"ann@example.org", "bob@example.org"}));
    EXPECT_TRUE(envelope["tls"].get<bool>());
    const nlohmann::json message = server.Message(1);
    EXPECT_EQ(message["to"], "ann@example.org");
    EXPECT_EQ(message["cc"], "bob@example.org");
    ASSERT_EQ(message["attachments"].size(), 1u);
    EXPECT_EQ(message["attachments"][0]["name"], "Paxid.paxidcab");

    // A kept login is used without asking.
    TPaxidVW3& vw = LoadDocument();
    TDialogAnswerer answerer([](TfSmtpLoginDlg& d) { d.bCancel->click(); });
    TQtMailFrontEnd frontEnd(nullptr, &vw.Lang);
    // The second page, which is attached as scan-page2.tif.
    vw.PageRoot().SetCurrentContentIndex(1);
    PageEMail(vw, &frontEnd, FFixture.FFolder / "no-composer");
    EXPECT_EQ(answerer.Prompts, 0);
    // The fourth message, after the three sends accepted in the cases.
    ASSERT_EQ(server.Received(), 4);
    EXPECT_EQ(server.Message(4)["attachments"][0]["name"], "scan-page2.tif");
}

TEST_F(WindowMail, DiagnosticsPackageGoesStraightToTheServer) {
    TSmtpServer server(FFixture.FFolder, "server",
                       "--cert '" + (*Shared / "cert.pem") + "' --key '" + (*Shared / "key.pem") + "' --user ann --password " +
                           kPassword);
    ASSERT_GT(server.Port, 0);
    // DebugTo sends the package to its own address instead of the To and Cc from the settings.
    Configure(server, "DebugTo=support@example.org\n");
    TPaxidVW3& vw = LoadDocument();
    TQtMailFrontEnd frontEnd(nullptr, &vw.Lang);
    {
        // Inside its own block, so this answerer and its timer are gone before the cancelling one
        // is made.
        TDialogAnswerer answerer(TypeLogin("ann", kPassword));
        EXPECT_EQ(SendDebugPackage(vw, &frontEnd, FFixture.FFolder / "no-composer"), 0);
        EXPECT_EQ(answerer.Prompts, 1);
    }
    ASSERT_EQ(server.Received(), 1);
    EXPECT_EQ(server.Envelope(1)["rcpt_tos"], nlohmann::json({"support@example.org"}));
    const nlohmann::json message = server.Message(1);
    EXPECT_EQ(message["subject"], "PaxidVW Debug Information");
    EXPECT_EQ(message["to"], "support@example.org");
    ASSERT_EQ(message["attachments"].size(), 1u);
    EXPECT_EQ(message["attachments"][0]["name"], "_debug.zip");
    const std::string package = FFixture.FFolder / "program/_debug.zip";
    EXPECT_EQ(message["attachments"][0]["sha256"], test::Sha256(package));
    // The package holds the log, and the log holds no password.
    EXPECT_NE(test::RunCapturingOutput("unzip -l '" + package + "'").Out.find("_debugcurr.log"), std::string::npos);
    // grep -q exits with 1 when the extracted contents do not hold the password.
    EXPECT_EQ(test::RunCommand("unzip -p '" + package + "' | grep -q '" + kPassword + "'"), 1);
    // The raw message, with the attachment encoded, must not hold it either.
    EXPECT_EQ(server.RawMessage(1).find(kPassword), std::string::npos);

    // Cancelled at the prompt: nothing sent, the code says cancelled.
    TDialogAnswerer cancelling([](TfSmtpLoginDlg& d) { d.bCancel->click(); });
    // 1 is the cancelled code. SavePassword is not set, so the login typed earlier was not stored.
    EXPECT_EQ(SendDebugPackage(vw, &frontEnd, FFixture.FFolder / "no-composer"), 1);
    EXPECT_EQ(server.Received(), 1);
    EXPECT_EQ(Settings().find(kPassword), std::string::npos);
}

}  // namespace
}  // namespace paxid
