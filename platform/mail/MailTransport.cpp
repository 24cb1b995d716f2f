/*
 * Turns a mail message into MIME text and delivers it either over SMTP through libcurl or by
 * handing it to the desktop composer program. TMimeReader lays the message out as literal text
 * segments alternating with open attachment files, and its Read encodes each file block by block
 * as libcurl pulls the upload through ReadUpload. SendSmtp and SendSmtpData both end in
 * SendUpload, which may run SendOnce twice: once as configured, then once more with a prompted
 * login after the upload is rewound. Every outcome is a Simple MAPI code with its text from
 * MapiErrorText.
 */
#include "platform/mail/MailTransport.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/net/CurlLibrary.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace paxid {

// The code is the table index, so 14 gives "Unknown recipient"; entry 7 has no text and, like any
// code past the last entry (26), falls to the generic text carrying the number.
std::string MapiErrorText(int code) {
    static const char* const kTexts[] = {
        "Success",                  "User cancelled request", "General MAPI failure", "Logon failure",
        "Disk full",                "Insufficient memory",    "Access denied",        nullptr,
        "Too many sessions",        "Too many files open",    "Too many recipients",  "Attachment not found",
        "Failed to open attachment", "Failed to write attachment", "Unknown recipient", "Invalid recipient type",
        "No messages",              "Invalid message",        "Text too large.",      "Invalid session",
        "Type not supported",       "Ambiguous recipient",    "Message in use",       "Network failure",
        "Invalid edit fields",      "Invalid recipients",     "Not supported",
    };
    if (code >= 1 && code < static_cast<int>(std::size(kTexts)) && kTexts[code] != nullptr) {
        return kTexts[code];
    }
    return "Unknown Error Code: " + std::to_string(code);
}

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 in lines of 76 characters, each ended by CR LF.
void AppendBase64(std::string& out, const char* data, std::size_t size) {
    // Reserves 4 characters per 3 bytes plus a CR LF per 57 input bytes, with slack for the last
    // partial group and line: 570 bytes reserve 760 + 20 + 8.
    out.reserve(out.size() + size * 4 / 3 + size / 57 * 2 + 8);
    std::size_t column = 0;
    // Each pass packs three bytes into one 24-bit number and emits four 6-bit indexes; missing
    // bytes count as zero and their characters become '=' padding, so 4 bytes give 4 + 2
    // characters and "==".
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t a = static_cast<unsigned char>(data[i]);
        const std::uint32_t b = i + 1 < size ? static_cast<unsigned char>(data[i + 1]) : 0;
        const std::uint32_t c = i + 2 < size ? static_cast<unsigned char>(data[i + 2]) : 0;
        const std::uint32_t triple = (a << 16) | (b << 8) | c;
        out += kBase64[(triple >> 18) & 63];
        out += kBase64[(triple >> 12) & 63];
        out += i + 1 < size ? kBase64[(triple >> 6) & 63] : '=';
        out += i + 2 < size ? kBase64[triple & 63] : '=';
        column += 4;
        // 76 characters are 19 groups, that is 57 input bytes per line.
        if (column == 76) {
            out += "\r\n";
            column = 0;
        }
    }
    // A final short line gets its CR LF too, so any non-empty input ends in a line break.
    if (column != 0) {
        out += "\r\n";
    }
}

// Only printable ASCII 32 to 126 counts as plain; a tab, a control character or any UTF-8 byte
// sends the text to encoding.
bool IsPlainAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 32 && u < 127;
    });
}

// A header value: as it is when plain ASCII, else an RFC 2047 encoded word.
std::string EncodeHeaderText(const std::string& text) {
    if (IsPlainAscii(text)) {
        return text;
    }
    std::string encoded = "=?UTF-8?B?";
    std::string base64;
    AppendBase64(base64, text.data(), text.size());
    // AppendBase64 breaks lines every 76 characters; inside a header value those breaks would end
    // the header, so they are taken out.
    base64.erase(std::remove_if(base64.begin(), base64.end(), [](char c) { return c == '\r' || c == '\n'; }),
                 base64.end());
    return encoded + base64 + "?=";
}

// A file name parameter: quoted when plain, else RFC 2231 percent-encoded UTF-8.
std::string NameParameter(const char* parameter, const std::string& name) {
    // Quotes and backslashes would need escaping in the quoted form, so they also take the encoded
    // form. "a b.pdf" gives name="a b.pdf"; a name starting with the UTF-8 bytes C3 A9 gives
    // name*=UTF-8''%C3%A9 and the rest.
    if (IsPlainAscii(name) && name.find_first_of("\"\\") == std::string::npos) {
        return std::string(parameter) + "=\"" + name + "\"";
    }
    std::string encoded = std::string(parameter) + "*=UTF-8''";
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Letters, digits and "-._~" stay as they are; every other byte, the space included,
        // becomes %XX in upper-case hex.
        if (std::isalnum(u) || std::strchr("-._~", c) != nullptr) {
            encoded += c;
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", u);
            encoded += hex;
        }
    }
    return encoded;
}

// Removes line breaks, so no text can add a header of its own.
std::string OneLine(std::string text) {
    // Each CR or LF becomes a space, so a value holding a line break and "Bcc: x" stays one header
    // line.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return text;
}

// Comma-separated, each address flattened by OneLine; an empty list gives an empty string.
std::string JoinAddresses(const std::vector<std::string>& addresses) {
    std::string joined;
    for (const std::string& address : addresses) {
        joined += (joined.empty() ? "" : ", ") + OneLine(address);
    }
    return joined;
}

// Chooses by the text after the last dot, case-insensitively, so "Scan.TIFF" is image/tiff; no dot
// or an unknown extension gives application/octet-stream.
std::string ContentTypeOf(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == "tif" || ext == "tiff") return "image/tiff";
    if (ext == "pdf") return "application/pdf";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "png") return "image/png";
    if (ext == "txt") return "text/plain";
    if (ext == "zip") return "application/zip";
    return "application/octet-stream";
}

// Carries 64 random bits; the underscore is outside the base64 alphabet, so no encoded part can
// contain a boundary line.
std::string Boundary() {
    std::random_device device;
    char text[64];
    std::snprintf(text, sizeof text, "=_paxid_%08x%08x", device(), device());
    return text;
}

// The offset is written as +0000 because gmtime_r gives the time in UTC.
std::string DateHeader() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
    return text;
}

// The bare address inside "Name <address>".
std::string BareAddress(const std::string& address) {
    const std::size_t open = address.rfind('<');
    const std::size_t close = address.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open) {
        return address.substr(open + 1, close - open - 1);
    }
    return address;
}

// "<address>" for the SMTP envelope (built in steps: GCC 12 misreads the
// concatenation of a literal and a temporary at -O3).
std::string EnvelopeAddress(const std::string& address) {
    std::string envelope(1, '<');
    envelope.append(BareAddress(address));
    envelope.push_back('>');
    return envelope;
}

}  // namespace

TMimeReader::TMimeReader() = default;

TMimeReader::~TMimeReader() { CloseFiles(); }

// Each descriptor is closed and marked -1, so a later call or the destructor closes nothing twice;
// the segments themselves are kept.
void TMimeReader::CloseFiles() {
    for (TSegment& segment : FSegments) {
        if (segment.File >= 0) {
            ::close(segment.File);
            segment.File = -1;
        }
    }
}

// Builds every segment up front. The headers, the base64 body and each attachment's part header
// are literal text, each attachment file is a segment of its own between them, and the closing
// boundary is the last text. Bcc addresses never reach the headers.
bool TMimeReader::Open(const TMailMessage& message, int& errorCode) {
    CloseFiles();
    FSegments.clear();
    const std::string boundary = Boundary();
    std::string head;
    head += "Date: " + DateHeader() + "\r\n";
    if (!message.From.empty()) {
        head += "From: " + OneLine(message.From) + "\r\n";
    }
    if (!message.To.empty()) {
        head += "To: " + JoinAddresses(message.To) + "\r\n";
    }
    if (!message.Cc.empty()) {
        head += "Cc: " + JoinAddresses(message.Cc) + "\r\n";
    }
    // The Subject header is written even when empty, flattened first and then encoded when not
    // plain ASCII.
    head += "Subject: " + EncodeHeaderText(OneLine(message.Subject)) + "\r\n";
    head += "MIME-Version: 1.0\r\n";
    head += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    head += "This is a message in MIME format.\r\n";
    head += "--" + boundary + "\r\n";
    head += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    AppendBase64(head, message.Body.data(), message.Body.size());
    for (const TMailAttachment& attachment : message.Attachments) {
        const int file = ::open(attachment.Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) {
            // ENOENT is reported as not found (11), any other open error as cannot open (12);
            // files opened for earlier attachments are closed before returning.
            errorCode = errno == ENOENT ? kMailAttachmentNotFound : kMailAttachmentOpenFailure;
            CloseFiles();
            FSegments.clear();
            return false;
        }
        head += "--" + boundary + "\r\n";
        head += "Content-Type: " + ContentTypeOf(attachment.Name) + "; " + NameParameter("name", OneLine(attachment.Name)) + "\r\n";
        head += "Content-Transfer-Encoding: base64\r\n";
        head += "Content-Disposition: attachment; " + NameParameter("filename", OneLine(attachment.Name)) + "\r\n\r\n";
        // The text built so far, ending with this attachment's part header, becomes one segment
        // and head starts over, so literal and file segments alternate.
        FSegments.push_back({std::move(head), -1});
        head.clear();
        FSegments.push_back({std::string(), file});
    }
    head += "--" + boundary + "--\r\n";
    FSegments.push_back({std::move(head), -1});
    // Puts the reading state at the first byte; for the files just opened the seek only confirms
    // offset 0.
    Rewind();
    errorCode = kMailSuccess;
    return true;
}

// Every file is sought back to 0 even after one fails; a failure leaves FFailed set, so Read
// answers -1 until a later Rewind succeeds.
bool TMimeReader::Rewind() {
    FSegment = 0;
    FPending.clear();
    FPendingOffset = 0;
    FFailed = false;
    for (const TSegment& segment : FSegments) {
        if (segment.File >= 0 && ::lseek(segment.File, 0, SEEK_SET) != 0) {
            FFailed = true;
        }
    }
    return !FFailed;
}

// Copies from FPending, the encoded text not yet handed out, and refills it from the next segment
// when it runs dry: a text segment is taken whole, a file segment one block at a time. Fewer than
// size bytes come back only at the end; a read error returns -1 and drops what this call had
// copied.
std::ptrdiff_t TMimeReader::Read(char* buffer, std::size_t size) {
    std::size_t filled = 0;
    while (filled < size && !FFailed) {
        if (FPendingOffset < FPending.size()) {
            const std::size_t n = std::min(size - filled, FPending.size() - FPendingOffset);
            std::memcpy(buffer + filled, FPending.data() + FPendingOffset, n);
            FPendingOffset += n;
            filled += n;
            continue;
        }
        if (FSegment >= FSegments.size()) {
            break;
        }
        FPending.clear();
        FPendingOffset = 0;
        const TSegment& segment = FSegments[FSegment];
        if (segment.File < 0) {
            FPending = segment.Text;
            ++FSegment;
            continue;
        }
        // A whole number of 57-byte groups gives whole 76-character lines, so
        // the blocks join into the same text as one encoding of the file.
        std::size_t got = 0;
        // Loops until the block is full or the file ends, since read may return fewer bytes than
        // asked; EINTR is retried.
        while (got < FBlock.size()) {
            const ssize_t n = ::read(segment.File, FBlock.data() + got, FBlock.size() - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                FFailed = true;
                break;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (FFailed) {
            break;
        }
        // Nothing left in the file: the next segment follows with no text added, which also covers
        // an empty attachment.
        if (got == 0) {
            ++FSegment;
            continue;
        }
        AppendBase64(FPending, FBlock.data(), got);
        // A short block means end of file, so the segment is done; a full block keeps it, and for
        // a file of exactly 57 * 4096 bytes the next pass reads 0 bytes and moves on.
        if (got < FBlock.size()) {
            ++FSegment;
        }
    }
    if (FFailed) {
        return -1;
    }
    return static_cast<std::ptrdiff_t>(filled);
}

// Gathers the reader's whole output in memory, 256 KiB per read; a read failure empties mime and
// reports code 12.
bool BuildMimeMessage(const TMailMessage& message, std::string& mime, int& errorCode) {
    mime.clear();
    TMimeReader reader;
    if (!reader.Open(message, errorCode)) {
        return false;
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
        const std::ptrdiff_t n = reader.Read(buffer.data(), buffer.size());
        if (n < 0) {
            errorCode = kMailAttachmentOpenFailure;
            mime.clear();
            return false;
        }
        if (n == 0) {
            break;
        }
        mime.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return true;
}

std::string SmtpUrlForDisplay(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) {
        return url;
    }
    const std::size_t hostStart = scheme + 3;
    const std::size_t at = url.find('@', hostStart);
    const std::size_t slash = url.find('/', hostStart);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        return url.substr(0, hostStart) + url.substr(at + 1);
    }
    return url;
}

namespace {

// curl_global_init runs once per process; call_once keeps concurrent first sends from running it
// twice.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { Curl().global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlDeleter {
    void operator()(CURL* handle) const { Curl().easy_cleanup(handle); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};

// Where libcurl takes the message from: the reader of a message being sent.
struct TUpload {
    // The callers set one of the two: Reader for a streamed message, or Data for a built text read
    // from Offset.
    TMimeReader* Reader = nullptr;
    const std::string* Data = nullptr;
    std::size_t Offset = 0;
};

// libcurl's read callback: up to size * count bytes, 0 at the end. A reader failure becomes
// CURL_READFUNC_ABORT, which ends the transfer as CURLE_ABORTED_BY_CALLBACK, and CodeOf maps that
// to 12.
std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<TUpload*>(user);
    const std::size_t wanted = size * count;
    if (upload->Reader != nullptr) {
        const std::ptrdiff_t n = upload->Reader->Read(buffer, wanted);
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(wanted, upload->Data->size() - upload->Offset);
    std::memcpy(buffer, upload->Data->data() + upload->Offset, n);
    upload->Offset += n;
    return n;
}

// The server's answer when it wants a login before it takes mail.
constexpr long kAuthenticationRequired = 530;

// Local read failures become 12; for any other libcurl error the server's last reply decides: 535
// and 530 are login failures, 550, 553 and 501 an unknown recipient, and anything else, a missing
// reply included, a network failure.
int CodeOf(CURLcode code, long response) {
    switch (code) {
    case CURLE_OK:
        return kMailSuccess;
    case CURLE_LOGIN_DENIED:
        return kMailLoginFailure;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK:
        return kMailAttachmentOpenFailure;
    default:
        if (response == 535 || response == kAuthenticationRequired) {
            return kMailLoginFailure;
        }
        // A refused recipient ends the transfer with the server's 5xx answer.
        if (response == 550 || response == 553 || response == 501) {
            return kMailUnknownRecipient;
        }
        return kMailNetworkFailure;
    }
}

struct TAttempt {
    CURLcode Code = CURLE_OK;
    long Response = 0;
    std::string Error;
};

// One connection that sends the upload's message with the login given (none when user is empty).
TAttempt SendOnce(const TSmtpSettings& settings, bool implicit, const std::string& from, curl_slist* recipients,
                  TUpload& upload, const std::string& user, const std::string& password) {
    TAttempt attempt;
    // A new easy handle per attempt, freed by TCurlDeleter on every return.
    std::unique_ptr<CURL, TCurlDeleter> curl(Curl().easy_init());
    if (!curl) {
        attempt.Code = CURLE_OUT_OF_MEMORY;
        return attempt;
    }
    CURL* handle = curl.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Curl().easy_setopt(handle, CURLOPT_URL, settings.Url.c_str());
    // Only smtp and smtps are allowed, so the URL cannot lead libcurl to another protocol.
    Curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    Curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    Curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // Connecting is capped at 30 seconds even when the general time-out is longer: 60 gives 30, 10
    // gives 10.
    Curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(std::min(settings.TimeoutSeconds, 30)));
    // A server that stops answering ends the send after the time-out.
    Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.TimeoutSeconds));
    Curl().easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(settings.TimeoutSeconds));
    // Large reads keep the per-call cost of the upload small.
    Curl().easy_setopt(handle, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024L);
    if (!implicit) {
        Curl().easy_setopt(handle, CURLOPT_USE_SSL,
                         settings.Security == TSmtpSecurity::Plain ? static_cast<long>(CURLUSESSL_NONE)
                                                                   : static_cast<long>(CURLUSESSL_ALL));
    }
    if (!settings.CaFile.empty()) {
        Curl().easy_setopt(handle, CURLOPT_CAINFO, settings.CaFile.c_str());
    }
    if (!user.empty()) {
        Curl().easy_setopt(handle, CURLOPT_USERNAME, user.c_str());
        Curl().easy_setopt(handle, CURLOPT_PASSWORD, password.c_str());
    }
    Curl().easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
    Curl().easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
    Curl().easy_setopt(handle, CURLOPT_READFUNCTION, &ReadUpload);
    Curl().easy_setopt(handle, CURLOPT_READDATA, &upload);
    Curl().easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    // The size is known beforehand only for a built text; a streamed reader's length is not
    // computed, so libcurl reads until ReadUpload returns 0.
    if (upload.Data != nullptr) {
        Curl().easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(upload.Data->size()));
    }
    attempt.Code = Curl().easy_perform(handle);
    // The last reply code is read whatever the result, since CodeOf and the retry decision both
    // use it; it stays 0 when no reply came.
    Curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &attempt.Response);
    // Prefers the detailed error buffer text and falls back to libcurl's generic text for the
    // code.
    attempt.Error = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(Curl().easy_strerror(attempt.Code));
    return attempt;
}

// Sends the upload's message; asks settings.PromptCredentials for a login
// when the server wants one that the settings do not give.
TMailResult SendUpload(const TSmtpSettings& settings, const std::string& from, const std::vector<std::string>& recipients,
                       TUpload& upload) {
    TMailResult result;
    const std::string display = SmtpUrlForDisplay(settings.Url);
    // An empty recipient list is refused with code 25 before any connection.
    if (recipients.empty()) {
        result.Code = kMailInvalidRecipients;
        result.Text = MapiErrorText(result.Code);
        return result;
    }
    const bool implicit = settings.Url.rfind("smtps://", 0) == 0;
    if (!implicit && settings.Url.rfind("smtp://", 0) != 0) {
        result.Code = kMailFailure;
        result.Text = "Not an SMTP address: " + display;
        return result;
    }
    EnsureCurl();
    std::unique_ptr<curl_slist, TSlistDeleter> rcpt;
    for (const std::string& recipient : recipients) {
        // Each recipient is flattened and becomes "<address>" for the envelope.
        curl_slist* appended = Curl().slist_append(rcpt.get(), EnvelopeAddress(OneLine(recipient)).c_str());
        if (appended == nullptr) {
            result.Code = kMailFailure;
            result.Text = MapiErrorText(result.Code);
            return result;
        }
        // Once the list exists, slist_append returns the same head; reset with that pointer would
        // free the list still in use, so ownership is released first and then taken back. After a
        // failed append rcpt still owns the list and frees it on return.
        rcpt.release();
        rcpt.reset(appended);
    }
    const std::string envelopeFrom = EnvelopeAddress(from);
    // Copies, because a prompted login replaces them for the second attempt.
    std::string user = settings.User;
    std::string password = settings.Password;
    PlatformLog("TMAPIMail", "SMTP " + display + ", " + std::to_string(recipients.size()) + " recipients");
    TAttempt attempt = SendOnce(settings, implicit, envelopeFrom, rcpt.get(), upload, user, password);
    bool prompted = false;
    // Only a 530 reply, with no configured user and a prompt to call, leads to a second attempt; a
    // rejected configured login is reported as it is.
    if (attempt.Code != CURLE_OK && attempt.Response == kAuthenticationRequired && user.empty() &&
        settings.PromptCredentials) {
        PlatformLog("TMAPIMail", "SMTP " + display + " wants a login; asking for it");
        const auto credentials = settings.PromptCredentials();
        if (!credentials || credentials->first.empty()) {
            PlatformLog("TMAPIMail", "SMTP login not given; the send is cancelled");
            result.Code = kMailUserAbort;
            result.Text = MapiErrorText(result.Code);
            return result;
        }
        user = credentials->first;
        password = credentials->second;
        prompted = true;
        // The first attempt has used up part of the upload, so a reader goes back to its first
        // byte and a built text to offset 0 before the retry.
        if (upload.Reader != nullptr && !upload.Reader->Rewind()) {
            result.Code = kMailAttachmentOpenFailure;
            result.Text = MapiErrorText(result.Code);
            return result;
        }
        upload.Offset = 0;
        attempt = SendOnce(settings, implicit, envelopeFrom, rcpt.get(), upload, user, password);
    }
    result.Code = CodeOf(attempt.Code, attempt.Response);
    if (result.Code == kMailSuccess) {
        // The prompted login is passed on only once the server has accepted the message, never
        // after a failed retry.
        if (prompted && settings.OnPromptedLoginAccepted) {
            settings.OnPromptedLoginAccepted(user, password);
        }
        return result;
    }
    // curl's texts name the server and the step, never the credentials.
    result.Text = MapiErrorText(result.Code) + " (" + display + ": " + attempt.Error +
                  (attempt.Response > 0 ? ", server answered " + std::to_string(attempt.Response) : std::string()) + ")";
    // Masks the password in the text before it is logged and returned.
    if (!password.empty()) {
        for (std::size_t at; (at = result.Text.find(password)) != std::string::npos;) {
            result.Text.replace(at, password.size(), "***");
        }
    }
    PlatformLog("TMAPIMail", "SMTP failed: " + result.Text);
    return result;
}

}  // namespace

// Sends data exactly as given; its length becomes libcurl's upload size.
TMailResult SendSmtpData(const TSmtpSettings& settings, const std::string& from, const std::vector<std::string>& recipients,
                         const std::string& data) {
    TUpload upload;
    upload.Data = &data;
    return SendUpload(settings, from, recipients, upload);
}

// The reader is opened first, so a missing attachment fails with 11 or 12 before any connection;
// the envelope lists To, then Cc, then Bcc.
TMailResult SendSmtp(const TSmtpSettings& settings, const TMailMessage& message) {
    TMailResult result;
    TMimeReader reader;
    if (!reader.Open(message, result.Code)) {
        result.Text = MapiErrorText(result.Code);
        return result;
    }
    std::vector<std::string> recipients = message.To;
    recipients.insert(recipients.end(), message.Cc.begin(), message.Cc.end());
    recipients.insert(recipients.end(), message.Bcc.begin(), message.Bcc.end());
    TUpload upload;
    upload.Reader = &reader;
    return SendUpload(settings, message.From, recipients, upload);
}

TMailResult SendWithComposer(const TMailMessage& message, const std::string& program) {
    TMailResult result;
    std::vector<std::string> arguments{program, "--utf8"};
    for (const TMailAttachment& attachment : message.Attachments) {
        // Each attachment must be readable before the composer starts: a missing file gives 11,
        // any other access error 12.
        if (::access(attachment.Path.c_str(), R_OK) != 0) {
            result.Code = errno == ENOENT ? kMailAttachmentNotFound : kMailAttachmentOpenFailure;
            result.Text = MapiErrorText(result.Code);
            return result;
        }
        arguments.insert(arguments.end(), {"--attach", attachment.Path});
    }
    // An empty subject or body is left out instead of being passed as an empty option.
    if (!message.Subject.empty()) {
        arguments.insert(arguments.end(), {"--subject", message.Subject});
    }
    if (!message.Body.empty()) {
        arguments.insert(arguments.end(), {"--body", message.Body});
    }
    for (const std::string& cc : message.Cc) {
        arguments.insert(arguments.end(), {"--cc", cc});
    }
    for (const std::string& bcc : message.Bcc) {
        arguments.insert(arguments.end(), {"--bcc", bcc});
    }
    // xdg-email takes no "--": a recipient that looks like an option is refused.
    for (const std::string& to : message.To) {
        if (to.rfind("-", 0) == 0) {
            result.Code = kMailInvalidRecipients;
            result.Text = MapiErrorText(result.Code);
            return result;
        }
        // Recipients go last, after every option, as plain arguments.
        arguments.push_back(to);
    }
    // argv points into the strings of arguments, which stay unchanged until posix_spawnp returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawnp searches PATH for program, and the child gets this process's environment.
    const int spawned = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        PlatformLog("TMAPIMail", "cannot start " + program + ": " + std::strerror(spawned));
        result.Code = kMailUserAbort;  // no mail program: nothing to report to the user
        result.Text = MapiErrorText(result.Code);
        return result;
    }
    int status = 0;
    // Waits for the composer to exit, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A composer ended by a signal counts as exit code -1 and so as general failure 2.
    const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    switch (exitCode) {
    case 0: result.Code = kMailSuccess; break;
    case 2: result.Code = kMailAttachmentNotFound; break;
    case 3: result.Code = kMailUserAbort; break;  // no method available: as if no mail program were installed
    case 5: result.Code = kMailAttachmentOpenFailure; break;
    default: result.Code = kMailFailure; break;
    }
    PlatformLog("TMAPIMail", program + " exited with " + std::to_string(exitCode));
    if (result.Code != kMailSuccess) {
        result.Text = MapiErrorText(result.Code);
    }
    return result;
}

}  // namespace paxid
