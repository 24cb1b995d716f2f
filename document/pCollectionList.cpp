/*
 * Turns a collection list file into its trimmed, non-empty lines, reading the file again while it
 * may still be written. ScanListFile reads the file in fixed pieces and splits it at CR, LF or a
 * zero byte. It hands each line to AddEntry for trimming and drops lines above a byte bound. It
 * also records whether the read was complete. ReadCollectionList repeats that scan with pauses
 * until it is complete, a line was too long, the tries run out or a stop is requested.
 * CollectionListEntries and CollectionListLooksComplete apply the same splitting and completeness
 * rules to text already in memory.
 */
#include "document/pCollectionList.h"

#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/posix/FileDescriptor.h"
#include "retrieval/pDLStop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace paxid {

namespace {

// With a 100 ms pause between tries, waiting for a writer lasts about 2 seconds at most.
constexpr int kMaxLoads = 20;
constexpr auto kRetryPause = std::chrono::milliseconds(100);
// A list of a million entries is far above any real document; a larger file is not a list.
constexpr std::size_t kMaxListBytes = 256u << 20;
constexpr std::size_t kReadBytes = 64u << 10;

// The unsigned cast keeps bytes above 127 as content; tab, CR, LF and zero all count as blank.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::vector<std::string> CollectionListEntries(const std::string& text) {
    std::vector<std::string> entries;
    // find gives npos when there is no zero byte, so min falls back to the whole text.
    const std::size_t end = std::min(text.find('\0'), text.size());
    std::size_t start = 0;
    while (start < end) {
        // For "a\r\nb", the break at 1 yields "a". The next start lands on '\n' and gives an empty
        // line, which is dropped, and then "b" follows.
        std::size_t lineEnd = text.find_first_of("\r\n", start);
        if (lineEnd == std::string::npos || lineEnd > end) {
            lineEnd = end;
        }
        std::size_t first = start;
        std::size_t last = lineEnd;
        while (first < last && IsBlankOrControl(text[first])) {
            ++first;
        }
        while (last > first && IsBlankOrControl(text[last - 1])) {
            --last;
        }
        if (last > first) {
            entries.push_back(text.substr(first, last - first));
        }
        start = lineEnd + 1;
    }
    return entries;
}

bool CollectionListLooksComplete(const std::string& text, long long fileSize) {
    // A size other than fileSize means the text was cut or changed; a zero byte means it is not
    // plain list text.
    if (static_cast<long long>(text.size()) != fileSize || text.find('\0') != std::string::npos) {
        return false;
    }
    // Empty text counts as complete.
    return text.empty() || text.back() == '\n' || text.back() == '\r';
}

namespace {

// One reading of a list file.
struct TListScan {
    bool Read = false;          // the file could be opened and read
    bool Complete = false;      // the whole file, ending with a line break, without a zero byte
    bool LineTooLong = false;   // a line above the bound was skipped
    std::vector<std::string> Entries;
};

// line is cleared even when nothing was added, so the caller can reuse it for the next line.
void AddEntry(std::string& line, std::vector<std::string>& entries) {
    std::size_t first = 0;
    std::size_t last = line.size();
    while (first < last && IsBlankOrControl(line[first])) {
        ++first;
    }
    while (last > first && IsBlankOrControl(line[last - 1])) {
        --last;
    }
    if (last > first) {
        entries.push_back(line.substr(first, last - first));
    }
    line.clear();
}

TListScan ScanListFile(const std::string& fileName, std::int64_t maxLineBytes, const TStopToken* stop) {
    TListScan scan;
    const TFileDescriptor file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Anything other than a regular file, or a file above the size bound, returns with Read false
    // and no entries.
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxListBytes) {
        return scan;
    }
    std::vector<char> buffer(kReadBytes);
    std::string line;
    bool skipping = false;  // inside a line above the bound
    bool ended = false;     // a zero byte ended the text
    // Starting at '\n' lets an empty file count as ending with a line break.
    char lastByte = '\n';
    long long total = 0;
    for (;;) {
        if (StopRequested(stop)) {
            return TListScan{};
        }
        const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return scan;
        }
        if (got == 0) {
            break;
        }
        total += got;
        // Guards against a file that grew past the bound after fstat.
        if (total > static_cast<long long>(kMaxListBytes)) {
            return scan;
        }
        lastByte = buffer[static_cast<std::size_t>(got) - 1];
        for (std::size_t at = 0; at < static_cast<std::size_t>(got) && !ended;) {
            const char* begin = buffer.data() + at;
            const char* end = buffer.data() + got;
            // With no separator in this piece, the rest is appended and the line goes on in the
            // next read.
            const char* stopAt = std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
            if (!skipping) {
                line.append(begin, stopAt);
                // The bound is checked after appending, so a line may briefly hold the bound plus
                // one piece (64 KiB).
                if (static_cast<std::int64_t>(line.size()) > maxLineBytes) {
                    WriteLog("TPageRoot", "ExpandOneLevel a line of " + fileName + " is longer than " +
                                              std::to_string(maxLineBytes) + " bytes; it is skipped");
                    skipping = true;
                    scan.LineTooLong = true;
                    line.clear();
                    line.shrink_to_fit();
                }
            }
            at = static_cast<std::size_t>(stopAt - buffer.data());
            if (stopAt == end) {
                break;
            }
            if (*stopAt == '\0') {
                ended = true;
            }
            if (!skipping) {
                AddEntry(line, scan.Entries);
            }
            // The separator ends any skipped line, so the next line is read normally.
            skipping = false;
            line.clear();
            ++at;
        }
    }
    // A last line without a break is still taken; after a zero byte it was already added.
    if (!skipping && !ended) {
        AddEntry(line, scan.Entries);
    }
    scan.Read = true;
    // fstat, the bytes read and FileSizeOf afterwards must all agree, so a file that changed
    // during the read counts as incomplete.
    scan.Complete = !ended && total == static_cast<long long>(info.st_size) &&
                    (total == 0 || lastByte == '\n' || lastByte == '\r') && FileSizeOf(fileName) == total;
    return scan;
}

}  // namespace

std::vector<std::string> ReadCollectionList(const std::string& fileName, const TStopToken* stop,
                                            std::int64_t maxLineBytes) {
    TListScan last;
    // last keeps the latest readable scan; when no read succeeds, no entries are returned.
    for (int load = 1; load <= kMaxLoads; ++load) {
        TListScan scan = ScanListFile(fileName, maxLineBytes, stop);
        if (StopRequested(stop)) {
            return {};
        }
        if (scan.Read) {
            last = std::move(scan);
            if (last.Complete || last.LineTooLong) {
                break;  // a line too long for a source name: the file is not being written, it is not a list
            }
        } else {
            WriteLog("TPageRoot", "ExpandOneLevel sl.LoadFromFile(FDL.Destination) Exception : cannot read the file"
                                  " FDL.Destination = " + fileName);
        }
        // With a token, the pause goes through SleepFor and a true result ends the tries; without
        // one, a plain sleep is used.
        if (load == kMaxLoads || (stop != nullptr ? stop->SleepFor(kRetryPause)
                                                  : (std::this_thread::sleep_for(kRetryPause), false))) {
            break;
        }
    }
    // Checked again because the stop may come during the final pause.
    return StopRequested(stop) ? std::vector<std::string>() : std::move(last.Entries);
}

}  // namespace paxid
