/*
 * Downloads one URL through libcurl's multi interface and turns the transfer into binding-style
 * notifications on the owning TDL. Run repeats attempts. Each RunAttempt gives a fresh TTransfer
 * to libcurl's header, body and progress callbacks. That state collects the response's status and
 * content type and buffers body bytes. It passes them on in 256 KiB chunks through Flush to
 * OnDataAvailable, which writes the temporary file and, for images, a progressive page feed whose
 * pages reach OnLastRow. The first-data notification must come before any data, since it creates
 * the file and the feed; the last-data notification closes both. A 401 or 407 answer is retried
 * once with credentials, and a certificate failure is retried once if the owner accepts it.
 */
#include "retrieval/pDLCallBack.h"

#include "foundation/pContentTypes.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/posix/FileDescriptor.h"
#include "platform/imaging/Bitmap.h"
#include "platform/imaging/ImageFile.h"
#include "platform/net/CurlLibrary.h"
#include "retrieval/pDL.h"
#include "retrieval/pImageStream.h"
#include "retrieval/pThumbImage.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace paxid {

namespace {

// Data notifications go out per buffer of this size, not per network read.
constexpr std::size_t kNotifyBytes = 256 * 1024;
// OnTransferInfo reports progress at most this often; stop checks happen on every call regardless.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Upper bound of each multi_poll wait, so a stop request is seen within about this time even on a
// silent connection.
constexpr int kPollMilliseconds = 100;
constexpr const char* kNoCacheHeaders = "Cache-Control: no-cache\r\nPragma: no-cache";

// Every TCallback constructor calls this; call_once runs libcurl's global initialisation a single
// time per process, even with constructors on several threads.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { Curl().global_init(CURL_GLOBAL_DEFAULT); });
}

// These deleters let RunAttempt's unique_ptrs release the curl handles and header list on each of
// its return paths.
struct TEasyDeleter {
    void operator()(CURL* easy) const { Curl().easy_cleanup(easy); }
};
struct TMultiDeleter {
    void operator()(CURLM* multi) const { Curl().multi_cleanup(multi); }
};
struct TSlistDeleter {
    void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};

std::string Trim(std::string_view text) { return std::string(TrimText(text)); }

// A text shorter than the prefix never matches; the comparison of the leading part is
// SameContentType's.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameContentType(text.substr(0, prefix.size()), prefix);
}

// Bit n of flags maps to kNames[n] for n below 5; other bits show only in the number. For example,
// flags 5 gives "(5) BSCF_FIRSTDATANOTIFICATION BSCF_LASTDATANOTIFICATION ".
std::string FlagText(unsigned flags) {
    static constexpr const char* kNames[] = {"BSCF_FIRSTDATANOTIFICATION", "BSCF_INTERMEDIATEDATANOTIFICATION",
                                             "BSCF_LASTDATANOTIFICATION", "BSCF_DATAFULLYAVAILABLE",
                                             "BSCF_AVAILABLEDATASIZEUNKNOWN"};
    std::string text = "(" + std::to_string(flags) + ") ";
    for (unsigned bit = 0; bit < 5; ++bit) {
        if ((flags & (1u << bit)) != 0) {
            text += kNames[bit];
            text += ' ';
        }
    }
    return text;
}

// Free bytes of the file system that holds path; -1 when unknown.
std::int64_t FreeBytes(const std::string& path) {
    // f_bavail counts blocks available to unprivileged users, so multiplying by f_frsize gives
    // bytes; for example, 1000 blocks of 4096 bytes make 4,096,000.
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) {
        return -1;
    }
    return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace

// The downloaded bytes on their way into TempFile, created exclusively so that
// nothing already at that name is ever followed or overwritten.
class TTempFileWriter {
public:
    // O_EXCL makes the open fail when the name exists, which is why OnDataAvailable unlinks it
    // first; O_NOFOLLOW refuses a symbolic link there, and 0600 limits access to the owner.
    explicit TTempFileWriter(const std::string& path)
        : FFile(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)) {}
    bool IsOpen() const { return FFile.IsOpen(); }
    bool Append(const char* data, std::size_t size) { return WriteAll(FFile.Get(), data, size); }
    // Closing explicitly lets a failing close be reported to the caller. With no open file the
    // result is true; in both cases the descriptor is then released from FFile.
    bool Close() {
        const bool synced = !FFile.IsOpen() || ::close(FFile.Get()) == 0;
        (void)FFile.Release();
        return synced;
    }

private:
    TFileDescriptor FFile;
};

// The state of one attempt of the transfer, shared with libcurl's callbacks.
struct TCallback::TTransfer {
    // Set by Run before each attempt; every notification goes through it.
    TCallback* Self = nullptr;
    long Status = 0;               // status of the response being received
    std::string ContentType;
    std::string ResponseHeaders;
    // Taken from the URL's scheme in RunAttempt; a non-HTTP body is wanted whatever Status holds.
    bool IsHttp = true;
    bool Announced = false;         // content type told for this response
    // Decides whether Flush sends the first-data or an intermediate-data flag.
    bool FirstSent = false;
    std::int64_t Received = 0;      // body bytes of the accepted response
    // Body bytes not yet passed to OnDataAvailable.
    std::vector<char> Buffer;
    HRESULT Failure = S_OK;         // set when a notification refused the data
    std::chrono::steady_clock::time_point LastProgress;
    // From Content-Length; stays 0 when the header is missing or not a number.
    std::int64_t Expected = 0;

    // For example, 200 and 206 are wanted, while 302, 401 and 404 are not; an HTTP status still 0
    // is not wanted either.
    bool BodyIsWanted() const { return !IsHttp || (Status >= 200 && Status < 300); }

    // Runs once per response: it logs the headers, then reports a known content type. A refusal
    // becomes E_ABORT, which makes the next callback return an abort to libcurl.
    void AnnounceType() {
        if (Announced) {
            return;
        }
        Announced = true;
        Self->OnResponseLog(Status, ResponseHeaders);
        if (!ContentType.empty()) {
            const HRESULT result = Self->OnProgress(Received, Expected, kStatusMimeTypeAvailable, ContentType);
            if (result != S_OK) {
                Failure = E_ABORT;
            }
        }
    }

    // Sends when nothing was sent yet, when bytes are buffered, or at the end. The last call
    // carries kLastData and kDataFullyAvailable, plus kFirstData if it is also the first, so an
    // empty body still creates and closes the file. The size given is the total after this chunk:
    // FWritten 262144 and 1000 buffered bytes give 263144.
    bool Flush(bool last) {
        if (!FirstSent || !Buffer.empty() || last) {
            unsigned flags = FirstSent ? kIntermediateData : kFirstData;
            if (last) {
                flags = (FirstSent ? 0u : kFirstData) | kLastData | kDataFullyAvailable;
            }
            const HRESULT result = Self->OnDataAvailable(flags, Self->FWritten + static_cast<std::int64_t>(Buffer.size()),
                                                         Buffer.data(), Buffer.size());
            // The buffer is emptied and FirstSent set even when the notification fails, so these
            // bytes are never sent twice.
            FirstSent = true;
            Buffer.clear();
            if (result != S_OK) {
                Failure = result;
                return false;
            }
        }
        return true;
    }

    // libcurl calls this once per header line, including each status line and the blank line that
    // ends a block; returning anything but size*count aborts the transfer.
    static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto& transfer = *static_cast<TTransfer*>(user);
        const std::string_view line(data, size * count);
        try {
            if (StartsWithNoCase(line, "HTTP/")) {
                // A new response (after a redirect or an authentication round) starts afresh.
                transfer.Status = 0;
                const std::size_t space = line.find(' ');
                if (space != std::string_view::npos) {
                    // "HTTP/1.1 404 Not Found" yields the three characters after the first space,
                    // "404"; "HTTP/2 200" yields 200.
                    transfer.Status = std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
                }
                transfer.ContentType.clear();
                transfer.ResponseHeaders.clear();
                transfer.Announced = false;
            } else if (StartsWithNoCase(line, "Content-Type:")) {
                std::string type = Trim(line.substr(13));
                // "Content-Type: text/html; charset=utf-8" becomes "text/html".
                transfer.ContentType = Trim(type.substr(0, type.find(';')));
            } else if (StartsWithNoCase(line, "Content-Length:")) {
                transfer.Expected = std::strtoll(Trim(line.substr(15)).c_str(), nullptr, 10);
            }
            transfer.ResponseHeaders.append(line);
            // Only the blank line ending the block of a wanted response with a parsed status
            // announces the type, so headers of redirects and challenges are never announced.
            if (Trim(line).empty() && transfer.BodyIsWanted() && transfer.Status != 0) {
                transfer.AnnounceType();
            }
        } catch (...) {
            return 0;  // aborts the transfer
        }
        // A content type refused in AnnounceType aborts here, before any body arrives.
        return transfer.Failure == S_OK ? size * count : 0;
    }

    // Bodies of unwanted responses are swallowed whole so that libcurl can go on to a redirect
    // target or finish the error response.
    static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
        auto& transfer = *static_cast<TTransfer*>(user);
        const std::size_t length = size * count;
        try {
            if (!transfer.BodyIsWanted()) {
                return length;  // an error page or an authentication challenge: not the document
            }
            // For non-HTTP URLs, RunAttempt took the type from the name; only when that gave
            // nothing are the first chunk's bytes inspected.
            if (!transfer.IsHttp && !transfer.Announced && transfer.ContentType.empty()) {
                // No headers (FTP, files): the first bytes tell what the name did not.
                transfer.ContentType = ContentTypeOfSignature(std::string_view(data, length));
            }
            // For FTP and files Status stays 0, so OnHeader never announces; the first body chunk
            // does.
            transfer.AnnounceType();
            transfer.Received += static_cast<std::int64_t>(length);
            // Counts the bytes that actually arrive; the CURLOPT_MAXFILESIZE_LARGE setting in
            // RunAttempt covers sizes stated in advance. Returning 0 with E_FAIL aborts, and Run
            // then flushes nothing more.
            if (transfer.Received > transfer.Self->Owner.Limits.MaxBytes) {
                WriteLog(transfer.Self->ClassName(), "OnDataAvailable Exception : the source exceeds the largest accepted size");
                transfer.Failure = E_FAIL;
                return 0;
            }
            transfer.Buffer.insert(transfer.Buffer.end(), data, data + length);
            // Chunks accumulate until 256 KiB, so OnDataAvailable runs per buffer rather than per
            // network read; a refused buffer aborts the transfer.
            if (transfer.Buffer.size() >= kNotifyBytes && !transfer.Flush(false)) {
                return 0;
            }
        } catch (...) {
            transfer.Failure = E_FAIL;
            return 0;
        }
        return transfer.Failure == S_OK ? length : 0;
    }

    // A nonzero return aborts the transfer. Progress is reported only after at least 100 ms since
    // the last report and once some bytes have arrived, with the location as its text.
    static int OnTransferInfo(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) noexcept {
        auto& transfer = *static_cast<TTransfer*>(user);
        try {
            if (transfer.Self->Owner.StopRequested()) {
                transfer.Failure = E_ABORT;
                return 1;
            }
            const auto time = std::chrono::steady_clock::now();
            if (time - transfer.LastProgress < kProgressInterval || now == 0) {
                return 0;
            }
            transfer.LastProgress = time;
            if (transfer.Self->OnProgress(now, total, kStatusDownloading, transfer.Self->Owner.Location) != S_OK) {
                transfer.Failure = E_ABORT;
                return 1;
            }
        } catch (...) {
            transfer.Failure = E_ABORT;
            return 1;
        }
        return 0;
    }
};

TCallback::TCallback(TDL& owner) : Owner(owner) { InitCurlOnce(); }

// The feed is finalized first, while the writer still holds the temporary file; then the file is
// closed.
TCallback::~TCallback() {
    WriteLog(ClassName(), "TCallBack.Destroy START");
    StopFeed();
    if (FFileStream) {
        FFileStream->Close();
        FFileStream.reset();
    }
    WriteLog(ClassName(), "TCallBack.Destroy END");
}

void TCallback::OnResponseLog(long code, const std::string& headers) {
    WriteLog(ClassName(), "OnResponse dwResponseCode: " + std::to_string(code) + "\r\nszResponseHeaders:\r\n" + headers);
}

// Every report goes to the owner. A content-type report also sets ContentType, Destination and
// DLType. For example, with TempFile "/tmp/a.tmp" and an extension of ".tmp", type image/png could
// give "/tmp/a.png", and a type without an extension gives "/tmp/a.paxidtmp".
HRESULT TCallback::OnProgress(std::int64_t progress, std::int64_t progressMax, std::int32_t statusCode,
                              const std::string& statusText) {
    WriteLog(ClassName(), "OnProgress ulStatusCode: " + std::to_string(statusCode));
    const HRESULT result = Owner.DoProgress(progress, progressMax, statusText, statusCode);
    if (statusCode != kStatusMimeTypeAvailable) {
        return result;
    }
    Owner.ContentType = statusText;
    const std::string ext = ContentTypeToExt(statusText);
    Owner.Destination = Owner.TempFile.substr(0, Owner.TempFile.size() - ExtractFileExt(Owner.TempFile).size()) +
                        (ext.empty() ? std::string(".paxidtmp") : ext);
    const TDLType typed = TDL::DLTypeOfContentType(ToProgramContentType(statusText));
    // An unknown type leaves DLType and FProgressive as they were.
    if (typed != dltUnknown) {
        FProgressive = typed == dltImage;
        Owner.DLType = typed;
    }
    WriteLog(ClassName(), "OnProgress MIMETYPEAVAILABLE szStatusText=" + statusText + " DLType=" + DLTypeName(Owner.DLType));
    return result;
}

// Any exception here becomes E_FAIL, which Flush stores as the transfer's Failure so that libcurl
// aborts.
HRESULT TCallback::OnDataAvailable(unsigned flags, std::int64_t size, const char* data, std::size_t length) {
    WriteLog(ClassName(), "OnDataAvailable grfBSCF=" + FlagText(flags) + " dwSize=" + std::to_string(size));
    try {
        if ((flags & kFirstData) != 0) {
            ::unlink(Owner.TempFile.c_str());
            WriteLog(ClassName(), "OnDataAvailable Stream.Create DLClass.TempFile=" + Owner.TempFile);
            FFileStream = std::make_unique<TTempFileWriter>(Owner.TempFile);
            FWritten = 0;
            if (!FFileStream->IsOpen()) {
                throw std::runtime_error("cannot create " + Owner.TempFile);
            }
            if (FProgressive) {
                FImageFeed = std::make_unique<TImageStream>();
                FImageFeed->Stop = Owner.StopToken.get();
                FImageFeed->MaxPages = Owner.Limits.MaxPages;
                FImageFeed->FileName = Owner.TempFile;
                FImageFeed->MaxMemoryBytes = Owner.Limits.FeedMemoryBytes;
                // The first row of any page marks the owner's source as an image; each completed
                // page goes to OnLastRow.
                FImageFeed->OnFirstRow = [this](const std::string&, const TImageFileInfo&) { Owner.IsImage = true; };
                FImageFeed->OnLastRow = [this](const std::string&, const TImageFileInfo& info, TBitmap& bitmap) {
                    OnLastRow(info, bitmap);
                };
                FImageFeed->Initialize();
            }
        }
        // Data arriving without a first-data notification has no file to go to and fails the
        // transfer.
        if (!FFileStream) {
            throw std::runtime_error("data without a first notification");
        }
        WriteLog(ClassName(), "OnDataAvailable BuffLen=" + std::to_string(length));
        if (length > 0) {
            WriteLog(ClassName(), "OnDataAvailable OleStream.Create");
            const std::int64_t available = FreeBytes(ExtractFilePath(Owner.TempFile));
            // With a 64 MiB reserve and a 256 KiB chunk, at least 64.25 MiB must be free; when
            // statvfs fails (-1), the check is skipped.
            if (available >= 0 && available < Owner.Limits.DiskReserveBytes + static_cast<std::int64_t>(length)) {
                throw std::runtime_error("the disk is nearly full");
            }
            // The file first: the feed may read these bytes back from it.
            if (!FFileStream->Append(data, length)) {
                throw std::runtime_error("cannot write " + Owner.TempFile);
            }
            if (FImageFeed) {
                // Decoder trouble never stops the download: the file is still written whole.
                FImageFeed->FeedData(reinterpret_cast<const std::uint8_t*>(data), length);
            }
            FWritten += static_cast<std::int64_t>(length);
            WriteLog(ClassName(), "OnDataAvailable OleStream.Free");
        }
        // The file is closed before the feed is finalized, and Finalize may still decode remaining
        // pages from it.
        if ((flags & kLastData) != 0) {
            if (!FFileStream->Close()) {
                WriteLog(ClassName(), "OnDataAvailable Stream.Destroy Exception : cannot close " + Owner.TempFile);
            }
            FFileStream.reset();
            WriteLog(ClassName(), "OnDataAvailable Stream.Destroy");
            StopFeed();
        }
    } catch (const std::exception& error) {
        WriteLog(ClassName(), std::string("OnDataAvailable Exception : ") + error.what());
        return E_FAIL;
    }
    return S_OK;
}

void TCallback::StopFeed() {
    if (FImageFeed) {
        FImageFeed->Finalize();
        FImageFeed.reset();
    }
}

void TCallback::OnLastRow(const TImageFileInfo& info, TBitmap& bitmap) {
    WriteLog(ClassName(), "OnLastRow BEGIN");
    // Pages are numbered from 1 in the order the feed delivers them.
    const int pageNumber = ++FFeedPages;
    // A page suffix selects one page of a download as it does of a local file.
    const bool wanted = Owner.PageNo <= 0 || Owner.PageNo == pageNumber;
    // Once OnThumbnail answers anything but S_OK, FFeedRefused blocks every later page;
    // ProgressivePages counts the pages handed over.
    if (Owner.OnThumbnail && wanted && !FFeedRefused) {
        bool loaded = false;
        const auto thumbnail = std::make_shared<const TBitmap>(Owner.ThumbImage->PageThumbnail(loaded, &bitmap));
        const HRESULT result = Owner.OnThumbnail(thumbnail, pageNumber, &info, &bitmap);
        WriteLog(ClassName(), "OnLastRow DLClass.OnThumbnail hr=" + HResultHex(result));
        ++Owner.ProgressivePages;
        FFeedRefused = result != S_OK;
    }
    WriteLog(ClassName(), "OnLastRow END");
}

// A 407 uses the proxy credentials and a 401 the server's. Stored ones win when their user name is
// not empty; otherwise the prompt is asked. Any other code, or a refused prompt, gives
// E_ACCESSDENIED with both fields empty.
HRESULT TCallback::Authenticate(int code) {
    WriteLog(ClassName(), "Authenticate");
    WriteLog(ClassName(), "Authenticate Code=" + std::to_string(code));
    HRESULT result = E_ACCESSDENIED;
    AuthUserName.clear();
    AuthPassword.clear();
    AuthForProxy = code == 407;
    if (code == 401 || code == 407) {
        const std::string& user = AuthForProxy ? Owner.ProxyUser : Owner.UserName;
        const std::string& password = AuthForProxy ? Owner.ProxyPassword : Owner.Password;
        TCredentials asked;
        if (!user.empty()) {
            AuthUserName = user;
            AuthPassword = password;
            result = S_OK;
        } else if (Owner.CredentialPrompt && Owner.CredentialPrompt(Owner.Location, AuthForProxy, asked)) {
            AuthUserName = asked.UserName;
            AuthPassword = asked.Password;
            result = S_OK;
        }
    }
    WriteLog(ClassName(), "Authenticate hr=" + std::to_string(result));
    return result;
}

// A Failure set by a callback wins; otherwise a curl error or an unwanted final status gives
// E_FAIL, and everything else gives S_OK.
HRESULT TCallback::RunAttempt(const std::string& url, TTransfer& transfer) {
    const std::unique_ptr<CURL, TEasyDeleter> easy(Curl().easy_init());
    const std::unique_ptr<CURLM, TMultiDeleter> multi(Curl().multi_init());
    const std::unique_ptr<curl_slist, TSlistDeleter> headers(
        Curl().slist_append(Curl().slist_append(nullptr, "Cache-Control: no-cache"), "Pragma: no-cache"));
    if (!easy || !multi || !headers) {
        return E_FAIL;
    }
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = easy.get();
    Curl().easy_setopt(handle, CURLOPT_URL, url.c_str());
    // The URL and every redirect target are both limited to these four schemes.
    Curl().easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https,ftp,ftps");
    Curl().easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp,ftps");
    Curl().easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    Curl().easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    Curl().easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    Curl().easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    Curl().easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    Curl().easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(Owner.Limits.ConnectSeconds));
    // A transfer that stays below 1 byte per second for StallSeconds fails.
    Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(Owner.Limits.StallSeconds));
    Curl().easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(Owner.Limits.MaxBytes));
    Curl().easy_setopt(handle, CURLOPT_HEADERFUNCTION, &TTransfer::OnHeader);
    Curl().easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    Curl().easy_setopt(handle, CURLOPT_WRITEFUNCTION, &TTransfer::OnBody);
    Curl().easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    Curl().easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &TTransfer::OnTransferInfo);
    Curl().easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    Curl().easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    // Credentials chosen by Authenticate go to the proxy or the server side; CURLAUTH_ANY lets
    // libcurl pick the method the server offers.
    if (!AuthUserName.empty() || !AuthPassword.empty()) {
        Curl().easy_setopt(handle, AuthForProxy ? CURLOPT_PROXYUSERNAME : CURLOPT_USERNAME, AuthUserName.c_str());
        Curl().easy_setopt(handle, AuthForProxy ? CURLOPT_PROXYPASSWORD : CURLOPT_PASSWORD, AuthPassword.c_str());
        Curl().easy_setopt(handle, AuthForProxy ? CURLOPT_PROXYAUTH : CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    }
    // Configured proxy credentials are also sent while authenticating to the server.
    if (!Owner.ProxyUser.empty() && !AuthForProxy) {
        Curl().easy_setopt(handle, CURLOPT_PROXYUSERNAME, Owner.ProxyUser.c_str());
        Curl().easy_setopt(handle, CURLOPT_PROXYPASSWORD, Owner.ProxyPassword.c_str());
    }
    if (FAcceptInsecure) {
        Curl().easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 0L);
        Curl().easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    // The "http" prefix covers https as well.
    transfer.IsHttp = StartsWithNoCase(url, "http");
    if (!transfer.IsHttp) {
        transfer.ContentType = ContentTypeOfURLName(url);  // no Content-Type header will come
    }

    Curl().multi_add_handle(multi.get(), handle);
    int running = 1;
    CURLcode code = CURLE_OK;
    while (running > 0) {
        if (Curl().multi_perform(multi.get(), &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        // A stop is checked after each perform step, and the loop leaves with E_ABORT even while
        // libcurl is still running.
        if (Owner.StopRequested()) {
            transfer.Failure = E_ABORT;
            break;
        }
        if (running > 0) {
            Curl().multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
        }
    }
    int pending = 0;
    // Takes the final result from the done message; after a stop break there may be none, so code
    // stays CURLE_OK.
    while (CURLMsg* message = Curl().multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE) {
            code = message->data.result;
        }
    }
    // Status is replaced with libcurl's final response code, which is what BodyIsWanted then
    // judges.
    Curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.Status);
    Curl().multi_remove_handle(multi.get(), handle);
    // libcurl's detailed error text is preferred; otherwise the generic text for the code is used.
    FLastError = errorText[0] != '\0' ? errorText : Curl().easy_strerror(code);
    FLastCurlCode = static_cast<int>(code);
    if (transfer.Failure != S_OK) {
        return transfer.Failure;
    }
    if (code != CURLE_OK || !transfer.BodyIsWanted()) {
        return E_FAIL;
    }
    return S_OK;
}

// The server or proxy authentication is retried at most once, and so is a certificate problem;
// E_ABORT and every other failure end the loop.
HRESULT TCallback::Run(const std::string& url) {
    WriteLog(ClassName(), "OnStartBinding");
    WriteLog(ClassName(), "GetBindInfo");
    WriteLog(ClassName(), "BeginningTransaction szURL: " + url + " szHeaders: " + kNoCacheHeaders);
    HRESULT result = E_FAIL;
    bool authenticated = false;
    bool securityAsked = false;
    for (;;) {
        // A fresh TTransfer per attempt resets status, buffer and flags, while FWritten and the
        // open file stay on the callback.
        TTransfer transfer;
        transfer.Self = this;
        transfer.LastProgress = std::chrono::steady_clock::now();
        result = RunAttempt(url, transfer);
        if (result == S_OK) {
            // This covers a transfer that never announced, such as an empty FTP file; Flush(true)
            // then sends the last-data notification that closes the file.
            transfer.AnnounceType();
            if (transfer.Failure == S_OK && !transfer.Flush(true)) {
                result = transfer.Failure;
            }
            result = transfer.Failure == S_OK ? result : transfer.Failure;
            break;
        }
        if (result == E_ABORT) {
            break;
        }
        // After a broken connection, the buffered bytes still reach the file and the page feed.
        if (transfer.Announced && transfer.Failure == S_OK && transfer.BodyIsWanted() && !transfer.Buffer.empty()) {
            // The connection broke: what arrived still reaches the file and the
            // page feed, so the pages that came whole are shown.
            transfer.Flush(false);
        }
        if (!authenticated && (transfer.Status == 401 || transfer.Status == 407)) {
            authenticated = true;
            // A refused authentication ends the run with this attempt's E_FAIL.
            if (Authenticate(static_cast<int>(transfer.Status)) == S_OK) {
                continue;
            }
            break;
        }
        if (!securityAsked && (FLastCurlCode == CURLE_PEER_FAILED_VERIFICATION ||
                               FLastCurlCode == CURLE_SSL_CACERT_BADFILE)) {
            securityAsked = true;
            WriteLog(ClassName(), "OnSecurityProblem dwProblem=12045");
            // Accepting sets FAcceptInsecure, which turns off peer and host verification for the
            // next attempt.
            if (Owner.SecurityDecision && Owner.SecurityDecision(url, FLastError)) {
                FAcceptInsecure = true;
                continue;
            }
        }
        break;
    }
    // Closes a file that an attempt opened but never finished with a last-data notification.
    if (FFileStream) {
        FFileStream->Close();
        FFileStream.reset();
    }
    WriteLog(ClassName(), "OnStopBinding hresult=" + HResultHex(result) + " szError=" + (result == S_OK ? "" : FLastError));
    return result;
}

}  // namespace paxid
