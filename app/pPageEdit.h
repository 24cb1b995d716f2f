#pragma once

#include <functional>
#include <string>
#include <vector>

namespace paxid {

class TPaxidVW3;
class TPageListObj;

// The description of node and of each source it came from up to the page
// root: per node "------" + Level, then the labelled fields indented by two
// blanks per level.
std::vector<std::string> PageObjectInfo(const TPageListObj& node);
// Page > Properties: "PageObjectInfo:" and the current page's description go
// to the window's memo; when the page's local file can be read,
// showFileProperties is called with it, else the description is shown in a
// message box. Returns the memo lines.
std::vector<std::string> PageProperties(TPaxidVW3& vw, const std::function<void(const std::string&)>& showFileProperties);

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
