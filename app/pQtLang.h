#pragma once

class QWidget;

namespace paxid {

class TLang;

// Applies the language file's captions and hints to a window or a frame and
// to the components it owns. Components are found by their objectName (the
// component name the language file uses as key); a frame inside the window
// (a widget with the property "paxidFrame") owns its own components and is
// translated on its own. A window (isWindow) also takes the "Caption" entry.
void TranslateWidget(const TLang& lang, QWidget& windowOrFrame);

}  // namespace paxid
