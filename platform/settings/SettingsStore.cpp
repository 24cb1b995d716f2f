/*
 * Reads and writes settings kept in an INI file, either a per-user file under the config folder or
 * a machine-wide one. Each read parses the whole file again and answers nothing when the file
 * cannot be read, holds a zero byte or the value is too long. A write first checks every value,
 * then takes an exclusive lock on a ".lock" file beside the target and rereads the file under it.
 * It edits only the named entries through TIniDocument and replaces the file by renaming a
 * finished temporary over it.
 */
#include "platform/settings/SettingsStore.h"

#include "platform/posix/Environment.h"
#include "platform/text/AsciiText.h"
#include "platform/posix/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace paxid {

namespace {

// The most bytes read from a settings file; a larger file is neither read nor rewritten.
constexpr std::size_t kMaxFileSize = 1 << 20;
constexpr std::string_view kDefaultValueName = "(Default)";

// Settings values keep every character but the blanks around them; a LF
// never reaches here (lines are split at it).
constexpr std::string_view kValueBlanks = " \t\r";

// An empty name stands for a section's default value, stored under the key "(Default)".
std::string_view EntryName(std::string_view name) { return name.empty() ? kDefaultValueName : name; }

// The lines of an INI file, kept as written so that a rewrite changes only
// the entries it sets.
class TIniDocument {
public:
    // Lines split at each LF, and a final LF adds no empty line, so Text() writes back one LF per
    // line; for example "a\r\nb\n" gives the lines "a" and "b", and empty text gives no lines.
    explicit TIniDocument(std::string_view text) {
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            std::string_view line = text.substr(start, end - start);
            // Every trailing CR goes, so a value reads the same after a rewrite.
            while (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            FLines.emplace_back(line);
            start = end + 1;
        }
    }

    // Section and key names match without regard to ASCII case; when they repeat, the first
    // matching entry in any matching section is returned.
    std::optional<std::string> Find(std::string_view section, std::string_view name) const {
        bool inSection = false;
        for (const std::string& line : FLines) {
            std::string_view header;
            if (SectionHeader(line, header)) {
                inSection = SameTextASCII(header, section);
                continue;
            }
            std::string_view key;
            std::string_view value;
            if (inSection && Entry(line, key, value) && SameTextASCII(key, name)) {
                return std::string(value);
            }
        }
        return std::nullopt;
    }

    // Replaces the first matching key in the first matching section, else inserts the line after
    // that section's last entry (or its header when it has none), else appends a new section at
    // the end.
    void Set(std::string_view section, std::string_view name, std::string_view value) {
        const std::string newLine = std::string(name) + "=" + std::string(value);
        bool inSection = false;
        std::optional<std::size_t> insertAt;
        for (std::size_t i = 0; i < FLines.size(); ++i) {
            std::string_view header;
            if (SectionHeader(FLines[i], header)) {
                // The header after the first matching section ends the search, so a later section
                // of the same name is never edited.
                if (inSection) {
                    break;
                }
                inSection = SameTextASCII(header, section);
                if (inSection) {
                    insertAt = i + 1;
                }
                continue;
            }
            if (!inSection) {
                continue;
            }
            std::string_view key;
            std::string_view oldValue;
            if (Entry(FLines[i], key, oldValue)) {
                if (SameTextASCII(key, name)) {
                    FLines[i] = newLine;
                    return;
                }
                // The insert point moves past each entry only, so a new key goes before any
                // comments or blank lines that trail the section.
                insertAt = i + 1;
            }
        }
        if (insertAt) {
            FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(*insertAt), newLine);
            return;
        }
        // A blank line separates the new section from text above, unless the last line is already
        // blank.
        if (!FLines.empty() && !TrimText(FLines.back(), kValueBlanks).empty()) {
            FLines.emplace_back();
        }
        FLines.push_back("[" + std::string(section) + "]");
        FLines.push_back(newLine);
    }

    std::string Text() const {
        std::string text;
        for (const std::string& line : FLines) {
            text += line;
            text += '\n';
        }
        return text;
    }

private:
    // A header is "[name]" with blanks allowed around the brackets and the name; "[]" yields an
    // empty name.
    static bool SectionHeader(std::string_view line, std::string_view& name) {
        line = TrimText(line, kValueBlanks);
        if (line.size() < 2 || line.front() != '[' || line.back() != ']') {
            return false;
        }
        name = TrimText(line.substr(1, line.size() - 2), kValueBlanks);
        return true;
    }

    // Lines starting with ';' or '#', blank lines and lines without '=' are not entries. The split
    // is at the first '=', so "a = b=c" gives the key "a" and the value " b=c".
    static bool Entry(std::string_view line, std::string_view& key, std::string_view& value) {
        const std::string_view trimmed = TrimText(line, kValueBlanks);
        if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') {
            return false;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return false;
        }
        key = TrimText(line.substr(0, equals), kValueBlanks);
        value = line.substr(equals + 1);
        return true;
    }

    std::vector<std::string> FLines;
};

// A settings file is text; one with zero bytes in it was damaged and is not
// trusted for any value.
bool LooksCorrupt(const std::string& contents) { return contents.find('\0') != std::string::npos; }

// Holds the store's lock file for one read-modify-write, so two writers
// never interleave their rewrites.
class TWriteLock {
public:
    // O_NOFOLLOW refuses a lock path that is a symbolic link. flock is retried when a signal
    // interrupts it, and any other failure closes the file so Held() is false. The lock lasts
    // until the descriptor closes at destruction.
    explicit TWriteLock(const std::string& path)
        : FFile(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
        while (FFile.IsOpen() && ::flock(FFile.Get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                FFile.Reset();
            }
        }
    }
    bool Held() const { return FFile.IsOpen(); }

private:
    TFileDescriptor FFile;
};

// mkostemp makes a unique name beside path, so the rename stays on one file system and readers see
// either the old file or the whole new one. On any failure the temporary is removed and path is
// left as it was.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents) {
    std::string tempName = path + ".XXXXXX";
    TFileDescriptor temp(::mkostemp(tempName.data(), O_CLOEXEC));
    if (!temp.IsOpen()) {
        return false;
    }
    const bool written = ::fchmod(temp.Get(), 0600) == 0 &&
                         WriteAll(temp.Get(), contents.data(), contents.size()) && ::fsync(temp.Get()) == 0;
    temp.Reset();
    if (!written || ::rename(tempName.c_str(), path.c_str()) != 0) {
        ::unlink(tempName.c_str());
        return false;
    }
    return true;
}

// Each rejected case would change how the line parses when read back: a name "a=b" would read as
// key "a", and a CR or LF would split the entry.
bool ValueIsWritable(const TSettingValue& value) {
    const auto hasLineBreak = [](const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; };
    return !value.Section.empty() && !hasLineBreak(value.Section) && !hasLineBreak(value.Name) &&
           !hasLineBreak(value.Value) && value.Name.find('=') == std::string::npos &&
           value.Section.find(']') == std::string::npos;
}

}  // namespace

TSettingsStore::TSettingsStore(std::string path) : FPath(std::move(path)) {}

bool TSettingsStore::CanStore(const TSettingValue& value) { return ValueIsWritable(value); }

// When PAXID_CONFIG_DIR is unset, the folder is XDG_CONFIG_HOME or else $HOME/.config, with a
// Verdanta subfolder.
TSettingsStore TSettingsStore::User() {
    std::string folder = EnvironmentValue("PAXID_CONFIG_DIR");
    if (folder.empty()) {
        folder = EnvironmentValue("XDG_CONFIG_HOME", EnvironmentValue("HOME", "/") + "/.config") + "/Verdanta";
    }
    return TSettingsStore(folder + "/Paxid Viewer.ini");
}

TSettingsStore TSettingsStore::Machine() { return TSettingsStore("/etc/xdg/Verdanta/Paxid Viewer.ini"); }

std::optional<std::string> TSettingsStore::ReadString(std::string_view section, std::string_view name) const {
    std::string contents;
    if (!ReadWholeFile(FPath, kMaxFileSize, contents) || LooksCorrupt(contents)) {
        return std::nullopt;
    }
    std::optional<std::string> value = TIniDocument(contents).Find(section, EntryName(name));
    // A value longer than kMaxValueLength reads as absent rather than cut short.
    if (value && value->size() > kMaxValueLength) {
        return std::nullopt;
    }
    return value;
}

bool TSettingsStore::WriteString(std::string_view section, std::string_view name, std::string_view value) {
    const TSettingValue one{std::string(section), std::string(name), std::string(value)};
    return WriteValues(std::span(&one, 1));
}

bool TSettingsStore::WriteValues(std::span<const TSettingValue> values) {
    // One unwritable value rejects the whole batch before anything on disk is touched.
    if (!std::all_of(values.begin(), values.end(), ValueIsWritable)) {
        return false;
    }
    std::error_code ignored;
    const std::filesystem::path folder = std::filesystem::path(FPath).parent_path();
    if (!folder.empty()) {
        // A failure here is ignored; the lock file then cannot be created in a missing folder, and
        // the write answers false.
        std::filesystem::create_directories(folder, ignored);
    }
    // A settings file that is a link (kept with the user's other dotfiles) is
    // rewritten where it points, so the link stays.
    std::string target = FPath;
    if (char* resolved = ::realpath(FPath.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    // The lock is taken before the read, so two writers cannot both edit the same old contents and
    // lose one another's change.
    const TWriteLock lock(target);
    if (!lock.Held()) {
        return false;
    }
    std::string contents;
    struct stat info {};
    // lstat only tells whether the target exists; a missing file starts an empty document.
    const bool exists = ::lstat(target.c_str(), &info) == 0;
    if (exists && !ReadWholeFile(target, kMaxFileSize, contents)) {
        // Unreadable, not a regular file or oversized: rewriting would lose what it holds.
        return false;
    }
    // A failed rename leaves the damaged file in place and writes nothing.
    if (LooksCorrupt(contents)) {
        // Keep the damaged file for the user and start a clean one.
        if (::rename(target.c_str(), (target + ".corrupt").c_str()) != 0) {
            return false;
        }
        contents.clear();
    }
    TIniDocument document(contents);
    // Values apply in order, so a later value for the same section and name wins.
    for (const TSettingValue& value : values) {
        document.Set(value.Section, EntryName(value.Name), value.Value);
    }
    return ReplaceFileAtomically(target, document.Text());
}

}  // namespace paxid
