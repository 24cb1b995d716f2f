#pragma once

#include "platform/imaging/Bitmap.h"

#include <string>

namespace paxid {

// A rectangle on the printed page in printer dots from the top-left corner
// of the printable area.
struct TPrintRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TPrintRect&, const TPrintRect&) = default;
};

// Header values of an image page, as the print routines size it.
struct TPrintImageInfo {
    int Width = 0;   // image pixels
    int Height = 0;
    int BitsPerPixel = 0;
    int XResolution = 0;  // dots per inch; 0 when unknown
    int YResolution = 0;
};

// The printer the print routines draw on: the process's single printer in
// the viewer, a recording printer in the tests, a PDF file for the CLI.
// Main thread only.
class TPrinter {
public:
    virtual ~TPrinter() = default;

    // Device resolution in dots per inch; 0 when the device reports none.
    virtual int XResolution() const = 0;
    virtual int YResolution() const = 0;
    // Printable page size in printer dots.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;

    virtual void SetTitle(const std::string& title) = 0;
    virtual void BeginDoc() = 0;
    virtual void EndDoc() = 0;
    virtual void NewPage() = 0;
    // True between BeginDoc and EndDoc.
    virtual bool Printing() const = 0;

    // Draws bitmap into the rectangle (printer dots). Width and height 0 fit
    // the bitmap to the printable page; one of them 0 takes it from the other
    // by the bitmap's proportions. False when nothing was drawn.
    virtual bool DrawBitmap(const TBitmap& bitmap, int left, int top, int width, int height) = 0;

    // Optional: a printer that can place a page's compressed data as the
    // file stores it (a PDF printer) reads page pageNo of fileName here and
    // reports its header; DrawCompressedPage then draws that page as
    // DrawBitmap would draw it decoded. Both answer false by default, and
    // for pages they cannot take; the caller then decodes the page.
    virtual bool OpenCompressedPage(const std::string& fileName, int pageNo, TPrintImageInfo& info) {
        (void)fileName;
        (void)pageNo;
        (void)info;
        return false;
    }
    virtual bool DrawCompressedPage(int left, int top, int width, int height) {
        (void)left;
        (void)top;
        (void)width;
        (void)height;
        return false;
    }
};

// The rectangle a DrawBitmap request covers once 0 sizes are resolved: fit
// keeps the bitmap's proportions and sits at the requested corner.
TPrintRect ResolvePrintRect(int bitmapWidth, int bitmapHeight, int left, int top, int width, int height,
                            int pageWidth, int pageHeight);

}  // namespace paxid
