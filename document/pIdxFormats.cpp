/*
 * Turns one record of an archive index file into the list of document files it stands for.
 * IndexDataChildNames reads the numbered line with ReadRecordLine, and IdxFormatFor picks a format
 * class by the record's leading tag. ExpandIndexData sets that class's Folder to the index file's
 * folder and calls its GetFiles. The three formats read document numbers or names out of separated
 * fields through Field and NumberField, then find the files by zero-padded names: SPSDMVCS matches
 * a range of numbered files, SPMDMVCS takes a numbered subfolder, and MPSDMVCS takes one numbered
 * or named file. Stop tokens are checked before, during and after the read.
 */
#include "document/pIdxFormats.h"

#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/posix/FileDescriptor.h"
#include "retrieval/pDLStop.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace paxid {

namespace {

// Sender name for this file's log lines.
constexpr std::string_view kLogSender = "TIdxFormatClass";
// Widths tried, in this order, to find how the folder pads its document numbers.
constexpr std::array<int, 13> kProbeWidths = {8, 10, 0, 9, 11, 12, 7, 6, 5, 4, 3, 2, 1};
// Index files of archive systems stay far below this; a larger file is not read.
constexpr std::size_t kMaxIndexFileBytes = std::size_t{256} << 20;
// Each read takes 64 KiB, so even a file at the 256 MiB limit needs at most 4096 reads.
constexpr std::size_t kIndexReadBytes = std::size_t{64} << 10;

// stat follows symbolic links, so a link to a directory counts as a folder.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular files of a folder, sorted by name, so that "the first file
// found" is the same on every file system.
std::vector<std::string> FilesOf(const std::string& folder) {
    // An empty folder means the current directory. Names are joined to the path by plain
    // concatenation, so a folder must end with its separator. Entries whose type the directory
    // listing does not give, and links, are checked with FileExists.
    std::vector<std::string> names;
    const std::string path = folder.empty() ? std::string("./") : folder;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (entry->d_type == DT_REG || ((entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) &&
                                        FileExists(path + name))) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The name before the first '.': what "name.*" matches a file by.
std::string BaseName(const std::string& fileName) { return fileName.substr(0, fileName.find('.')); }

// The first file of each base name in a folder, from one directory read.
class TFolderIndex {
public:
    // Names arrive sorted and emplace keeps the first entry for a key, so for a.pdf and a.tif the
    // base a maps to a.pdf. For a.b.c the base is a.
    explicit TFolderIndex(const std::string& folder) {
        for (std::string& name : FilesOf(folder)) {
            FFirstByBase.emplace(BaseName(name), std::move(name));
        }
    }
    // The pointer is into the map and stays valid only while this index lives.
    const std::string* Find(const std::string& base) const {
        const auto found = FFirstByBase.find(base);
        return found == FFirstByBase.end() ? nullptr : &found->second;
    }
    const std::map<std::string, std::string>& Entries() const { return FFirstByBase; }

private:
    std::map<std::string, std::string> FFirstByBase;
};

// Leading spaces and tabs and one '+' are skipped, and then the rest must be a whole integer. "
// +42" gives 42 and "-7" gives -7. "42 ", an empty text, or a value outside 64 bits gives nothing.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The number a zero-padded name stands for, when it stands for one.
std::optional<std::int64_t> NumberOfPaddedName(const std::string& base) {
    // "00042" gives 42 and "000" gives 0; an empty base or one like "0042a" gives nothing.
    const std::size_t firstNonZero = base.find_first_not_of('0');
    if (firstNonZero == std::string::npos) {
        return base.empty() ? std::nullopt : std::optional<std::int64_t>(0);
    }
    return ParseInteger(std::string_view(base).substr(firstNonZero));
}

// "Adding files for a name": the first file whose base name is name.
bool AddFirstFile(const TFolderIndex& index, const std::string& folder, const std::string& name,
                  std::vector<std::string>& files) {
    // Adds the folder joined with the full file name, extension included, not just the base.
    if (const std::string* found = index.Find(name)) {
        files.push_back(folder + *found);
        return true;
    }
    return false;
}

// What reading one record of an index file found.
enum class TRecordRead { Found, Unreadable, Stopped };

// The line numbered recordNo (1-based) of indexFile, into line: empty when the
// file has fewer lines. Lines end at CR LF, CR or LF, as a text list reads
// them. The file is read in pieces and only up to that line, so a large index
// costs neither its size in memory nor the time to read what follows the
// record, and a stop is looked at between pieces.
TRecordRead ReadRecordLine(const std::string& indexFile, std::int32_t recordNo, const TStopToken* stop,
                           std::string& line) {
    // A file that is not regular, or is over the size cap, is refused before any read. The running
    // total catches a file that grows past the cap while it is being read. A recordNo past the
    // last line ends at end of file with Found and an empty line.
    line.clear();
    const TFileDescriptor file(::open(indexFile.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > kMaxIndexFileBytes) {
        return TRecordRead::Unreadable;
    }
    std::vector<char> buffer(kIndexReadBytes);
    std::int32_t lineNo = 1;
    bool afterCR = false;  // an LF right after a CR ends no further line
    std::uint64_t total = 0;
    for (;;) {
        if (StopRequested(stop)) {
            return TRecordRead::Stopped;
        }
        const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return TRecordRead::Unreadable;
        }
        total += static_cast<std::uint64_t>(got);
        // total counts every byte read so far, so the cap holds no matter how the file is split
        // into pieces.
        if (got == 0 || total > kMaxIndexFileBytes) {
            // The end of the file ends the record being read, if any.
            return got == 0 ? TRecordRead::Found : TRecordRead::Unreadable;
        }
        const char* at = buffer.data();
        const char* const end = at + got;
        if (afterCR && *at == '\n') {
            ++at;
        }
        afterCR = false;
        // A line split across pieces is appended piece by piece; it is returned only once its end
        // character is seen or the file ends.
        while (at < end) {
            const char* const lineEnd = std::find_if(at, end, [](char c) { return c == '\r' || c == '\n'; });
            if (lineNo == recordNo) {
                line.append(at, lineEnd);
            }
            if (lineEnd == end) {
                break;
            }
            if (lineNo == recordNo) {
                return TRecordRead::Found;
            }
            ++lineNo;
            at = lineEnd + 1;
            // A CR followed by LF counts as one line end; a lone CR or a lone LF ends a line too.
            if (*lineEnd == '\r') {
                if (at == end) {
                    afterCR = true;
                } else if (*at == '\n') {
                    ++at;
                }
            }
        }
    }
}

}  // namespace

// A width at or below the digit count leaves the number as it is, so width 0 means no padding:
// (42, 8) gives "00000042" and (42, 0) gives "42".
std::string ZeroPadded(std::int64_t number, int width) {
    std::string text = std::to_string(number);
    if (width > static_cast<int>(text.size())) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    }
    return text;
}

TIdxFormatClass::TIdxFormatClass() = default;

// k is 1-based and counts separators from the start, and one double quote is stripped from each
// end of the field. With fields "a";"b";"c", k = 2 gives b. Asking past the last field gives the
// last field, so k = 5 gives c. A k of 0 or less gives an empty text.
std::string TIdxFormatClass::Field(const std::string& record, int k) const {
    std::size_t start = 0;
    std::size_t lastSeparator = std::string::npos;
    for (int field = 1; field <= k; ++field) {
        const std::size_t separator = record.find(Separator, start);
        if (separator == std::string::npos) {
            // Fewer fields than k: the text after the last separator found, or the whole record.
            start = lastSeparator == std::string::npos ? 0 : lastSeparator + 1;
            std::string text = record.substr(start);
            if (!text.empty() && text.front() == '"') {
                text.erase(0, 1);
            }
            if (!text.empty() && text.back() == '"') {
                text.pop_back();
            }
            return text;
        }
        if (field == k) {
            std::string text = record.substr(start, separator - start);
            if (!text.empty() && text.front() == '"') {
                text.erase(0, 1);
            }
            if (!text.empty() && text.back() == '"') {
                text.pop_back();
            }
            return text;
        }
        lastSeparator = separator;
        start = separator + 1;
    }
    return {};
}

// A missing field, text that is not an integer, or a value outside 32 bits all read as 0.
std::int32_t TIdxFormatClass::NumberField(const std::string& record, int k) const {
    const std::optional<std::int64_t> value = ParseInteger(Field(record, k));
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        return 0;
    }
    return static_cast<std::int32_t>(*value);
}

// Finds the first run of consecutive entries whose file base name is a number between the record's
// first and last document numbers. It reports the run's positions and numbers, then removes it
// from entries; later matches after a gap are left in place. All four outputs stay -1 when nothing
// matches. With 0005.tif, 0006.tif and x.tif for the range 5..9, it gives indexes 0 and 1, numbers
// 5 and 6, and removes two entries.
void TIdxFormatClass::FindRange(const std::string& record, std::vector<std::string>& entries,
                                std::int32_t& firstIndex, std::int32_t& lastIndex, std::int32_t& firstNo,
                                std::int32_t& lastNo) const {
    firstIndex = lastIndex = firstNo = lastNo = -1;
    const std::int64_t low = FirstDocNo(record);
    const std::int64_t high = LastDocNo(record);
    auto numberOf = [](const std::string& entry) { return NumberOfPaddedName(BaseName(ExtractFileName(entry))); };
    auto inRange = [&](const std::string& entry) {
        const std::optional<std::int64_t> number = numberOf(entry);
        return number && *number >= low && *number <= high;
    };
    const auto first = std::find_if(entries.begin(), entries.end(), inRange);
    if (first == entries.end()) {
        return;
    }
    const auto end = std::find_if_not(first, entries.end(), inRange);
    firstIndex = static_cast<std::int32_t>(first - entries.begin());
    lastIndex = static_cast<std::int32_t>(end - entries.begin()) - 1;
    firstNo = static_cast<std::int32_t>(*numberOf(*first));
    lastNo = static_cast<std::int32_t>(*numberOf(*(end - 1)));
    entries.erase(first, end);
}

// The first and last document numbers of the range are fields 4 and 5.
TIdxFormatSPSDMVCS::TIdxFormatSPSDMVCS() {
    Id = 1;
    Name = "SPSDMVCS";
    FirstDocField = 4;
    LastDocField = 5;
}

std::int32_t TIdxFormatSPSDMVCS::FirstDocNo(const std::string& record) const {
    return NumberField(record, FirstDocField);
}

std::int32_t TIdxFormatSPSDMVCS::LastDocNo(const std::string& record) const {
    return NumberField(record, LastDocField);
}

// Works in three passes over one folder read. The first finds the smallest in-range number whose
// base is that number padded to some probe width. The second takes the first width, in probe
// order, at which that number names a file, which always exists because the first pass matched
// one. The third collects every in-range base padded to exactly that width, ordered by number.
// With 00000007.tif, 00000008.pdf and 9.tif for 7..9, the width is 8 and only 7 and 8 are
// returned.
bool TIdxFormatSPSDMVCS::GetFiles(const std::string& record, std::vector<std::string>& files) const {
    const std::int64_t first = FirstDocNo(record);
    const std::int64_t last = LastDocNo(record);
    if (last < first) {
        return true;
    }
    // Only files that exist can be documents: walk the folder once instead of
    // the (possibly huge) range of numbers.
    const TFolderIndex index(Folder);
    auto padsTo = [](std::int64_t number, const std::string& base, int width) {
        return ZeroPadded(number, width) == base;
    };
    std::optional<std::int64_t> probeNumber;
    for (const auto& entry : index.Entries()) {
        const std::string& base = entry.first;
        const std::optional<std::int64_t> number = NumberOfPaddedName(base);
        // Skipping numbers at or above the current probe leaves the smallest matching number at
        // the end of the loop.
        if (!number || *number < first || *number > last || (probeNumber && *number >= *probeNumber)) {
            continue;
        }
        if (std::any_of(kProbeWidths.begin(), kProbeWidths.end(),
                        [&](int width) { return padsTo(*number, base, width); })) {
            probeNumber = number;
        }
    }
    if (!probeNumber) {
        return true;
    }
    // The first number with a document decides the width for the whole range.
    const auto width = std::find_if(kProbeWidths.begin(), kProbeWidths.end(), [&](int candidate) {
        return index.Find(ZeroPadded(*probeNumber, candidate)) != nullptr;
    });
    std::vector<std::pair<std::int64_t, const std::string*>> documents;
    for (const auto& entry : index.Entries()) {
        const std::string& base = entry.first;
        const std::optional<std::int64_t> number = NumberOfPaddedName(base);
        if (number && *number >= first && *number <= last && padsTo(*number, base, *width)) {
            documents.emplace_back(*number, &entry.second);
        }
    }
    // Distinct bases at one width cannot share a number, so sorting the pairs orders the files
    // purely by number.
    std::sort(documents.begin(), documents.end());
    for (const auto& [number, name] : documents) {
        files.push_back(Folder + *name);
    }
    return true;
}

// The subtraction runs in 64 bits so a wide range does not overflow before the cast. It counts
// numbers in the range, not files found: 5..9 gives 5.
std::int32_t TIdxFormatSPSDMVCS::DocCount(const std::string& record) const {
    return static_cast<std::int32_t>(static_cast<std::int64_t>(LastDocNo(record)) - FirstDocNo(record) + 1);
}

// Field 3 gives the single document number, so the first and last number are the same.
TIdxFormatSPMDMVCS::TIdxFormatSPMDMVCS() {
    Id = 3;
    Name = "SPMDMVCS";
    FirstDocField = 3;
    LastDocField = 3;
}

std::int32_t TIdxFormatSPMDMVCS::FirstDocNo(const std::string& record) const {
    return NumberField(record, FirstDocField);
}

std::int32_t TIdxFormatSPMDMVCS::LastDocNo(const std::string& record) const {
    return NumberField(record, LastDocField);
}

// Number 42 is tried as the subfolder 0000000042/, then 00000042/, then 42/. The first one that
// exists wins, and all its regular files are returned in name order. A record with no such
// subfolder adds nothing.
bool TIdxFormatSPMDMVCS::GetFiles(const std::string& record, std::vector<std::string>& files) const {
    const std::int32_t number = FirstDocNo(record);
    for (const int width : {10, 8, 0}) {
        const std::string subfolder = Folder + ZeroPadded(number, width) + "/";
        if (IsFolder(subfolder)) {
            for (const std::string& name : FilesOf(subfolder)) {
                files.push_back(subfolder + name);
            }
            break;
        }
    }
    return true;
}

// Counting means listing the subfolder. -1 marks a failure, so it differs from an empty
// subfolder's 0.
std::int32_t TIdxFormatSPMDMVCS::DocCount(const std::string& record) const {
    try {
        std::vector<std::string> files;
        GetFiles(record, files);
        return static_cast<std::int32_t>(files.size());
    } catch (const std::exception& error) {
        WriteLog(kLogSender, std::string("DocCount Exception : ") + error.what());
        return -1;
    }
}

// Field 3 gives the document number or file name, and field 4 gives the document count.
TIdxFormatMPSDMVCS::TIdxFormatMPSDMVCS() {
    Id = 5;
    Name = "MPSDMVCS";
    FirstDocField = 3;
    LastDocField = 3;
    CountField = 4;
}

std::int32_t TIdxFormatMPSDMVCS::FirstDocNo(const std::string& record) const {
    return NumberField(record, FirstDocField);
}

std::int32_t TIdxFormatMPSDMVCS::LastDocNo(const std::string& record) const {
    return NumberField(record, LastDocField);
}

// First tries the files whose base is the number padded to 10, 8 and no digits. Failing that,
// field 3 is taken as a plain file name: names with a separator, or . and .., are refused so that
// the lookup cannot leave Folder. An exact name that exists wins, and otherwise the first file
// that matches it ignoring ASCII case.
bool TIdxFormatMPSDMVCS::GetFiles(const std::string& record, std::vector<std::string>& files) const {
    const std::int32_t number = FirstDocNo(record);
    const TFolderIndex index(Folder);
    for (const int width : {10, 8, 0}) {
        if (AddFirstFile(index, Folder, ZeroPadded(number, width), files)) {
            return true;
        }
    }
    // Field 3 may name the document itself; only a name inside the folder counts.
    const std::string name = Field(record, FirstDocField);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos) {
        return true;
    }
    if (FileExists(Folder + name)) {
        files.push_back(Folder + name);
        return true;
    }
    const std::string folded = LowerASCII(name);
    for (const std::string& candidate : FilesOf(Folder)) {
        if (LowerASCII(candidate) == folded) {
            files.push_back(Folder + candidate);
            break;
        }
    }
    return true;
}

// Taken as written in field 4 rather than counted; a missing, non-numeric or out-of-range value
// gives -1.
std::int32_t TIdxFormatMPSDMVCS::DocCount(const std::string& record) const {
    const std::optional<std::int64_t> count = ParseInteger(Field(record, CountField));
    return count && *count >= INT32_MIN && *count <= INT32_MAX ? static_cast<std::int32_t>(*count) : -1;
}

// rfind at position 0 is a starts-with test on the whole leading tag, quotes and trailing ';'
// included. A record with no known tag gets no format.
std::unique_ptr<TIdxFormatClass> IdxFormatFor(const std::string& record) {
    if (record.rfind("\"I02r\";", 0) == 0) {
        return std::make_unique<TIdxFormatSPSDMVCS>();
    }
    if (record.rfind("\"I05u\";", 0) == 0) {
        return std::make_unique<TIdxFormatSPMDMVCS>();
    }
    if (record.rfind("\"I04t\";", 0) == 0) {
        return std::make_unique<TIdxFormatMPSDMVCS>();
    }
    return nullptr;
}

// Files are appended to what the caller passed in; a record of unknown format adds nothing.
void ExpandIndexData(const std::string& indexFile, const std::string& record, std::vector<std::string>& files) {
    const std::unique_ptr<TIdxFormatClass> format = IdxFormatFor(record);
    if (!format) {
        return;
    }
    format->Folder = ExtractFilePath(indexFile);
    format->GetFiles(record, files);
}

// A record number below 1 or an early stop gives an empty list without opening the file.
std::vector<std::string> IndexDataChildNames(const std::string& indexFile, std::int32_t recordNo,
                                             const TStopToken* stop) {
    std::vector<std::string> files;
    if (recordNo <= 0 || StopRequested(stop)) {
        return files;
    }
    std::string record;
    switch (ReadRecordLine(indexFile, recordNo, stop, record)) {
    case TRecordRead::Found:
        break;
    case TRecordRead::Unreadable:
        WriteLog(kLogSender, "ExpandIndexData cannot read " + indexFile);
        return files;
    case TRecordRead::Stopped:
        return files;
    }
    // A line past the end of the file, or a blank line, stands for no documents.
    if (record.empty()) {
        return files;
    }
    try {
        ExpandIndexData(indexFile, record, files);
    } catch (const std::exception& error) {
        // Fallback: no documents; the index file stays a page of its own.
        WriteLog(kLogSender, std::string("ExpandIndexData Exception : ") + error.what());
        files.clear();
    }
    // A stop during expansion discards whatever was found, so a stopped call returns either
    // nothing or the list as it stood before the stop.
    if (StopRequested(stop)) {
        files.clear();
    }
    return files;
}

}  // namespace paxid
