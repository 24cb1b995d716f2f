#pragma once

#include <QIcon>

#include <initializer_list>

namespace paxid {

// The first icon of names that the desktop's icon theme has; a null icon when
// it has none (the tool button then shows its text). Without a theme chosen
// by the platform (a bare X server, the offscreen platform) the freedesktop
// folders of $XDG_DATA_HOME and $XDG_DATA_DIRS are searched for "Adwaita".
QIcon ViewIcon(std::initializer_list<const char*> names);

}  // namespace paxid
