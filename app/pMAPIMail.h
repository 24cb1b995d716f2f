#pragma once

#include "platform/mail/MailTransport.h"

#include <string>
#include <vector>

namespace paxid {

class TSettingsStore;

// The mail settings, section [Mail] of the settings file:
//   Server    host name of the SMTP server (empty: no SMTP sending)
//   Port      its port (default 587, 465 with Security=tls)
//   Security  starttls (default: the connection must be upgraded), tls
//             (smtps:// from the start) or none (plain SMTP)
//   Sender    the sender address of mail sent without the composer
//   User, Password  the login, when the server wants one; without them
//             the user is asked when a prompt exists
//   Timeout   seconds without an answer before a send fails (default 60)
//   CaFile    a certificate authority file trusted besides the system's
//   EditDialog  "True" (default): the window hands mail to the desktop's
//             composer; "False": it sends straight to Server
//   To, Cc, Bcc  the recipients of mail the window sends straight (several
//             separated by "," or ";")
//   DebugTo   the recipient of the diagnostics package sent straight (default: To)
//   SavePassword  "True" lets the login prompt keep what the user typed in
//             User and Password; otherwise a prompted login is never stored
struct TMailSettings {
    TSmtpSettings Smtp;
    std::string Sender;
    bool Configured = false;  // a server is set
    bool EditDialog = true;
    std::vector<std::string> Recipients;       // "CC:"/"BCC:" prefixes as TMAPIMail takes them
    std::vector<std::string> DebugRecipients;
    bool SavePassword = false;
    // Whether the window sends without the composer.
    bool SendsDirectly() const { return Configured && !EditDialog; }
};
TMailSettings ReadMailSettings(const TSettingsStore& settings);
// Keeps a login the user typed into the prompt (only when SavePassword allows it).
bool StoreMailLogin(TSettingsStore& settings, const std::string& user, const std::string& password);

// A message with attachments for one send, through the desktop's mail
// composer when EditDialog is on, else straight to the SMTP server of the
// settings. Created for one send; not shared between threads.
class TMAPIMail {
public:
    std::string Subject;
    std::string Body;
    // One per line: "CC:" and "BCC:" (any case) mark copies and blind copies.
    std::vector<std::string> Recipients;
    std::vector<std::string> Attachments;
    // Names shown for the attachments by position; a missing one is the file name of the path.
    std::vector<std::string> AttachmentNames;
    bool EditDialog = true;
    bool ResolveNames = false;   // kept for callers; addresses are used as written
    bool RequestReceipt = false;
    std::string SenderName;
    std::string SenderAddress;
    // The transports: the composer program and the SMTP server.
    std::string Composer = "xdg-email";
    TSmtpSettings Smtp;

    // The Simple MAPI code of the last send (0 = success) and its text.
    int LastError = 0;
    std::string LastErrorText;

    // Sends; true when the code is 0. Writes "Send START" and "Send END (code)".
    bool Send();
    // The message as the transports take it.
    TMailMessage Message() const;
};

// One attachment in a message of its own through the composer (the
// diagnostics package, a page, a cabinet); the Simple MAPI code.
int SendSingleFile(const std::string& path, const std::string& name, const std::string& subject,
                   const std::string& noteText, const std::string& composer = "xdg-email");

}  // namespace paxid
