#pragma once

#include "foundation/pHResult.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace paxid {

class TBitmap;
struct TImageFileInfo;

// One progress report of a download or of a cabinet's extraction.
struct TProgressInfo {
    std::int64_t Progress = 0;     // bytes (or files) done
    std::int64_t ProgressMax = 0;  // bytes (or files) in all; 0 when unknown
    std::int32_t StatusCode = 0;   // the transfer's status code (13 = content type known)
    std::int32_t BytesPerSecond = 0;
    std::int32_t RemainingMs = 0;
    std::string StatusText;
};

// Answers S_OK to go on; anything else aborts the transfer.
using TProgressEvent = std::function<HRESULT(const TProgressInfo&)>;

// Error code of an image page that cannot be decoded: the system's "The data is invalid".
inline constexpr std::int32_t kPageDecodeError = 13;

// One thumbnail of a source: the picture (null for a page announced from the
// header, drawn when asked for), the page it shows (0 = the whole file), the
// page's file information when its header was read (size and resolution;
// null when unknown) and, for a progressively decoded page, the decoded page
// itself. A non-zero answer stops further pages of the source.

using TThumbnailEvent =
    std::function<HRESULT(const std::shared_ptr<const TBitmap>& thumbnail, int pageNumber,
                          const TImageFileInfo* fileInfo, const TBitmap* decodedImage)>;

// Credentials the user gives when a server or proxy asks for them.
struct TCredentials {
    std::string UserName;
    std::string Password;
};

// Asks the user for credentials (realm text, whether for the proxy); false when refused.
using TCredentialPrompt = std::function<bool(const std::string& url, bool forProxy, TCredentials& credentials)>;
// Asks whether to go on despite a certificate problem; false refuses.
using TSecurityDecision = std::function<bool(const std::string& url, const std::string& problem)>;

// Bounds that end a transfer as failed.
struct TDownloadLimits {
    std::int64_t MaxBytes = std::int64_t{4} << 30;       // the largest source accepted
    int StallSeconds = 60;                               // no byte for this long ends it
    int ConnectSeconds = 30;
    std::int64_t DiskReserveBytes = std::int64_t{64} << 20;  // never fill the disk below this
    int MaxPages = 10000;                                // pages taken from one file
    // Bytes the progressive image feed keeps in memory; above them it reads
    // the download's file on disk instead.
    std::int64_t FeedMemoryBytes = std::int64_t{8} << 20;
};

// Bounds of the work one document may cause, whatever its sources say. A
// source that reaches one is cut short, logged, and the rest of the document
// still loads.
struct TDocumentLimits {
    // Nodes in the page tree: a list of a million pages has its own node, one per
    // line and one per page.
    int MaxNodes = 2100000;
    // Times one collection list or cabinet may appear in its own chain of
    // parents: 1 expands a list that names itself (or two that name each
    // other) once.
    int MaxSourceRepeats = 1;
    int MaxXslDepth = 3000;                                  // nested template calls of a transformation
    int MaxXslVariables = 15000;                             // variables alive at once in a transformation
    int MaxXslSeconds = 30;                                  // running time of one transformation
    std::int64_t MaxXslMemoryBytes = std::int64_t{512} << 20;  // memory one transformation may add
    std::int64_t MaxListLineBytes = std::int64_t{64} << 10;  // one line of a collection list
    int MaxPagesPerFile = 10000;                             // pages taken from one file
    std::int64_t FeedMemoryBytes = std::int64_t{8} << 20;    // the image feed's buffer, see TDownloadLimits
};

}  // namespace paxid
