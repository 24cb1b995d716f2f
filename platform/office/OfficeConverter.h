#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace paxid {

enum class TOfficeStatus {
    Converted,  // PdfFile holds the document as PDF
    NoOffice,   // LibreOffice is not installed
    Failed,     // LibreOffice ran and made no PDF (a broken or unsupported file)
    TimedOut,   // stopped at the time limit
    Cancelled,  // stopped because the caller no longer wants it
    Crashed,    // LibreOffice died of a signal
};

struct TOfficeResult {
    TOfficeStatus Status = TOfficeStatus::Failed;
    std::string PdfFile;
    // What went wrong, in one line for the user and the log; empty when converted.
    std::string Message;
    bool FromCache = false;
};

const char* OfficeStatusName(TOfficeStatus status);

// Converts office documents (.doc, .docx, .xls, .odt, .rtf, ...) to PDF with
// LibreOffice in headless mode (`soffice --convert-to pdf`). Every run gets a
// copy of the document in a job folder of its own, so LibreOffice never writes
// lock files beside the user's file; it runs in its own process group with a
// LibreOffice profile under the private temporary folder, and is killed with
// its whole group at the time limit or when the caller cancels. Converted
// files are kept per source file (path, size and modification time) until
// ClearCache or destruction. Convert may run on any thread; conversions of
// one converter run one after another.
class TOfficeConverter {
public:
    struct TOptions {
        // The soffice program; empty: $PAXID_SOFFICE, else soffice or
        // libreoffice found on $PATH.
        std::string Program;
        // Where profiles, jobs and converted files live; empty: the folder
        // "office" in the private temporary folder.
        std::string WorkFolder;
        std::chrono::milliseconds TimeLimit{std::chrono::minutes(2)};
    };

    TOfficeConverter();
    explicit TOfficeConverter(TOptions options);
    // Removes this converter's converted files and job folders.
    ~TOfficeConverter();
    TOfficeConverter(const TOfficeConverter&) = delete;
    TOfficeConverter& operator=(const TOfficeConverter&) = delete;

    // The soffice program this converter runs; empty when none is installed.
    const std::string& Program() const { return FProgram; }
    bool Available() const { return !FProgram.empty(); }

    // Blocks until the PDF is made, the time limit has passed or cancel turns
    // true (checked every few milliseconds). A file converted before, and not
    // changed since, is answered from the cache at once.
    TOfficeResult Convert(const std::string& fileName, const std::atomic<bool>& cancel);
    // The cached PDF of fileName, or empty.
    std::string Cached(const std::string& fileName) const;
    // Deletes every converted file (the document they belong to was closed).
    void ClearCache();
    std::size_t CacheSize() const;

    // The folder of this process's jobs and converted files (with '/').
    const std::string& RunFolder() const { return FRunFolder; }

private:
    TOfficeResult Run(const std::string& fileName, const std::string& key, const std::atomic<bool>& cancel);
    std::string ProfileFolder(int& lockFd);

    std::string FProgram;
    std::string FWorkFolder;
    std::string FRunFolder;
    std::chrono::milliseconds FTimeLimit;
    std::mutex FRunLock;  // one soffice at a time
    mutable std::mutex FCacheLock;
    std::map<std::string, std::string> FCache;  // source key -> PDF
    unsigned FCacheGeneration = 0;              // counts ClearCache calls
    unsigned FNextJob = 0;
};

// One conversion on a thread of its own. done is called on that thread with
// the result, unless the job was cancelled first. Destroying the job cancels
// it and waits for soffice to be gone.
class TOfficeJob {
public:
    TOfficeJob(TOfficeConverter& converter, std::string fileName, std::function<void(const TOfficeResult&)> done);
    ~TOfficeJob();
    TOfficeJob(const TOfficeJob&) = delete;
    TOfficeJob& operator=(const TOfficeJob&) = delete;

    void Cancel() { FCancel = true; }
    bool Finished() const { return FFinished; }

private:
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread;
};

// Opens fileName with the desktop's application for its type (xdg-open),
// without waiting for it; false when xdg-open cannot be started.
bool OpenWithDesktopApplication(const std::string& fileName);

}  // namespace paxid
