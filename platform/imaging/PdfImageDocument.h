#pragma once

#include "platform/imaging/PdfWriter.h"

#include <memory>
#include <string>

namespace paxid {

// A PDF whose pages hold nothing but compressed images, written by the
// program itself: saving and printing scanned pages needs no PDF library.
// Each image goes to a new file beside the target as it is drawn, so a
// document of any length holds only its current page in memory; the file
// takes the target's place when committed.
class TPdfImageDocument {
public:
    explicit TPdfImageDocument(const std::string& fileName);
    // Removes the new file unless it was committed or finished aside.
    ~TPdfImageDocument();
    TPdfImageDocument(const TPdfImageDocument&) = delete;
    TPdfImageDocument& operator=(const TPdfImageDocument&) = delete;

    // False when the new file could not be made.
    bool IsOpen() const;
    // A new last page of widthPoints x heightPoints.
    bool AddPage(double widthPoints, double heightPoints);
    // Places image on the last page, in points from its top-left corner.
    bool DrawImage(TPdfImage&& image, double left, double top, double width, double height);
    int PageCount() const;

    // Ends the document with title (UTF-8; none when empty) in its
    // information dictionary and puts it in the target's place.
    bool Commit(const std::string& title);
    // Ends the document but leaves it beside the target, for a writer that
    // goes on from it; its name, empty when it could not be written.
    std::string FinishAside();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The operators that draw an image named name into a rectangle of a page
// pageHeight points high (the rectangle in points from its top-left corner).
std::string PdfImageOperators(const std::string& name, double pageHeight, double left, double top, double width,
                              double height);

// title as a PDF text string: literal when plain ASCII, else UTF-16 with its
// byte-order mark, as hexadecimal.
std::string PdfTextString(const std::string& title);

}  // namespace paxid
