/*
 * Maps a key code and its modifiers to the main window's key action through a chain of checks. The
 * order of the checks decides the cases that overlap: Ctrl+Shift+D first, then the Ctrl letter
 * shortcuts, keypad plus and minus, the keys that ignore Ctrl, the Ctrl arrow and zoom keys, and
 * last the bare navigation keys. Modifiers that are not tested are ignored, so Ctrl+Shift+X still
 * cuts and Ctrl+Home still goes to the first page.
 */
#include "app/pMainKeys.h"

namespace paxid {

TKeyAction KeyDownAction(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Tested before the letter shortcuts because Shift is looked at nowhere else; Ctrl+Shift+C
    // still gives Copy.
    if (ctrl && shift && key == Qt::Key_D) {
        return TKeyAction::Diagnostics;
    }
    if (ctrl) {
        switch (key) {
            case Qt::Key_X: return TKeyAction::Cut;
            case Qt::Key_C: return TKeyAction::Copy;
            case Qt::Key_V: return TKeyAction::Paste;
            // The menus show these shortcuts, so they open what the menus open.
            case Qt::Key_O: return TKeyAction::Open;
            case Qt::Key_S: return TKeyAction::Save;
            case Qt::Key_P: return TKeyAction::Print;
            case Qt::Key_F: return TKeyAction::Find;
            case Qt::Key_N: return TKeyAction::None;
            case Qt::Key_H: return TKeyAction::Help;
            case Qt::Key_A: return TKeyAction::About;
            default: break;
        }
    }
    // Keypad plus and minus are matched before the Ctrl zoom rules, so Ctrl with keypad + still
    // zooms by the 50 step, while Ctrl with the main keyboard + gives ZoomIn20.
    if (keypad && key == Qt::Key_Plus) {
        return TKeyAction::ZoomIn50;
    }
    if (keypad && key == Qt::Key_Minus) {
        return TKeyAction::ZoomOut50;
    }
    // F11, Space and Enter act the same with or without Ctrl, since the Ctrl switch above has no
    // case for them.
    switch (key) {
        case Qt::Key_F11: return TKeyAction::FullScreen;
        case Qt::Key_Space: return TKeyAction::SpaceKey;
        case Qt::Key_Return:
        case Qt::Key_Enter: return TKeyAction::FastNext;
        default: break;
    }
    // With Ctrl held, an arrow scrolls instead of paging: Ctrl+Up gives ScrollUp, where a bare Up
    // gives PreviousPage.
    if (ctrl) {
        switch (key) {
            case Qt::Key_Left: return TKeyAction::ScrollLeft;
            case Qt::Key_Right: return TKeyAction::ScrollRight;
            case Qt::Key_Up: return TKeyAction::ScrollUp;
            case Qt::Key_Down: return TKeyAction::ScrollDown;
            case Qt::Key_Equal:
            case Qt::Key_Plus: return TKeyAction::ZoomIn20;  // "=" and its shifted "+" share the key
            case Qt::Key_Minus: return TKeyAction::ZoomOut20;
            default: break;
        }
    }
    // Every key that matched nothing above ends here; Ctrl+Home and Ctrl+End also fall through to
    // FirstPage and LastPage, and a bare Left or Right maps to None.
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right: return TKeyAction::None;
        case Qt::Key_Up:
        case Qt::Key_PageUp: return TKeyAction::PreviousPage;
        case Qt::Key_Down:
        case Qt::Key_PageDown: return TKeyAction::NextPage;
        case Qt::Key_Home: return TKeyAction::FirstPage;
        case Qt::Key_End: return TKeyAction::LastPage;
        case Qt::Key_Escape: return TKeyAction::LeaveFullScreen;
        default: return TKeyAction::None;
    }
}

}  // namespace paxid
