#pragma once

#include <string>
#include <vector>

namespace paxid {

class TPaxidVW3;

// Page > Delete: removes the current page from the page list (the file on
// disk stays); the previous page becomes current, or the new first page;
// with no page left the views and the document are cleared. Nothing without
// a current page. True when a page was removed.
bool PageDelete(TPaxidVW3& vw);
// Page > Add > Open with the chosen names: added sorted without regard to
// case, then the loader starts. The number of names added.
int PageAddFiles(TPaxidVW3& vw, std::vector<std::string> names);
// Page > Add > B/W or Color (bitsPerPixel 1 or 24): a blank 32 x 32 page appended.
bool PageAddBlank(TPaxidVW3& vw, int bitsPerPixel);
// File > New > B/W Image or Color Image: the document replaced by one blank page.
bool NewBlankImage(TPaxidVW3& vw, int bitsPerPixel);

}  // namespace paxid
