#pragma once

#include <Qt>

namespace paxid {

// What a key pressed anywhere in the main window does, before the focused
// control sees it (the key itself is not consumed).
enum class TKeyAction {
    None,
    Diagnostics,   // Ctrl+Shift+D: the diagnostics package
    Cut,           // Ctrl+X
    Copy,          // Ctrl+C
    Paste,         // Ctrl+V
    Open,          // Ctrl+O
    Save,          // Ctrl+S
    Print,         // Ctrl+P
    Find,          // Ctrl+F
    Help,          // Ctrl+H
    About,         // Ctrl+A
    ZoomIn50,      // keypad +
    ZoomOut50,     // keypad -
    FullScreen,    // F11
    SpaceKey,      // Space: stop timed paging, else next page
    FastNext,      // Enter: timed paging
    ScrollLeft,    // Ctrl+arrows
    ScrollRight,
    ScrollUp,
    ScrollDown,
    ZoomIn20,      // Ctrl+=
    ZoomOut20,     // Ctrl+- (main keyboard)
    PreviousPage,  // Up, PgUp
    NextPage,      // Down, PgDn
    FirstPage,     // Home
    LastPage,      // End
    LeaveFullScreen,  // Esc
};

// The action of a key press; the rules are tested in a fixed order and the
// first that matches wins (Ctrl+Left scrolls, a bare Left does nothing).
TKeyAction KeyDownAction(int key, Qt::KeyboardModifiers modifiers);

}  // namespace paxid
