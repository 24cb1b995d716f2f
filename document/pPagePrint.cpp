#include "document/pPagePrint.h"

#include "foundation/pLog.h"
#include "platform/imaging/BitmapOperations.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageFormats.h"

#include <cmath>

namespace paxid {

namespace {

// A printer that reports no resolution is taken to print this many dots per inch.
constexpr int kDefaultPrinterResolution = 300;

void Log(const std::string& message) { WriteLog(nullptr, message); }

const char* Flag(bool value) { return value ? "TRUE" : "FALSE"; }

void LogInfo(const TPrintImageInfo& info) {
    Log("   pbh^.BitsPerPixel=" + std::to_string(info.BitsPerPixel));
    Log("   pbh^.Width=" + std::to_string(info.Width));
    Log("   pbh^.Height=" + std::to_string(info.Height));
    Log("   pbh^.XResolution=" + std::to_string(info.XResolution));
    Log("   pbh^.YResolution=" + std::to_string(info.YResolution));
}

TPrintImageInfo InfoOf(const TBitmap& bitmap) {
    return {bitmap.Width(), bitmap.Height(), bitmap.BitsPerPixel(), bitmap.XResolution(), bitmap.YResolution()};
}

// What the print steps work on: a decoded bitmap, or a page that the printer
// places from its compressed data (which is never turned nor cut in tiles).
class TPrintSubject {
public:
    virtual ~TPrintSubject() = default;
    virtual TPrintImageInfo Info() const = 0;
    // Turns the image 90 degrees clockwise; the resolution values stay.
    virtual void Rotate() = 0;
    // Draws at (0, 0) with printWidth x printHeight printer dots (0 x 0 = fit).
    virtual void Draw(TPrinter& printer, int printWidth, int printHeight) = 0;
    virtual void PrintTiles(TPrinter& printer, int columns, int rows) = 0;
};

void PrintAt(TPrinter& printer, TPrintSubject& subject, int printWidth, int printHeight) {
    Log("PrintLeadBitmap L_PrintBitmapExt");
    LogInfo(subject.Info());
    try {
        subject.Draw(printer, printWidth, printHeight);
    } catch (...) {
        Log("PrintLeadBitmap L_PrintBitmapExt EXCEPTION");
    }
}

double OrDefault(int resolution) { return resolution == 0 ? kDefaultPrinterResolution : resolution; }

bool PrinterLandscape(const TPrinter& printer) {
    return printer.PageWidth() / OrDefault(printer.XResolution()) >
           printer.PageHeight() / OrDefault(printer.YResolution());
}

bool ImageLandscape(const TPrintImageInfo& info) {
    return (info.XResolution < 1 || info.YResolution < 1)
               ? info.Height < info.Width
               : static_cast<double>(info.Width) / info.XResolution >
                     static_cast<double>(info.Height) / info.YResolution;
}

// The printed size in printer dots at the image's physical size (0 where its
// resolution is unknown).
int PrintExtent(int pixels, int imageResolution, double printerResolution) {
    return imageResolution > 0
               ? static_cast<int>(std::lround(static_cast<double>(pixels) / imageResolution * printerResolution))
               : 0;
}

// True when printing the page needs its pixels: it must be turned to the
// paper's orientation or cut into tiles.
bool NeedsPixels(const TPrinter& printer, const TPrintImageInfo& info, bool fitToPage) {
    if (PrinterLandscape(printer) != ImageLandscape(info)) {
        return true;
    }
    if (fitToPage || (info.XResolution <= 0 && info.YResolution <= 0)) {
        return false;
    }
    return printer.PageWidth() < PrintExtent(info.Width, info.XResolution, OrDefault(printer.XResolution())) ||
           printer.PageHeight() < PrintExtent(info.Height, info.YResolution, OrDefault(printer.YResolution()));
}

void PrintSubject(TPrinter& printer, TPrintSubject& subject, bool fitToPage) {
    Log("PrintLeadBitmap BEGIN");
    const TPrintImageInfo before = subject.Info();
    LogInfo(before);
    const int reportedX = printer.XResolution();
    const int reportedY = printer.YResolution();
    Log("PrintLeadBitmap prtXRes=" + std::to_string(reportedX));
    Log("PrintLeadBitmap prtYRes=" + std::to_string(reportedY));
    const double printerX = OrDefault(reportedX);
    const double printerY = OrDefault(reportedY);
    const int pageWidth = printer.PageWidth();
    const int pageHeight = printer.PageHeight();
    const bool printerLandscape = PrinterLandscape(printer);
    Log("PrintLeadBitmap Printer.PageWidth=" + std::to_string(pageWidth));
    Log("PrintLeadBitmap Printer.PageHeight=" + std::to_string(pageHeight));

    const int imageX = before.XResolution;
    const int imageY = before.YResolution;
    const bool imageLandscape = ImageLandscape(before);
    Log(std::string("PrintLeadBitmap prtLandscape=") + Flag(printerLandscape));
    Log(std::string("PrintLeadBitmap imgLandscape=") + Flag(imageLandscape));
    if (printerLandscape == imageLandscape) {
        Log("PrintLeadBitmap prtLandscape = imgLandscape");
    } else {
        Log("PrintLeadBitmap prtLandscape <> imgLandscape");
        Log("PrintLeadBitmap L_RotateBitmap");
        // The resolution values are kept as they are, not exchanged.
        subject.Rotate();
    }

    const TPrintImageInfo turned = subject.Info();
    int printWidth = 0;
    int printHeight = 0;
    if (imageX > 0 || imageY > 0) {
        if (imageX > 0) {
            Log("PrintLeadBitmap XResolution > 0");
            printWidth = PrintExtent(turned.Width, imageX, printerX);
        }
        if (imageY > 0) {
            Log("PrintLeadBitmap YResolution > 0");
            printHeight = PrintExtent(turned.Height, imageY, printerY);
        }
        if (pageWidth >= printWidth && pageHeight >= printHeight) {
            PrintAt(printer, subject, printWidth, printHeight);
        } else {
            Log("PrintLeadBitmap (imgPrintWidth > Printer.PageWidth) or (imgPrintHeight > Printer.PageHeight)=True");
            if (fitToPage) {
                Log("PrintLeadBitmap FitToPage=True");
                PrintAt(printer, subject, 0, 0);
            } else {
                Log("PrintLeadBitmap FitToPage=False");
                const int columns = pageWidth > 0 ? printWidth / pageWidth + 1 : 1;
                const int rows = pageHeight > 0 ? printHeight / pageHeight + 1 : 1;
                subject.PrintTiles(printer, columns, rows);
            }
        }
    } else {
        PrintAt(printer, subject, 0, 0);
    }
    Log("PrintLeadBitmap END");
}

// Cuts bitmap into columns x rows tiles (remainder pixels at the right and
// bottom are not printed) and prints each on a page of its own, column by column.
void PrintTiles(TPrinter& printer, const TBitmap& bitmap, int columns, int rows) {
    const int tileWidth = bitmap.Width() / columns;
    const int tileHeight = bitmap.Height() / rows;
    const int operation = bitmap.BitsPerPixel() == 1 ? kCombineCopyBitonal : kCombineCopy;
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < rows; ++row) {
            Log("PrintLeadBitmap L_CreateBitmap");
            TBitmap tile = TBitmap::Create(tileWidth, tileHeight, bitmap.BitsPerPixel());
            Log("PrintLeadBitmap L_FillBitmap");
            FillBitmap(tile, TColor{255, 255, 255});
            Log("PrintLeadBitmap L_CombineBitmapExt");
            CombineBitmap(tile, 0, 0, tileWidth, tileHeight, bitmap, column * tileWidth, row * tileHeight, operation);
            tile.SetResolution(bitmap.XResolution(), bitmap.YResolution());
            Log("PrintLeadBitmap PrintLeadBitmap RECURSION");
            if (!tile.IsEmpty()) {
                PrintLeadBitmap(printer, tile, true);
            }
            if (column != columns - 1 || row != rows - 1) {
                printer.NewPage();
            }
            Log("PrintLeadBitmap L_FreeBitmap");
        }
    }
}

class TBitmapSubject final : public TPrintSubject {
public:
    explicit TBitmapSubject(TBitmap& bitmap) : FBitmap(bitmap) {}
    TPrintImageInfo Info() const override { return InfoOf(FBitmap); }
    void Rotate() override { RotateBitmap(FBitmap, 9000); }
    void Draw(TPrinter& printer, int printWidth, int printHeight) override {
        printer.DrawBitmap(FBitmap, 0, 0, printWidth, printHeight);
    }
    void PrintTiles(TPrinter& printer, int columns, int rows) override {
        paxid::PrintTiles(printer, FBitmap, columns, rows);
    }

private:
    TBitmap& FBitmap;
};

// A page the printer has opened from its compressed data. Printed only when
// it needs neither turning nor tiles; should the printer fail to place it
// after all, the page is decoded and drawn in the same rectangle.
class TCompressedSubject final : public TPrintSubject {
public:
    TCompressedSubject(const std::string& fileName, int pageNo, const TPrintImageInfo& info)
        : FFileName(fileName), FPageNo(pageNo), FInfo(info) {}
    TPrintImageInfo Info() const override { return FInfo; }
    void Rotate() override {}
    void Draw(TPrinter& printer, int printWidth, int printHeight) override {
        if (printer.DrawCompressedPage(0, 0, printWidth, printHeight)) {
            return;
        }
        TBitmap bitmap;
        if (LoadPage(FFileName, FPageNo, bitmap) == kImagingSuccess) {
            printer.DrawBitmap(bitmap, 0, 0, printWidth, printHeight);
        }
    }
    void PrintTiles(TPrinter&, int, int) override {}

private:
    const std::string& FFileName;
    int FPageNo;
    TPrintImageInfo FInfo;
};

}  // namespace

void PrintLeadBitmap(TPrinter& printer, TBitmap& bitmap, bool fitToPage) {
    TBitmapSubject subject(bitmap);
    PrintSubject(printer, subject, fitToPage);
}

void PrintImageFile(TPrinter& printer, const std::string& fileName, int pageNo, bool isLast, bool fitToPage) {
    Log("PrintImageFile BEGIN");
    Log("PrintImageFile L_LoadBitmap");
    TPrintImageInfo compressed;
    TBitmap bitmap;
    TImageFileInfo info;
    if (printer.OpenCompressedPage(fileName, pageNo, compressed) && !NeedsPixels(printer, compressed, fitToPage)) {
        // Placed as the file stores it: the printer scales it, nothing is decoded.
        Log("PrintImageFile PrintLeadBitmap");
        TCompressedSubject subject(fileName, pageNo, compressed);
        PrintSubject(printer, subject, fitToPage);
    } else if (LoadPage(fileName, pageNo, bitmap, &info) == kImagingSuccess) {
        Log("PrintImageFile PrintLeadBitmap");
        PrintLeadBitmap(printer, bitmap, fitToPage);
    }
    if (!isLast) {
        printer.NewPage();
    }
    Log("PrintImageFile END");
}

}  // namespace paxid
