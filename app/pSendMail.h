#pragma once

#include "app/pMAPIMail.h"

#include <optional>
#include <string>
#include <vector>

namespace paxid {

class TPaxidVW3;
class TPageRoot;
class TSettingsStore;

enum class TMailAttachmentForm { Cabinet, MultiPageTiff, Pdf };

// How the document goes out: the form and pages of the attachment and the
// message around it. EditDialog hands it to the composer; otherwise it goes
// to the SMTP server with the recipients given here.
struct TMailRequest {
    TMailAttachmentForm Form = TMailAttachmentForm::Cabinet;
    int FromPage = 1;   // 1-based, inclusive; -1 (as the dialog reports a non-number) counts as 1
    int ToPage = -1;    // -1: the last page
    bool EditDialog = true;
    std::vector<std::string> Recipients;  // "CC:"/"BCC:" prefixes as TMAPIMail takes them
    std::string Subject;
    std::string Body;
    std::string SenderAddress;
    std::string Composer = "xdg-email";
    TSmtpSettings Smtp;
};

// The choice of the "Send by e-mail as" dialog.
struct TSendAsChoice {
    bool MultiPageTif = false;
    int FromPage = 1;
    int ToPage = 1;
};

// What the user typed into the login prompt. Remember asks to keep it in
// the settings (honoured only when they allow it).
struct TMailLogin {
    std::string User;
    std::string Password;
    bool Remember = false;
};

// The window's part of mailing: the "Send by e-mail as" dialog and the
// login prompt of a server that wants one. The tool and the tests answer
// without a dialog.
class TMailFrontEnd {
public:
    virtual ~TMailFrontEnd() = default;
    // Shows the dialog preset to cabinet, 1..pageCount; false when cancelled.
    virtual bool AskSendAs(int pageCount, TSendAsChoice& choice) = 0;
    // Asks for user and password for server (scheme, host and port);
    // offerRemember shows the choice to keep them. nullopt: cancelled.
    virtual std::optional<TMailLogin> AskSmtpLogin(const std::string& server, bool offerRemember) {
        (void)server;
        (void)offerRemember;
        return std::nullopt;
    }
};

// The SMTP settings of a direct send from the window: the [Mail] values,
// the login prompt of frontEnd (when given) for a server that wants a login
// the settings do not hold, and a prompted login kept in store only when the
// settings allow it and the user asked for it.
TSmtpSettings WindowSmtpSettings(const TMailSettings& mail, TSettingsStore& store, TMailFrontEnd* frontEnd);

// Prepares the attachment of pages FromPage..ToPage in request.Form inside
// the temporary folder and sends it; every file made for the send is
// removed afterwards, whatever the outcome. The Simple MAPI code.
int MailDocument(TPaxidVW3& vw, const TMailRequest& request, std::string* errorText = nullptr);

// Document > Send to mail recipient: asks for the form and range, then
// mails through the composer, or straight to the server when the [Mail]
// settings say so (EditDialog False); codes above 1 show the "ErrMail"
// message, a cancelled login shows nothing.
void FileEmail(TPaxidVW3& vw, TMailFrontEnd& frontEnd, const std::string& composer = "xdg-email");
// Page > Send: the current page as a file of its own, named after its local
// file with "-pageN" before the extension. Nothing without a current page.
// Sent as FileEmail sends; frontEnd (may be nullptr) asks for a login.
void PageEMail(TPaxidVW3& vw, TMailFrontEnd* frontEnd, const std::string& composer = "xdg-email");
inline void PageEMail(TPaxidVW3& vw, const std::string& composer = "xdg-email") { PageEMail(vw, nullptr, composer); }

// The attachment name of page pageNo whose local file is localFileName:
// ".tiff" becomes ".tif", "-page" + pageNo goes before the extension.
std::string PageAttachmentName(const std::string& localFileName, int pageNo);

// The diagnostics package through the composer with the subject
// "PaxidVW Debug Information" (errors are ignored, as for the version dialog).
void SendDebugPackage(TPageRoot* root, const std::string& composer = "xdg-email");
// The same, sent straight to the server when the [Mail] settings of vw say so
// (EditDialog False, a server and a recipient in DebugTo or To), asking
// frontEnd (may be nullptr) for a login the server wants; else through the
// composer. The Simple MAPI code, which the window ignores.
int SendDebugPackage(TPaxidVW3& vw, TMailFrontEnd* frontEnd, const std::string& composer = "xdg-email");

}  // namespace paxid
