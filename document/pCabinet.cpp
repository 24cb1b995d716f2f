/*
 * Writes and reads page cabinets: zip archives that hold the pages' files plus a list entry
 * naming, for each page, the entry and the page number inside it. ZipList walks the chosen page
 * range. For the whole document it shares one stored copy per source file; for part of it, it
 * extracts single image pages. WriteArchive then stores or deflates each file depending on how
 * compressible it looks, and reports progress. UnzipCabinet extracts entries by their bare names
 * into one folder under a total size limit and a stop token. MakeCabinetFolder and
 * RemoveCabinetFolder create and delete private temporary folders of that kind.
 */
#include "document/pCabinet.h"

#include "document/pPageRoot.h"
#include "foundation/pContentTypes.h"
#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/posix/FileDescriptor.h"
#include "retrieval/pDLStop.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace paxid {

namespace {

constexpr std::string_view kLogSender = "TPageRoot";
// The deflate level of entries that are not compressed already (zlib's 1..9).
constexpr zip_uint32_t kDeflateLevel = 6;
// Buffer of one read from an archive entry.
constexpr std::size_t kExtractBufferSize = std::size_t{1} << 20;

// zip_discard frees an archive without writing anything, so until zip_close succeeds, leaving
// scope drops the whole write.
struct TZipDiscard {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open archive that has not been closed yet; discarding drops pending changes.
using TZipArchive = std::unique_ptr<zip_t, TZipDiscard>;

struct TZipFileClose {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using TZipFile = std::unique_ptr<zip_file_t, TZipFileClose>;

// Files made for one cabinet write, deleted when the write ends however it ends.
class TTempFiles {
public:
    TTempFiles() = default;
    TTempFiles(const TTempFiles&) = delete;
    TTempFiles& operator=(const TTempFiles&) = delete;
    // Runs when ZipList returns or throws. That is after zip_close has read the extracted copies,
    // which is why the copies must outlive WriteArchive. Unlink errors are ignored.
    ~TTempFiles() {
        for (const std::string& file : FFiles) {
            ::unlink(file.c_str());
        }
    }
    void Add(const std::string& file) { FFiles.push_back(file); }

private:
    std::vector<std::string> FFiles;
};

// The compression tag of a TIFF file's first page: 1 is uncompressed, 0 when it
// cannot be read.
unsigned TiffCompression(const std::string& path) {
    // Reads only the 8-byte header, the first directory's entry count and its entries. The "II" or
    // "MM" marker sets the byte order for read16 and read32; for example, "II" bytes 2A 00 read as
    // 42.
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::array<unsigned char, 8> header{};
    if (!file.IsOpen() || ::pread(file.Get(), header.data(), header.size(), 0) != 8) {
        return 0;
    }
    const bool little = header[0] == 'I' && header[1] == 'I';
    if (!little && !(header[0] == 'M' && header[1] == 'M')) {
        return 0;
    }
    auto read16 = [little](const unsigned char* p) {
        return little ? unsigned(p[0] | p[1] << 8) : unsigned(p[0] << 8 | p[1]);
    };
    auto read32 = [little](const unsigned char* p) {
        return little ? std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24)
                      : std::uint32_t(std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    };
    // 42 is the TIFF identifier; anything else is not a TIFF this function reads.
    if (read16(&header[2]) != 42) {
        return 0;
    }
    // The header's last four bytes hold the offset of the first image's directory.
    const off_t directory = read32(&header[4]);
    std::array<unsigned char, 2> countBytes{};
    if (::pread(file.Get(), countBytes.data(), 2, directory) != 2) {
        return 0;
    }
    // The entry count is capped at 512, so a bad count cannot make the read grow beyond 6 KiB.
    const unsigned count = std::min(read16(countBytes.data()), 512u);
    // Each directory entry is 12 bytes: tag (2), type (2), count (4) and a value field (4).
    std::vector<unsigned char> entries(count * 12u);
    if (::pread(file.Get(), entries.data(), entries.size(), directory + 2) != static_cast<ssize_t>(entries.size())) {
        return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* entry = &entries[i * 12u];
        // Tag 259 is Compression. Its SHORT value sits in the first two bytes of the value field,
        // at offset 8 of the entry.
        if (read16(entry) == 259) {
            return read16(entry + 8);
        }
    }
    // Without a Compression tag, TIFF's default applies: uncompressed, which is 1.
    return 1;
}

// Byte values counted in four tables in turn: runs of one value (the white
// of an uncompressed scan) would otherwise wait on one counter byte after byte.
class TByteHistogram {
public:
    // Four tables are filled in turn. The bytes left over when size is not a multiple of 4 all go
    // into table 0, and EntropyBits adds the tables back together.
    void Add(const unsigned char* data, std::size_t size) {
        std::size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            ++FTables[0][data[i]];
            ++FTables[1][data[i + 1]];
            ++FTables[2][data[i + 2]];
            ++FTables[3][data[i + 3]];
        }
        for (; i < size; ++i) {
            ++FTables[0][data[i]];
        }
        FTotal += size;
    }
    std::size_t Total() const { return FTotal; }
    // Order-0 entropy in bits per byte.
    double EntropyBits() const {
        double bits = 0;
        for (std::size_t value = 0; value < 256; ++value) {
            const std::size_t count = FTables[0][value] + FTables[1][value] + FTables[2][value] + FTables[3][value];
            if (count != 0) {
                const double p = static_cast<double>(count) / static_cast<double>(FTotal);
                bits -= p * std::log2(p);
            }
        }
        return bits;
    }

private:
    std::array<std::array<std::size_t, 256>, 4> FTables{};
    std::size_t FTotal = 0;
};

// Reads up to buffer's size from offset; the bytes read.
std::size_t ReadAt(int descriptor, std::vector<unsigned char>& buffer, std::size_t offset) {
    // Repeats pread after short reads. It stops at end of file (0) or on an error (-1) and returns
    // what it got until then, so the caller cannot tell the two apart.
    std::size_t got = 0;
    while (got < buffer.size()) {
        const ssize_t n = ::pread(descriptor, buffer.data() + got, buffer.size() - got, static_cast<off_t>(offset + got));
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Whether the first megabyte of a file is as good as random: at least 7.9
// bits of information per byte (order-0 entropy), where deflate saves well
// under one per cent. Files shorter than 64 KiB are left to deflate, and so
// is a file whose first 64 KiB already show plenty of redundancy.
bool LooksIncompressible(const std::string& path) {
    // The sample is at most 16 blocks of 64 KiB, that is 1 MiB, read from the start of the file.
    constexpr std::size_t kBlock = 64 * 1024;
    constexpr std::size_t kSample = 16 * kBlock;
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.IsOpen()) {
        return false;
    }
    std::vector<unsigned char> block(kBlock);
    TByteHistogram histogram;
    while (histogram.Total() < kSample) {
        // The offset is the histogram's total, which stays correct because the loop ends at the
        // first short block.
        const std::size_t got = ReadAt(file.Get(), block, histogram.Total());
        histogram.Add(block.data(), got);
        if (got < kBlock) {
            break;
        }
        // Quick exit after the first 64 KiB: under 7 bits per byte already shows enough redundancy
        // to deflate.
        if (histogram.Total() == kBlock && histogram.EntropyBits() < 7.0) {
            return false;
        }
    }
    // Example: a 100 KiB file gives one full block, which passes the 7.0 check, then a 36 KiB
    // block that ends the loop; 100 KiB is at least 64 KiB, so the 7.9-bit test decides.
    return histogram.Total() >= kBlock && histogram.EntropyBits() >= 7.9;
}

// Deflating these again costs time and saves next to nothing.
bool IsAlreadyCompressed(const std::string& path) {
    static const std::set<std::string> kCompressedExtensions = {
        ".jpg", ".jpeg", ".jpe", ".png", ".gif", ".pdf", ".jbg", ".jbig", ".webp", ".zip",
        ".paxidcab", ".gz", ".docx", ".xlsx", ".pptx", ".odt", ".ods", ".odp", ".mp3", ".mp4"};
    // The extension is lowercased, so ".JPG" matches ".jpg".
    const std::string ext = LowerASCII(ExtractFileExt(path));
    if (ext == ".tif" || ext == ".tiff") {
        // A TIFF counts as compressed when its first page has a compression other than none (1).
        // An unreadable tag (0) or an uncompressed TIFF falls back to the content test.
        return TiffCompression(path) > 1 || LooksIncompressible(path);
    }
    return kCompressedExtensions.count(ext) > 0 || LooksIncompressible(path);
}

// A "pxdtmp" name in the temporary folder that neither an existing file nor
// an earlier entry of this cabinet uses.
std::string FreshCopyName(std::string_view ext, std::set<std::string>& entryNames) {
    // Draws temporary names until one has a file name new to this cabinet. The set starts with the
    // list entry's name, so no copy can take that name.
    for (;;) {
        std::string name = MakeTempFileName(ext);
        if (entryNames.insert(ExtractFileName(name)).second) {
            return name;
        }
    }
}

// The key under which pages of one source file share one stored copy.
std::string SourceKey(const std::string& source) {
    // Resolving the path lets two spellings of one file share a stored copy. If it cannot be
    // resolved, the name as given is the key.
    const std::string resolved = ResolveShellPath(source);
    return resolved.empty() ? source : resolved;
}

// One file to store: its contents come from Source, its entry name is Name.
struct TCabinetEntry {
    std::string Source;
    std::string Name;
};

// Reported counts the files announced so far. It moves only forward, so each name is announced
// once.
struct TProgressState {
    const TCabinetProgress* Progress = nullptr;
    const std::vector<std::string>* Names = nullptr;
    int Reported = 0;
};

// libzip reports the fraction of entries written; announce each file once as
// its turn comes. Exceptions must not cross back into libzip.
void OnZipProgress(zip_t*, double fraction, void* context) {
    auto* state = static_cast<TProgressState*>(context);
    try {
        const int count = static_cast<int>(state->Names->size());
        // Example with 3 names: a fraction of 0 gives 1, so the first file is announced as writing
        // starts; 0.5 gives 2; 1.0 gives 4, capped at 3. The 1e-9 keeps a product such as
        // 0.9999999 × count from rounding down one file too low.
        const int reached = std::min(count, static_cast<int>(fraction * count + 1e-9) + 1);
        while (state->Reported < reached) {
            ++state->Reported;
            (*state->Progress)((*state->Names)[static_cast<std::size_t>(state->Reported - 1)], state->Reported, count);
        }
    } catch (const std::exception& error) {
        WriteLog(kLogSender, std::string("ZipList progress Exception : ") + error.what());
    } catch (...) {
        WriteLog(kLogSender, "ZipList progress Exception : unknown");
    }
}

// Turns the code filled in by zip_open into text; there is no archive yet to ask.
std::string ZipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

void WriteArchive(const std::string& arcName, const std::vector<TCabinetEntry>& entries, const std::string& listText,
                  const TCabinetProgress& progress) {
    int openError = 0;
    // ZIP_TRUNCATE replaces any existing archive, but nothing reaches the disk until zip_close.
    TZipArchive archive(zip_open(arcName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError));
    if (!archive) {
        throw std::runtime_error("ZipList: cannot create " + arcName + ": " + ZipErrorText(openError));
    }
    // If zip_file_add fails, libzip has not taken the source, so it is freed here; once the add
    // succeeds, the archive owns the source.
    auto addEntry = [&archive](zip_source_t* source, const std::string& name, bool store) {
        if (source == nullptr) {
            throw std::runtime_error(std::string("ZipList: ") + zip_strerror(archive.get()));
        }
        // ZIP_FL_OVERWRITE lets an entry with the same name replace the earlier one.
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_OVERWRITE);
        if (index < 0) {
            zip_source_free(source);
            throw std::runtime_error("ZipList: cannot add " + name + ": " + zip_strerror(archive.get()));
        }
        // libzip deflates at its slowest level unless told; Info-ZIP's default
        // level costs a fraction of the time for nearly the same size.
        zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 store ? 0 : kDeflateLevel);
    };
    std::vector<std::string> names;
    for (const TCabinetEntry& entry : entries) {
        // zip_source_file reads the file only at zip_close, so each source, including extracted
        // copies, must still exist when the archive is closed.
        addEntry(zip_source_file(archive.get(), entry.Source.c_str(), 0, -1), entry.Name,
                 IsAlreadyCompressed(entry.Source));
        names.push_back(entry.Name);
    }
    // A buffer source with freep 0 is neither copied nor freed by libzip; listText belongs to
    // ZipList and lives until zip_close has finished.
    addEntry(zip_source_buffer(archive.get(), listText.data(), listText.size(), 0), std::string(kCabinetListName),
             false);
    names.emplace_back(kCabinetListName);

    // The state lives on the stack and is used only during zip_close, within this function.
    TProgressState state{&progress, &names, 0};
    if (progress) {
        zip_register_progress_callback_with_state(archive.get(), 0.0001, OnZipProgress, nullptr, &state);
    }
    WriteLog(kLogSender, "ZipList before Zip.Execute");
    // zip_close writes every entry. If it fails, the archive stays open, and leaving scope
    // discards it.
    if (zip_close(archive.get()) != 0) {
        const std::string message = zip_strerror(archive.get());
        WriteLog(kLogSender, "ZipList after Zip.Execute");
        throw std::runtime_error("ZipList: cannot write " + arcName + ": " + message);
    }
    // A successful zip_close has freed the archive, so the deleter must not run on it.
    archive.release();  // closed: nothing left to discard
    WriteLog(kLogSender, "ZipList after Zip.Execute");
}

// The name an entry is written under, or nothing when it must be skipped.
std::optional<std::string> BareEntryName(std::string_view name) {
    // Any folder part, with either kind of slash, is dropped, so every entry lands directly in the
    // target folder. Example: "a/b\\C:page.tif" becomes "page.tif" once the drive prefix below is
    // removed.
    const std::size_t delimiter = name.find_last_of("/\\");
    std::string_view bare = delimiter == std::string_view::npos ? name : name.substr(delimiter + 1);
    if (bare.size() >= 2 && bare[1] == ':' && ((bare[0] >= 'A' && bare[0] <= 'Z') || (bare[0] >= 'a' && bare[0] <= 'z'))) {
        bare.remove_prefix(2);
    }
    if (bare.empty() || bare == "." || bare == "..") {
        return std::nullopt;
    }
    // Names with control characters are skipped rather than written.
    if (std::any_of(bare.begin(), bare.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
        return std::nullopt;
    }
    return std::string(bare);
}

// Links and folders are never extracted.
bool IsSpecialEntry(zip_t* archive, zip_uint64_t index, std::string_view name) {
    // A trailing slash marks a folder entry.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) {
        return true;
    }
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // If no attributes can be read, the entry counts as a plain file.
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) {
        return false;
    }
    if (system == ZIP_OPSYS_UNIX) {
        // Unix archivers keep st_mode in the high 16 bits. An empty file-type field is taken as a
        // plain file.
        const mode_t mode = static_cast<mode_t>(attributes >> 16);
        const mode_t type = mode & S_IFMT;
        return type != 0 && type != S_IFREG;
    }
    return (attributes & 0x10u) != 0;  // MS-DOS folder attribute
}

enum class TExtractResult { Written, Failed, OverBound, Stopped };

// Writes one entry beside its final name, then renames it into place, so a
// link or folder planted under that name is replaced, never followed.
TExtractResult ExtractEntry(zip_t* archive, zip_uint64_t index, int folderFd, const std::string& bareName,
                            std::int64_t& written, std::int64_t bound, const TStopToken* stop) {
    // The counter is shared by every call and every thread, so names made within one process do
    // not repeat.
    static std::atomic<unsigned> sequence{0};
    std::string partName;
    TFileDescriptor out;
    // O_EXCL together with O_NOFOLLOW means an existing file or link under the part name is never
    // opened. Only EEXIST leads to another name, and at most 100 names are tried.
    for (int attempt = 0; attempt < 100 && !out.IsOpen(); ++attempt) {
        partName = ".pxdextract" + std::to_string(::getpid()) + "_" + std::to_string(sequence++);
        out.Reset(::openat(folderFd, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.IsOpen() && errno != EEXIST) {
            break;
        }
    }
    if (!out.IsOpen()) {
        WriteLog(kLogSender, "UnzipCabinet cannot create " + bareName + ": " + std::strerror(errno));
        return TExtractResult::Failed;
    }
    // Closes the part before unlinking it, on every path that leaves without renaming.
    auto dropPart = [&] {
        out.Reset();
        ::unlinkat(folderFd, partName.c_str(), 0);
    };
    const TZipFile entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        WriteLog(kLogSender, "UnzipCabinet cannot open entry " + bareName + ": " + zip_strerror(archive));
        dropPart();
        return TExtractResult::Failed;
    }
    std::vector<char> buffer(kExtractBufferSize);
    for (;;) {
        // One look at the stop request per buffer: a large entry stops within a MiB.
        if (StopRequested(stop)) {
            dropPart();
            return TExtractResult::Stopped;
        }
        const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0) {
            WriteLog(kLogSender, "UnzipCabinet damaged entry " + bareName + ": " + zip_file_strerror(entry.get()));
            dropPart();
            return TExtractResult::Failed;
        }
        if (got == 0) {
            break;
        }
        // written adds up over all entries of the cabinet and is checked before writing. Example:
        // with a 10 MiB limit and 9.5 MiB already written, a 1 MiB read reaches 10.5 MiB; this
        // entry's part is dropped and OverBound returned, while earlier entries stay.
        written += got;
        if (written > bound) {
            dropPart();
            return TExtractResult::OverBound;
        }
        if (!WriteAll(out.Get(), buffer.data(), static_cast<std::size_t>(got))) {
            WriteLog(kLogSender, "UnzipCabinet cannot write " + bareName + ": " + std::strerror(errno));
            dropPart();
            return TExtractResult::Failed;
        }
    }
    // Closed before the rename, so the renamed file is complete.
    out.Reset();
    // renameat replaces whatever has that name, so when two entries share a bare name, the later
    // one is kept.
    if (::renameat(folderFd, partName.c_str(), folderFd, bareName.c_str()) != 0) {
        WriteLog(kLogSender, "UnzipCabinet cannot replace " + bareName + ": " + std::strerror(errno));
        ::unlinkat(folderFd, partName.c_str(), 0);
        return TExtractResult::Failed;
    }
    return TExtractResult::Written;
}

}  // namespace

// Example with 10 pages: toPage 0 or 12 gives Last 10 and Whole true; toPage 4 gives Last 4 and
// Whole false. fromPage 1 or lower gives First 1. Whole depends only on Last, so fromPage 3 with
// toPage 0 is still Whole.
TCabinetRange CabinetRange(int fromPage, int toPage, int pageCount) {
    TCabinetRange range;
    range.Last = (toPage > 0 && toPage < pageCount) ? toPage : pageCount;
    range.Whole = range.Last == pageCount;
    range.First = fromPage <= 1 ? 1 : fromPage;
    return range;
}

std::vector<TCabinetPage> CabinetPagesOf(TPageRoot& root) {
    std::vector<TCabinetPage> pages;
    // Copies each page's file, page number and type while the content lock is held, so the archive
    // work later runs without it. Position i in the result is page i + 1 for ZipList.
    root.LockContent().ForEach([&pages](const TPageListObj& page) {
        pages.push_back(TCabinetPage{page.LocalFileName(), page.PageNo, page.DLType});
    });
    return pages;
}

int ZipList(const std::string& arcName, const std::vector<TCabinetPage>& pages, int fromPage, int toPage,
            const TExtractImagePage& extractPage, const TCabinetProgress& progress) {
    WriteLog(kLogSender, "ZipList BEGIN");
    const TCabinetRange range = CabinetRange(fromPage, toPage, static_cast<int>(pages.size()));
    TTempFiles madeFiles;
    std::set<std::string> entryNames{std::string(kCabinetListName)};
    std::map<std::string, std::string> copyOfSource;  // source key -> entry name
    std::vector<TCabinetEntry> entries;
    std::string listText;

    // Pages are 1-based. Last never exceeds the page count, and a First beyond Last leaves the
    // loop empty.
    for (int index = range.First; index <= range.Last; ++index) {
        const TCabinetPage& page = pages[static_cast<std::size_t>(index - 1)];
        const std::string& source = page.LocalFileName;
        // Page number 0 is listed as 1.
        const std::int32_t pageNo = page.PageNo == 0 ? 1 : page.PageNo;
        const std::string ext = ExtractFileExt(source);
        std::string entryName;
        std::int32_t listedPage = pageNo;
        const bool exists = FileExists(source);
        if (!exists) {
            // Listed all the same, so the reopened cabinet keeps the page's place as a missing page.
            WriteLog(kLogSender, "ZipList source file missing: " + source);
        }
        // For the whole document, each distinct source is stored once, and every page lists that
        // entry with its own page number. Example: pages 1 to 3 of one TIFF give a single entry
        // and three lines: "name;1", "name;2", "name;3".
        if (range.Whole) {
            const std::string key = SourceKey(source);
            const auto known = copyOfSource.find(key);
            if (known != copyOfSource.end()) {
                entryName = known->second;
            } else {
                entryName = ExtractFileName(FreshCopyName(ext, entryNames));
                copyOfSource.emplace(key, entryName);
                // A missing source still reserves its name and gets its list line, but no file is
                // stored for it.
                if (exists) {
                    entries.push_back({source, entryName});
                }
            }
        } else if (!exists) {
            entryName = ExtractFileName(FreshCopyName(ext, entryNames));
        } else {
            const std::string copy = FreshCopyName(ext, entryNames);
            entryName = ExtractFileName(copy);
            bool extracted = false;
            // For part of the document, an image page is extracted into its own file and listed as
            // page 1. Other types, or a failed extraction, store the whole source under a new name
            // with the original page number, so each page gets its own copy.
            if (page.DLType == dltImage && extractPage) {
                // The copy is registered before extraction, so a partly written file is deleted as
                // well.
                madeFiles.Add(copy);
                extracted = extractPage(source, pageNo, copy) && FileExists(copy);
                if (!extracted) {
                    WriteLog(kLogSender, "ZipList page " + std::to_string(pageNo) + " of " + source +
                                             " could not be extracted; the whole file is stored");
                }
            }
            entries.push_back({extracted ? copy : source, entryName});
            listedPage = extracted ? 1 : pageNo;
        }
        // Each list line has the form "entry;page" followed by CR LF.
        listText += entryName + ";" + std::to_string(listedPage) + "\r\n";
    }
    WriteArchive(arcName, entries, listText, progress);
    WriteLog(kLogSender, "ZipList END");
    // Always returns 0; failures in WriteArchive are thrown.
    return 0;
}

std::int64_t CabinetExtractionBound(std::int64_t arcSize, const TCabinetLimits& limits) {
    // The limit is ExpansionFactor times the archive size, but never less than MinExtractedBytes.
    // Example: with a factor of 20, a 1 MiB archive allows 20 MiB, unless the minimum is higher.
    return std::max(limits.ExpansionFactor * arcSize, limits.MinExtractedBytes);
}

int UnzipCabinet(const std::string& arcName, const std::string& folder, const TCabinetProgress& progress,
                 const TCabinetLimits& limits, const TStopToken* stop) {
    int openError = 0;
    const TZipArchive archive(zip_open(arcName.c_str(), ZIP_RDONLY, &openError));
    if (!archive) {
        WriteLog(kLogSender, "UnzipCabinet cannot open " + arcName + ": " + ZipErrorText(openError));
        // Always returns 0; every failure is only logged.
        return 0;
    }
    // Every file is created relative to this one open folder, so the folder path is looked up only
    // once.
    const TFileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folderFd.IsOpen()) {
        WriteLog(kLogSender, "UnzipCabinet cannot open folder " + folder + ": " + std::strerror(errno));
        return 0;
    }
    const std::int64_t bound = CabinetExtractionBound(FileSizeOf(arcName), limits);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::int64_t written = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto entryIndex = static_cast<zip_uint64_t>(index);
        // ZIP_FL_ENC_RAW returns the name bytes exactly as stored.
        const char* rawName = zip_get_name(archive.get(), entryIndex, ZIP_FL_ENC_RAW);
        const std::string_view name = rawName == nullptr ? std::string_view() : std::string_view(rawName);
        const std::optional<std::string> bareName = BareEntryName(name);
        if (!bareName || IsSpecialEntry(archive.get(), entryIndex, name)) {
            WriteLog(kLogSender, "UnzipCabinet skipped entry " + std::string(name));
            continue;
        }
        // The position and count include skipped entries, so the numbers shown can jump.
        if (progress) {
            progress(*bareName, static_cast<int>(index + 1), static_cast<int>(count));
        }
        if (StopRequested(stop)) {
            WriteLog(kLogSender, "UnzipCabinet stopped before " + *bareName);
            break;
        }
        // A Failed entry is only logged, and the loop goes on with the next one. OverBound and
        // Stopped end the whole extraction.
        const TExtractResult result =
            ExtractEntry(archive.get(), entryIndex, folderFd.Get(), *bareName, written, bound, stop);
        if (result == TExtractResult::OverBound) {
            WriteLog(kLogSender, "UnzipCabinet stopped at " + *bareName + ": more than " + std::to_string(bound) +
                                     " bytes would be extracted from " + arcName);
            break;
        }
        if (result == TExtractResult::Stopped) {
            WriteLog(kLogSender, "UnzipCabinet stopped inside " + *bareName);
            break;
        }
    }
    return 0;
}

std::string MakeCabinetFolder() {
    // The folder is created with mode 0700. Only a name clash (EEXIST) leads to another attempt,
    // up to 20 in all. On failure the shared temporary folder is returned instead, and the result
    // always ends with a slash.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::string folder = MakeTempFileName(".cabinet");
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return folder + "/";
        }
        if (errno != EEXIST) {
            WriteLog(kLogSender, "MakeCabinetFolder cannot create " + folder + ": " + std::strerror(errno));
            break;
        }
    }
    return GetTempDir();
}

void RemoveCabinetFolder(const std::string& folder) {
    // Trailing slashes are removed so that ExtractFileName returns the folder's own name.
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::string name = ExtractFileName(path);
    // Removes only a folder that sits directly in GetTempDir and whose name starts with "pxdtmp"
    // and ends with ".cabinet"; any other path is left alone.
    if (ExtractFilePath(path) != GetTempDir() || name.rfind("pxdtmp", 0) != 0 ||
        name.size() < 8 || name.substr(name.size() - 8) != ".cabinet") {
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error) {
        WriteLog(kLogSender, "RemoveCabinetFolder " + path + ": " + error.message());
    }
}

// The path of the list entry inside an extracted folder. The folder must end with a slash, as
// MakeCabinetFolder's result does.
std::string CabinetChildName(const std::string& folder) { return folder + std::string(kCabinetListName); }

}  // namespace paxid
