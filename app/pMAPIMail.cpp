/*
 * Turns the [Mail] settings into TMailSettings, stores a prompted login and sends TMAPIMail
 * messages. ReadMailSettings derives the SMTP URL from Server, Security and Port and turns To, Cc
 * and Bcc into Recipients lines that carry "CC:" and "BCC:" prefixes. TMAPIMail::Message parses
 * those prefixes back into the To, Cc and Bcc lists of a TMailMessage. Send hands that message to
 * the composer or to SMTP and records the code and text in LastError and LastErrorText.
 */
#include "app/pMAPIMail.h"

#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/settings/SettingsStore.h"

#include <charconv>
#include <cstring>
#include <strings.h>

namespace paxid {

namespace {

// Only a whole string of digits giving a positive int counts; "0", "-5", " 25", "25x", an empty
// string or an overflowing number give fallback.
int NumberOr(const std::optional<std::string>& text, int fallback) {
    if (!text) {
        return fallback;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() && value > 0 ? value : fallback;
}

// "a@b.c, Ann <ann@d.e>; x@y.z" as its addresses, blanks around each removed.
std::vector<std::string> SplitAddresses(const std::string& text) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    // Using <= counts the piece after the last separator; end is clamped, so a missing separator
    // ends the piece at the text's end. Empty pieces such as ",," add nothing.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(",;", start), text.size());
        const std::size_t first = text.find_first_not_of(" \t", start);
        if (first != std::string::npos && first < end) {
            // first < end makes end at least 1, and the backward search stops at the non-blank at
            // first at the latest.
            const std::size_t last = text.find_last_not_of(" \t", end - 1);
            addresses.push_back(text.substr(first, last - first + 1));
        }
        start = end + 1;
    }
    return addresses;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    // A text shorter than prefix meets its terminating NUL first and so never matches.
    return ::strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

}  // namespace

TMailSettings ReadMailSettings(const TSettingsStore& settings) {
    TMailSettings mail;
    const std::string server = settings.ReadString("Mail", "Server").value_or("");
    const std::string security = settings.ReadString("Mail", "Security").value_or("starttls");
    // "none", "tls" and "ssl" are matched without regard to case; any other value, "starttls"
    // included, leaves Smtp.Security as TSmtpSettings sets it.
    if (::strcasecmp(security.c_str(), "none") == 0) {
        mail.Smtp.Security = TSmtpSecurity::Plain;
    } else if (::strcasecmp(security.c_str(), "tls") == 0 || ::strcasecmp(security.c_str(), "ssl") == 0) {
        mail.Smtp.Security = TSmtpSecurity::Implicit;
    }
    const int port = NumberOr(settings.ReadString("Mail", "Port"), mail.Smtp.Security == TSmtpSecurity::Implicit ? 465 : 587);
    if (!server.empty()) {
        mail.Smtp.Url = std::string(mail.Smtp.Security == TSmtpSecurity::Implicit ? "smtps://" : "smtp://") + server +
                        ":" + std::to_string(port);
        mail.Configured = true;
    }
    mail.Sender = settings.ReadString("Mail", "Sender").value_or("");
    mail.Smtp.User = settings.ReadString("Mail", "User").value_or("");
    mail.Smtp.Password = settings.ReadString("Mail", "Password").value_or("");
    mail.Smtp.TimeoutSeconds = NumberOr(settings.ReadString("Mail", "Timeout"), 60);
    mail.Smtp.CaFile = settings.ReadString("Mail", "CaFile").value_or("");
    // EditDialog is off only for "False" and SavePassword is on only for "True", in any case; any
    // other value keeps the default.
    mail.EditDialog = ::strcasecmp(settings.ReadString("Mail", "EditDialog").value_or("True").c_str(), "False") != 0;
    mail.SavePassword = ::strcasecmp(settings.ReadString("Mail", "SavePassword").value_or("False").c_str(), "True") == 0;
    const std::pair<const char*, const char*> kinds[] = {{"To", ""}, {"Cc", "CC:"}, {"Bcc", "BCC:"}};
    for (const auto& [name, prefix] : kinds) {
        for (const std::string& address : SplitAddresses(settings.ReadString("Mail", name).value_or(""))) {
            mail.Recipients.push_back(prefix + address);
        }
    }
    // The fallback takes To alone, without the Cc or Bcc lists.
    mail.DebugRecipients = SplitAddresses(settings.ReadString("Mail", "DebugTo").value_or(""));
    if (mail.DebugRecipients.empty()) {
        mail.DebugRecipients = SplitAddresses(settings.ReadString("Mail", "To").value_or(""));
    }
    return mail;
}

bool StoreMailLogin(TSettingsStore& settings, const std::string& user, const std::string& password) {
    // Rereads the settings, so the SavePassword value stored now decides, not the one read when
    // the prompt opened.
    if (!ReadMailSettings(settings).SavePassword) {
        return false;
    }
    const TSettingValue values[] = {{"Mail", "User", user}, {"Mail", "Password", password}};
    for (const TSettingValue& value : values) {
        // Both values are checked before either is written, so a refused value means nothing is
        // written.
        if (!TSettingsStore::CanStore(value)) {
            return false;
        }
    }
    return settings.WriteValues(values);
}

TMailMessage TMAPIMail::Message() const {
    TMailMessage message;
    if (!SenderAddress.empty()) {
        // From is "Name <address>" only when a name differs from the address; without an address,
        // From stays empty.
        message.From = SenderName.empty() || SenderName == SenderAddress ? SenderAddress
                                                                         : SenderName + " <" + SenderAddress + ">";
    }
    message.Subject = Subject;
    message.Body = Body;
    for (const std::string& line : Recipients) {
        if (StartsWithNoCase(line, "CC:")) {
            // The prefix is removed without trimming, so "CC: a" adds " a" to Cc.
            message.Cc.push_back(line.substr(3));
        } else if (StartsWithNoCase(line, "BCC:")) {
            message.Bcc.push_back(line.substr(4));
        } else if (!line.empty()) {
            message.To.push_back(line);
        }
    }
    for (std::size_t i = 0; i < Attachments.size(); ++i) {
        // A missing or empty name at position i falls back to the file name of the path.
        const std::string name = i < AttachmentNames.size() && !AttachmentNames[i].empty() ? AttachmentNames[i]
                                                                                           : ExtractFileName(Attachments[i]);
        message.Attachments.push_back({Attachments[i], name});
    }
    return message;
}

bool TMAPIMail::Send() {
    WriteLog("TMAPIMail", "Send START");
    TMailResult result;
    try {
        // Message() is built on each call; an exception from either transport becomes kMailFailure
        // with its text.
        result = EditDialog ? SendWithComposer(Message(), Composer) : SendSmtp(Smtp, Message());
    } catch (const std::exception& error) {
        result.Code = kMailFailure;
        result.Text = error.what();
    }
    LastError = result.Code;
    LastErrorText = result.Text;
    WriteLog("TMAPIMail", "Send END (" + std::to_string(LastError) + ")");
    return LastError == kMailSuccess;
}

int SendSingleFile(const std::string& path, const std::string& name, const std::string& subject,
                   const std::string& noteText, const std::string& composer) {
    TMAPIMail mail;
    mail.Composer = composer;
    // EditDialog keeps its default of true, so this send goes through the composer.
    mail.Subject = subject;
    mail.Body = noteText;
    mail.Attachments = {path};
    mail.AttachmentNames = {name};
    mail.Send();
    return mail.LastError;
}

}  // namespace paxid
