/*
 * ViewIcon returns the first of the given names that the icon theme knows. Before its first
 * lookup, EnsureIconTheme runs once per process. When the platform chose no theme, or only
 * "hicolor", it adds the "icons" folders of the freedesktop data folders to the search paths and
 * selects "Adwaita".
 */
#include "views/pViewIcons.h"

#include <QDir>
#include <QStringList>

#include <cstdlib>

namespace paxid {

namespace {

void EnsureIconTheme() {
    // The flag is set before any check, so the setup is tried only on the first call.
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    if (!QIcon::themeName().isEmpty() && QIcon::themeName() != "hicolor") {
        return;
    }
    QStringList paths = QIcon::themeSearchPaths();
    // Adds "<folder>/icons" (for example "/usr/share" gives "/usr/share/icons") only when the
    // folder is not empty, not already listed and exists on disk.
    const auto add = [&paths](const QString& folder) {
        const QString icons = QDir(folder).filePath("icons");
        if (!folder.isEmpty() && !paths.contains(icons) && QDir(icons).exists()) {
            paths << icons;
        }
    };
    if (const char* home = std::getenv("XDG_DATA_HOME"); home != nullptr && *home != '\0') {
        add(QString::fromLocal8Bit(home));
    } else if (const char* user = std::getenv("HOME"); user != nullptr && *user != '\0') {
        add(QDir(QString::fromLocal8Bit(user)).filePath(".local/share"));
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const QString dataDirs = (dirs != nullptr && *dirs != '\0') ? QString::fromLocal8Bit(dirs)
                                                                : QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& folder : dataDirs.split(':', Qt::SkipEmptyParts)) {
        add(folder);
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName("Adwaita");
}

}  // namespace

QIcon ViewIcon(std::initializer_list<const char*> names) {
    EnsureIconTheme();
    // The names are tried in order, so the first one is the preferred icon.
    for (const char* name : names) {
        if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    return {};
}

}  // namespace paxid
