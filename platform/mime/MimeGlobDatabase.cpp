/*
 * Maps file names to MIME types and MIME types to extensions from the shared-mime-info files
 * "globs2" and "aliases" read out of a list of folders. FromFolders first adds a few built-in
 * globs, then loads each folder in the order given, and every glob is indexed three ways: by
 * lowercased type, by lowercased extension for plain case-insensitive "*.ext" patterns, and in one
 * list for everything else. TypeForFileName searches the last two indexes and keeps the best match
 * by weight. ExtensionsForType walks the first index, after an alias lookup if needed. System
 * builds one shared instance from the XDG folders on first use.
 */
#include "platform/mime/MimeGlobDatabase.h"

#include "platform/posix/Environment.h"
#include "platform/text/AsciiText.h"
#include "platform/posix/FileDescriptor.h"

#include <algorithm>
#include <charconv>
#include <fnmatch.h>
#include <sstream>

namespace paxid {

namespace {

// 16 << 20 is 16,777,216 bytes, the largest globs2 or aliases file that is read.
constexpr std::size_t kMaxDatabaseFileSize = 16 << 20;

// True for "*.pdf"; false for "*." (too short), "*.tar.*" and "*.[ch]", which hold wildcards after
// the first two characters and need fnmatch.
bool IsSimpleSuffixPattern(std::string_view pattern) {
    return pattern.size() > 2 && pattern.substr(0, 2) == "*." &&
           pattern.substr(2).find_first_of("*?[") == std::string_view::npos;
}

// "/a/b.txt" gives "b.txt"; a path ending in '/' gives an empty name, which TypeForFileName treats
// as no match.
std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The colon-separated fields of a line, at most four (the database's
// weight:type:pattern:flags); views into line.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    // "50:text/x:*.x:cs:more" gives "50", "text/x", "*.x", "cs"; anything after a fourth colon is
    // dropped. A line without colons gives one field.
    while (fields.size() < 4) {
        const std::size_t colon = line.find(':');
        fields.push_back(line.substr(0, colon));
        if (colon == std::string_view::npos) {
            break;
        }
        line.remove_prefix(colon + 1);
    }
    return fields;
}

// Calls each for every line of text; the database is read at every start
// of the program, so its thousand lines are cut without copying them.
template <typename TEach>
void ForEachLine(std::string_view text, TEach each) {
    // A final '\n' yields no empty last line, but "a\n\nb" yields an empty line between "a" and
    // "b".
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        each(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

}  // namespace

// Folders go in search order: XDG_DATA_HOME (else $HOME/.local/share) first, then each non-empty
// entry of XDG_DATA_DIRS. Earlier globs win ties and earlier aliases are kept, so the user's own
// files take precedence.
const TMimeGlobDatabase& TMimeGlobDatabase::System() {
    // Made once and never destroyed: taking its few thousand strings apart
    // would only add to the end of every run of the program.
    static const TMimeGlobDatabase& database = *new TMimeGlobDatabase([] {
        std::vector<std::string> folders;
        folders.push_back(EnvironmentValue("XDG_DATA_HOME", EnvironmentValue("HOME", "/") + "/.local/share") + "/mime");
        std::istringstream dirs(EnvironmentValue("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
        std::string dir;
        while (std::getline(dirs, dir, ':')) {
            if (!dir.empty()) {
                folders.push_back(dir + "/mime");
            }
        }
        return FromFolders(folders);
    }());
    return database;
}

// The built-ins go in before any folder. A tie keeps the earlier glob, so a folder's glob
// overrides one of these only with a weight above 100.
TMimeGlobDatabase TMimeGlobDatabase::FromFolders(const std::vector<std::string>& mimeFolders) {
    TMimeGlobDatabase database;
    // The program's own types win over anything a database says of their extensions.
    for (const auto& [pattern, type] : {std::pair{"*.paxid", "application/paxid"},
                                        std::pair{"*.paxidcab", "application/paxidcab"},
                                        std::pair{"*.datacrypt", "application/datacrypt"},
                                        std::pair{"*.jbg", "image/jbig"},
                                        std::pair{"*.jbig", "image/jbig"}}) {
        database.AddGlob(TGlob{100, type, pattern, false});
    }
    for (const std::string& folder : mimeFolders) {
        database.LoadFolder(folder);
    }
    return database;
}

// Every glob is listed under its type, including case-sensitive and complex ones. Only
// case-insensitive "*.ext" globs go into the suffix map, keyed by the lowercased text after "*.".
void TMimeGlobDatabase::AddGlob(TGlob glob) {
    FGlobsByType[LowerASCII(glob.Type)].push_back(glob);
    if (IsSimpleSuffixPattern(glob.Pattern) && !glob.CaseSensitive) {
        std::string suffix = LowerASCII(glob.Pattern.substr(2));
        FSuffixGlobs[suffix].push_back(std::move(glob));
    } else {
        FOtherGlobs.push_back(std::move(glob));
    }
}

void TMimeGlobDatabase::LoadFolder(const std::string& folder) {
    std::string contents;
    if (ReadWholeFile(folder + "/globs2", kMaxDatabaseFileSize, contents)) {
        ForEachLine(contents, [this](std::string_view line) {
            if (line.empty() || line[0] == '#') {
                return;
            }
            const std::vector<std::string_view> fields = SplitFields(line);
            // Lines with fewer than three fields, an empty type or pattern, or the "__NOGLOBS__"
            // marker add nothing.
            if (fields.size() < 3 || fields[1].empty() || fields[2].empty() || fields[2] == "__NOGLOBS__") {
                return;
            }
            TGlob glob;
            glob.Weight = 0;
            // from_chars leaves Weight unchanged on failure, so a non-numeric weight counts as 0.
            std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), glob.Weight);
            glob.Type = fields[1];
            glob.Pattern = fields[2];
            // Any flag text containing "cs" makes the glob case-sensitive.
            glob.CaseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string_view::npos;
            AddGlob(std::move(glob));
        });
    }
    if (ReadWholeFile(folder + "/aliases", kMaxDatabaseFileSize, contents)) {
        std::istringstream lines(contents);
        std::string alias;
        std::string canonical;
        // Pairs of whitespace-separated words; emplace keeps the first mapping seen for an alias,
        // so earlier folders win.
        while (lines >> alias >> canonical) {
            FAliases.emplace(LowerASCII(alias), canonical);
        }
    }
}

std::string TMimeGlobDatabase::TypeForFileName(std::string_view fileName) const {
    const std::string_view name = BaseName(fileName);
    if (name.empty()) {
        return {};
    }
    const std::string lowerName = LowerASCII(name);
    const TGlob* best = nullptr;
    // Higher weight wins, then the longer pattern; on a full tie the glob seen first stays. At
    // weight 50, "*.tar.gz" (8 characters) beats "*.gz" (4).
    const auto consider = [&best](const TGlob& glob) {
        if (best == nullptr || glob.Weight > best->Weight ||
            (glob.Weight == best->Weight && glob.Pattern.size() > best->Pattern.size())) {
            best = &glob;
        }
    };
    // Literal names and case-sensitive globs are tried first and win ties.
    const std::string exactName(name);
    for (const TGlob& glob : FOtherGlobs) {
        // Case-insensitive globs compare a lowercased pattern with the lowercased name;
        // case-sensitive ones compare both exactly as written.
        const std::string& subject = glob.CaseSensitive ? exactName : lowerName;
        const std::string pattern = glob.CaseSensitive ? glob.Pattern : LowerASCII(glob.Pattern);
        if (::fnmatch(pattern.c_str(), subject.c_str(), 0) == 0) {
            consider(glob);
        }
    }
    // Every suffix after each dot is looked up: "a.tar.gz" tries "tar.gz", then "gz".
    for (std::size_t dot = lowerName.find('.'); dot != std::string::npos; dot = lowerName.find('.', dot + 1)) {
        const auto found = FSuffixGlobs.find(lowerName.substr(dot + 1));
        if (found != FSuffixGlobs.end()) {
            std::for_each(found->second.begin(), found->second.end(), consider);
        }
    }
    return best == nullptr ? std::string() : best->Type;
}

std::string TMimeGlobDatabase::ExtensionForType(std::string_view mimeType) const {
    const std::vector<std::string> extensions = ExtensionsForType(mimeType);
    return extensions.empty() ? std::string() : extensions.front();
}

// The type is looked up lowercased, and its alias is tried only when the type has no globs of its
// own. Only "*.ext" patterns count, in their original case, with the dot kept ("*.pdf" gives
// ".pdf"). They are ordered by descending weight, and the stable sort keeps load order among equal
// weights.
std::vector<std::string> TMimeGlobDatabase::ExtensionsForType(std::string_view mimeType) const {
    const std::string key = LowerASCII(mimeType);
    auto found = FGlobsByType.find(key);
    if (found == FGlobsByType.end()) {
        const auto alias = FAliases.find(key);
        found = alias == FAliases.end() ? FGlobsByType.end() : FGlobsByType.find(LowerASCII(alias->second));
    }
    if (found == FGlobsByType.end()) {
        return {};
    }
    std::vector<const TGlob*> globs;
    for (const TGlob& glob : found->second) {
        if (IsSimpleSuffixPattern(glob.Pattern)) {
            globs.push_back(&glob);
        }
    }
    std::stable_sort(globs.begin(), globs.end(),
                     [](const TGlob* a, const TGlob* b) { return a->Weight > b->Weight; });
    std::vector<std::string> extensions;
    for (const TGlob* glob : globs) {
        extensions.push_back(glob->Pattern.substr(1));
    }
    return extensions;
}

}  // namespace paxid
