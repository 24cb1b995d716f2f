/*
 * An empty frame: the constructor only names it, and CloseOLE does nothing.
 */
#include "views/pOLEView.h"

namespace paxid {

TOLEView::TOLEView(QWidget* parent) : QWidget(parent) { setObjectName("OLEView"); }

void TOLEView::CloseOLE() {}

}  // namespace paxid
