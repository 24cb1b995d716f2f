/*
 * Reads INI-style language files and applies their texts. ReadWholeFile loads a file of at most 4
 * MiB, TIniText::Parse splits it into sections and keys compared without regard to ASCII case, and
 * TLang keeps the parsed result so that Translate and TranslateComponent answer from memory
 * without touching the disk again. The free functions find files: LanguageFiles lists every ".lng"
 * of the data folders, FindLanguageFile resolves one bare name, and ChooseLanguageFile picks the
 * registry value, a locale match or "ENG.lng" before resolving it.
 */
#include "app/pLang.h"

#include "foundation/pConversions.h"
#include "foundation/pFileUtils.h"
#include "foundation/pLog.h"
#include "platform/programdir/ProgramDir.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace paxid {

namespace {

constexpr std::string_view kMessagesSection = "Project_Messages";
// Files larger than this are refused before any byte is read, so the whole file never sits in
// memory.
constexpr std::uintmax_t kMaxLanguageFileBytes = 4 * 1024 * 1024;

// Copies text left to right and swaps each "%0D%0A", in any letter case, for CR LF; "a%0d%0Ab"
// becomes "a\r\nb". Near the end substr yields fewer than six characters, the comparison fails and
// the byte is copied as is.
std::string ReplaceLineBreaks(std::string_view text) {
    constexpr std::string_view kBreak = "%0D%0A";
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        if (SameTextASCII(text.substr(i, kBreak.size()), kBreak)) {
            result += "\r\n";
            i += kBreak.size();
        } else {
            result += text[i++];
        }
    }
    return result;
}

// ok stays false on every early return: a missing or non-regular path, a size over the limit or a
// size error all give an empty string.
std::string ReadWholeFile(const std::string& path, bool& ok) {
    ok = false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > kMaxLanguageFileBytes || error) {
        return {};
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Reading to the end sets eof and fail, which are expected here; only bad() marks a read that
    // broke off.
    ok = !file.bad();
    return bytes;
}

}  // namespace

// Both maps order by this, so two keys that differ only in ASCII case count as one key.
bool TIniText::TLess::operator()(const std::string& a, const std::string& b) const {
    return CompareTextASCII(a, b) < 0;
}

TIniText TIniText::Parse(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    const std::string text = TextAsUTF8(bytes);
    TIniText ini;
    std::string section;
    bool inSection = false;
    std::size_t start = 0;
    // Using <= handles a last line with no '\n'; text ending in '\n' gives one more empty line,
    // which is skipped below.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view line = TrimText(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // The name runs from after '[' to the first ']', or to the line end without one; "[
            // Main ]x" and "[Main" both give "Main".
            section = std::string(TrimText(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1)));
            inSection = true;
            // Creates the section even when no key follows, so a file holding only headers is not
            // Empty().
            ini.FSections[section];
            continue;
        }
        const std::size_t equals = line.find('=');
        // key=value lines before the first header, and lines without '=', are dropped.
        if (!inSection || equals == std::string_view::npos) {
            continue;
        }
        const std::string key(TrimText(line.substr(0, equals)));
        auto& values = ini.FSections[section];
        // The first value of a key wins; later duplicates, also from a repeated header of the same
        // section, are ignored, and empty keys such as "=x" are dropped.
        if (!key.empty() && values.find(key) == values.end()) {
            values.emplace(key, std::string(TrimText(line.substr(equals + 1))));
        }
    }
    return ini;
}

// The returned pointer points into FSections and stays valid while this TIniText lives and is not
// reassigned.
const std::string* TIniText::Find(std::string_view section, std::string_view key) const {
    const auto found = FSections.find(std::string(section));
    if (found == FSections.end()) {
        return nullptr;
    }
    const auto value = found->second.find(std::string(key));
    return value == found->second.end() ? nullptr : &value->second;
}

std::string TIniText::Read(std::string_view section, std::string_view key, std::string_view fallback) const {
    const std::string* value = Find(section, key);
    return value != nullptr ? *value : std::string(fallback);
}

void TLang::LoadFromFile(const std::string& path) {
    bool ok = false;
    std::string bytes = ReadWholeFile(path, ok);
    // On failure FFileName, FIniFile and FLoaded keep the previous file's state.
    if (!ok) {
        WriteLog("TLang", "LoadFromFile not loaded: " + path);
        return;
    }
    FFileName = path;
    FIniFile = TIniText::Parse(bytes);
    FLoaded = true;
    WriteLog("TLang", "LoadFromFile " + path);
}

std::string TLang::Translate(std::string_view key) const {
    std::string result(kUntranslated);
    try {
        if (FLoaded) {
            result = ReplaceLineBreaks(FIniFile.Read(kMessagesSection, key, kUntranslated));
        }
    } catch (const std::exception& error) {
        // The result stays "Untranslated".
        WriteLog("TLang", std::string("Translate Exception : ") + error.what());
    }
    return result;
}

void TLang::TranslateComponent(TLangComponent& component) const {
    try {
        const std::string name = component.ComponentName();
        // The section is the name up to its first '_' ("TfMain_Panel" gives "TfMain"; a name
        // without '_' is its own section), and owned components are looked up in that same section
        // by their full names.
        const std::string section = name.substr(0, name.find('_'));
        if (!FLoaded) {
            return;
        }
        const auto text = [&](const std::string& key) { return FIniFile.Read(section, key, ""); };
        if (component.HasCaption()) {
            if (const std::string caption = text(name); !caption.empty()) {
                component.SetCaption(caption);
            }
        }
        for (TLangComponent* owned : component.OwnedComponents()) {
            if (owned == nullptr || !owned->HasCaption()) {
                continue;
            }
            const std::string value = text(owned->ComponentName());
            if (value.empty()) {
                continue;
            }
            // A tool button gets the value only as its hint; other components with a hint get it
            // as both caption and hint.
            if (!owned->IsToolButton()) {
                owned->SetCaption(value);
            }
            if (owned->HasHint()) {
                owned->SetHint(value);
            }
        }
        // Runs last, so a form's "Caption" entry overrides the caption read under its name.
        if (component.HasCaption() && component.IsForm()) {
            if (const std::string caption = text("Caption"); !caption.empty()) {
                component.SetCaption(caption);
            }
        }
    } catch (const std::exception& error) {
        // Texts already applied stay; the rest keep their design-time texts.
        WriteLog("TLang", std::string("TranslateComponent Exception : ") + error.what());
    }
}

TLanguageFileInfo ReadLanguageFileInfo(const std::string& path) {
    TLanguageFileInfo info;
    info.Path = path;
    bool ok = false;
    const std::string bytes = ReadWholeFile(path, ok);
    // An unreadable file still yields Path; Language and ID stay empty.
    if (ok) {
        const TIniText ini = TIniText::Parse(bytes);
        info.Language = ini.Read("General", "Language", "");
        info.ID = ini.Read("General", "ID", "");
    }
    return info;
}

std::vector<std::string> LanguageFiles() {
    std::vector<std::string> files;
    std::set<std::string> seen;
    for (const std::string& dataDir : ProgramDataDirs()) {
        for (const std::string& folder : {dataDir, dataDir + "lang/"}) {
            std::error_code error;
            // With the error_code overload a missing folder gives an empty range instead of
            // throwing. Folders come in ProgramDataDirs order, each before its "lang/" subfolder.
            for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
                const std::string name = entry.path().filename().string();
                // Needs more than the extension itself; seen holds exact names, so the first
                // folder's file hides a later one of the same name.
                if (name.size() > 4 && LowerASCII(name.substr(name.size() - 4)) == ".lng" &&
                    entry.is_regular_file(error) && seen.insert(name).second) {
                    files.push_back(entry.path().string());
                }
            }
        }
    }
    // The menu lists languages by file name, not in the directory's hash order.
    std::stable_sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
        return CompareNatural(ExtractFileName(a), ExtractFileName(b)) < 0;
    });
    return files;
}

namespace {

// The entry of folder whose name equals fileName without regard to case
// (values stored on Windows name "SLO.LNG" for "SLO.lng"); empty when none.
std::string FindWithoutCase(const std::string& folder, std::string_view fileName) {
    const std::string wanted = LowerASCII(fileName);
    std::error_code error;
    std::string found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        // Of several case variants, the smallest by byte order wins ("SLO.LNG" before "slo.lng"),
        // so the result does not depend on the directory's listing order.
        if (LowerASCII(name) == wanted && entry.is_regular_file(typeError) &&
            (found.empty() || name < ExtractFileName(found))) {
            found = entry.path().string();
        }
    }
    return found;
}

}  // namespace

std::string FindLanguageFile(std::string_view fileName) {
    if (fileName.empty()) {
        return {};
    }
    // Each folder gets an exact try and then a case-insensitive scan before the next folder, so a
    // case variant in an earlier folder beats an exact match in a later one.
    for (const std::string& dataDir : ProgramDataDirs()) {
        for (const std::string& folder : {dataDir, dataDir + "lang/"}) {
            const std::string path = folder + std::string(fileName);
            if (FileExists(path)) {
                return path;
            }
            if (std::string other = FindWithoutCase(folder, fileName); !other.empty()) {
                return other;
            }
        }
    }
    return {};
}

std::string ChooseLanguageFile(const std::string& registryValue, const std::vector<TLanguageFileInfo>& files,
                               std::string_view userLCID) {
    std::string localeDefault;
    for (const TLanguageFileInfo& file : files) {
        // Only the first file whose ID matches userLCID, ignoring ASCII case, becomes the locale
        // default.
        if (localeDefault.empty() && !file.ID.empty() && SameTextASCII(file.ID, userLCID)) {
            localeDefault = file.Path;
        }
    }
    std::string chosen = registryValue;
    if (chosen.empty()) {
        chosen = localeDefault;
    }
    if (chosen.empty()) {
        chosen = "ENG.lng";
    }
    // Only the file-name part counts: a stored folder is never trusted. A value
    // written on Windows separates its folders with backslashes.
    const std::size_t delimiter = chosen.find_last_of("/\\");
    // "C:\\Prog\\lang\\SLO.lng" resolves as "SLO.lng"; a value ending in a separator leaves an
    // empty name, for which FindLanguageFile returns empty.
    return FindLanguageFile(delimiter == std::string::npos ? chosen : chosen.substr(delimiter + 1));
}

}  // namespace paxid
