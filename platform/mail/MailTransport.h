#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace paxid {

// One attachment: the file to read and the name the recipient sees.
struct TMailAttachment {
    std::string Path;
    std::string Name;
};

// A message as both transports take it. Addresses are plain
// ("ann@example.org") or with a display name ("Ann <ann@example.org>").
struct TMailMessage {
    std::string From;
    std::vector<std::string> To;
    std::vector<std::string> Cc;
    std::vector<std::string> Bcc;
    std::string Subject;
    std::string Body;
    std::vector<TMailAttachment> Attachments;
};

// The Simple MAPI result codes the transports answer with.
inline constexpr int kMailSuccess = 0;
inline constexpr int kMailUserAbort = 1;
inline constexpr int kMailFailure = 2;
inline constexpr int kMailLoginFailure = 3;
inline constexpr int kMailAttachmentNotFound = 11;
inline constexpr int kMailAttachmentOpenFailure = 12;
inline constexpr int kMailUnknownRecipient = 14;
inline constexpr int kMailNetworkFailure = 23;
inline constexpr int kMailInvalidRecipients = 25;

// The text of a Simple MAPI code ("User cancelled request", ...,
// "Unknown Error Code: 99").
std::string MapiErrorText(int code);

// The message in Internet format (RFC 5322 with MIME): text part, then each
// attachment base64-encoded under its name. Bcc recipients get no header.
// False when an attachment cannot be read.
bool BuildMimeMessage(const TMailMessage& message, std::string& mime, int& errorCode);

// The same text produced piece by piece as a transport reads it: the
// attachments stay in their files and are encoded block by block, so a large
// one is never held in memory whole. One thread at a time.
class TMimeReader {
public:
    TMimeReader();
    ~TMimeReader();
    TMimeReader(const TMimeReader&) = delete;
    TMimeReader& operator=(const TMimeReader&) = delete;

    // Opens every attachment; false with the Simple MAPI code (11 not found,
    // 12 cannot be opened) when one cannot be.
    bool Open(const TMailMessage& message, int& errorCode);
    // The next bytes into buffer: how many, 0 at the end, -1 when a file cannot be read.
    std::ptrdiff_t Read(char* buffer, std::size_t size);
    // Back to the first byte, for a second attempt; false when a file cannot be rewound.
    bool Rewind();

private:
    struct TSegment {
        std::string Text;  // literal text, when File is -1
        int File = -1;     // an attachment to encode
    };
    void CloseFiles();
    std::vector<TSegment> FSegments;
    std::size_t FSegment = 0;
    std::string FPending;
    std::size_t FPendingOffset = 0;
    std::vector<char> FBlock = std::vector<char>(57 * 4096);
    bool FFailed = false;
};

enum class TSmtpSecurity {
    StartTls,  // smtp:// upgraded with STARTTLS; refused when the server does not offer it
    Plain,     // smtp:// without encryption (only when the user asked for it)
    Implicit,  // smtps://
};

// Where and how SMTP mail goes.
struct TSmtpSettings {
    std::string Url;        // smtp://host:port or smtps://host:port
    TSmtpSecurity Security = TSmtpSecurity::StartTls;
    std::string User;       // empty: no login
    std::string Password;
    int TimeoutSeconds = 60;
    std::string CaFile;     // a certificate authority file besides the system's; empty: the system's only
    // Asked for user and password when the server wants a login and none was
    // given; nullopt (or an empty user) cancels the send with the user-abort code.
    std::function<std::optional<std::pair<std::string, std::string>>()> PromptCredentials;
    // Told the login PromptCredentials gave once the server accepted the message.
    std::function<void(const std::string& user, const std::string& password)> OnPromptedLoginAccepted;
};

struct TMailResult {
    int Code = kMailSuccess;
    std::string Text;  // what went wrong, without credentials
};

// The server part of an SMTP URL for log lines and messages: scheme, host
// and port, never a user or password.
std::string SmtpUrlForDisplay(const std::string& url);

// Sends message over SMTP with libcurl. The envelope holds To, Cc and Bcc.
TMailResult SendSmtp(const TSmtpSettings& settings, const TMailMessage& message);
// Sends an already built message (as BuildMimeMessage makes).
TMailResult SendSmtpData(const TSmtpSettings& settings, const std::string& from, const std::vector<std::string>& recipients,
                         const std::string& data);

// Hands message to the desktop's mail composer (xdg-email) and waits until
// the composer has exited, so the attachments may be removed afterwards.
// The composer's exit status becomes a Simple MAPI code: 0 sent to the
// composer, 3 (no method available) the user-abort code 1, missing or
// unreadable attachments 11 and 12, others 2.
TMailResult SendWithComposer(const TMailMessage& message, const std::string& program = "xdg-email");

}  // namespace paxid
