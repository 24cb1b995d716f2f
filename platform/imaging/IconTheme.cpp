/*
 * Finds a PNG icon for a MIME type in the freedesktop icon folders and loads it as a bitmap of the
 * asked size, or draws a plain page outline when no file is wanted. FindThemeIconFile combines
 * three lists: the data roots named by the XDG environment variables, the icon names derived from
 * the MIME type, and the sizes ordered by SizesToTry. It returns the first regular file that
 * exists. LoadThemeIcon reads that file through Leptonica, widens it to 32 bits when needed and
 * scales it to the size asked. DrawnFileGlyph uses no files at all.
 */
#include "platform/imaging/IconTheme.h"

#include "platform/imaging/BitmapDrawing.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/posix/Environment.h"
#include "platform/text/AsciiText.h"

#include <leptonica/allheaders.h>

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace paxid {

namespace {

constexpr std::string_view kThemes[] = {"Adwaita", "hicolor"};
// Sizes tried after the exact one; larger icons are scaled down.
constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 96, 128, 256};

// Roots come in search order: the user's data home first (XDG_DATA_HOME, or else HOME plus
// /.local/share), then each non-empty entry of XDG_DATA_DIRS. For example, "/a::/b" gives
// "/a/icons/" and "/b/icons/", and the empty entry between the colons is skipped.
std::vector<std::string> IconRoots() {
    std::vector<std::string> roots;
    if (const std::string dataHome = EnvironmentValue("XDG_DATA_HOME"); !dataHome.empty()) {
        roots.push_back(dataHome + "/icons/");
    } else if (const std::string home = EnvironmentValue("HOME"); !home.empty()) {
        roots.push_back(home + "/.local/share/icons/");
    }
    const std::string dataDirs = EnvironmentValue("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    std::string_view dirs = dataDirs;
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const std::string_view dir = dirs.substr(0, colon);
        if (!dir.empty()) {
            roots.push_back(std::string(dir) + "/icons/");
        }
        // The last entry has no colon, so npos empties the view and ends the loop instead of
        // reading past the end.
        dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    }
    return roots;
}

// Names go from most to least specific: "image/PNG" gives "image-png", then "image-x-generic",
// then "application-x-generic".
std::vector<std::string> IconNames(std::string_view mimeType) {
    std::vector<std::string> names;
    std::string name(mimeType);
    for (char& c : name) {
        c = c == '/' ? '-' : LowerASCII(c);
    }
    // A name containing ".." is dropped because the name is joined into a file path below.
    if (!name.empty() && name.find("..") == std::string::npos) {
        names.push_back(name);
    }
    const auto slash = mimeType.find('/');
    // The condition slash > 0 keeps a leading slash from producing a "-x-generic" name with an
    // empty type.
    if (slash != std::string_view::npos && slash > 0) {
        names.push_back(std::string(mimeType.substr(0, slash)) + "-x-generic");
    }
    names.emplace_back("application-x-generic");
    return names;
}

bool IsFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The exact size comes first, then the larger table sizes in ascending order, then the smaller
// ones in descending order. For example, 30 gives 30, 32, 48, 64, 96, 128, 256, 24, 22, 16. A size
// that is already in the table, such as 24, appears only once because both comparisons are strict.
std::vector<int> SizesToTry(int size) {
    std::vector<int> sizes{size};
    for (const int candidate : kIconSizes) {
        if (candidate > size) {
            sizes.push_back(candidate);
        }
    }
    for (auto it = std::rbegin(kIconSizes); it != std::rend(kIconSizes); ++it) {
        if (*it < size) {
            sizes.push_back(*it);
        }
    }
    return sizes;
}

}  // namespace

// The name is the outermost loop, so a specific name at any size wins over a generic name at the
// exact size. Within one name the order is size, then root, then theme. Returns an empty string
// for a size of zero or less, or when nothing matches.
std::string FindThemeIconFile(std::string_view mimeType, int size) {
    if (size <= 0) {
        return {};
    }
    const std::vector<std::string> roots = IconRoots();
    const std::vector<int> sizes = SizesToTry(size);
    for (const std::string& name : IconNames(mimeType)) {
        for (const int candidate : sizes) {
            const std::string folder = std::to_string(candidate) + "x" + std::to_string(candidate);
            for (const std::string& root : roots) {
                for (const std::string_view theme : kThemes) {
                    std::string path = root + std::string(theme) + "/" + folder + "/mimetypes/" + name + ".png";
                    if (IsFile(path)) {
                        return path;
                    }
                }
            }
        }
    }
    return {};
}

TBitmap LoadThemeIcon(std::string_view mimeType, int size) {
    const std::string path = FindThemeIconFile(mimeType, size);
    if (path.empty()) {
        return {};
    }
    InstallImagingMessageHandlers();
    TBitmap icon(pixRead(path.c_str()));
    if (icon.IsEmpty()) {
        return {};
    }
    // Images that are not 32 bits are converted, and their samples per pixel are set to 3 so that
    // the scaling below takes the path without alpha.
    if (pixGetDepth(icon.Get()) != 32) {
        icon = TBitmap(pixConvertTo32(icon.Get()));
        if (icon.IsEmpty()) {
            return {};
        }
        pixSetSpp(icon.Get(), 3);
    }
    // Each axis gets its own factor; a 48-pixel icon asked at 30 gives 0.625 on both. Icons with
    // four samples per pixel keep their transparency through pixScaleWithAlpha.
    if (icon.Width() != size || icon.Height() != size) {
        const float scaleX = static_cast<float>(size) / static_cast<float>(icon.Width());
        const float scaleY = static_cast<float>(size) / static_cast<float>(icon.Height());
        Pix* scaled = pixGetSpp(icon.Get()) == 4 ? pixScaleWithAlpha(icon.Get(), scaleX, scaleY, nullptr, 1.0F)
                                                 : pixScaleToSize(icon.Get(), size, size);
        icon = TBitmap(scaled);
    }
    return icon;
}

// Outlines a page with its top-right corner folded. For size 24: fold is 6, left is 4, right is 19
// and bottom is 23. The last two lines draw the fold's inner edges. The fold never drops below 2,
// so tiny glyphs still show a corner.
TBitmap DrawnFileGlyph(int size) {
    TBitmap glyph = TBitmap::Create(size, size, 24);
    if (glyph.IsEmpty()) {
        return glyph;
    }
    const int fold = std::max(2, size / 4);
    const int left = size / 6;
    const int right = size - 1 - size / 6;
    const int bottom = size - 1;
    const TColor black{0, 0, 0};
    DrawLine(glyph, left, 0, right - fold, 0, 1, black);
    DrawLine(glyph, right - fold, 0, right, fold, 1, black);
    DrawLine(glyph, right, fold, right, bottom, 1, black);
    DrawLine(glyph, right, bottom, left, bottom, 1, black);
    DrawLine(glyph, left, bottom, left, 0, 1, black);
    DrawLine(glyph, right - fold, 0, right - fold, fold, 1, black);
    DrawLine(glyph, right - fold, fold, right, fold, 1, black);
    return glyph;
}

}  // namespace paxid
