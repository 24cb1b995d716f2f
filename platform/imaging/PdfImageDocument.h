#pragma once

#include "platform/imaging/PdfWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace paxid {

// An image drawn on a page, in points from the page's top-left corner.
struct TPdfPlacedImage {
    TPdfImage Image;
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};

struct TPdfImagePage {
    double Width = 0;   // points
    double Height = 0;
    std::vector<TPdfPlacedImage> Images;
};

// A PDF whose pages hold nothing but compressed images, written by the
// program itself: saving and printing scanned pages needs no PDF library.
// The file is the one the qpdf writer makes of the same pages (the same
// objects, content streams and image names), laid out in one pass.
class TPdfImageDocument {
public:
    // A new last page of widthPoints x heightPoints.
    bool AddPage(double widthPoints, double heightPoints);
    // Places image on the last page.
    bool DrawImage(TPdfImage&& image, double left, double top, double width, double height);
    int PageCount() const { return static_cast<int>(FPages.size()); }
    // The pages, for handing them over to a writer that can do more.
    std::vector<TPdfImagePage>& Pages() { return FPages; }

    // Writes the document with title (UTF-8) in its information dictionary,
    // none when empty. False when a write fails.
    bool Write(std::FILE* file, const std::string& title) const;

private:
    std::vector<TPdfImagePage> FPages;
};

// The operators that draw an image named name into a rectangle of a page
// pageHeight points high (the rectangle in points from its top-left corner).
std::string PdfImageOperators(const std::string& name, double pageHeight, double left, double top, double width,
                              double height);

// title as a PDF text string: literal when plain ASCII, else UTF-16 with its
// byte-order mark, as hexadecimal.
std::string PdfTextString(const std::string& title);

}  // namespace paxid
