// The general decoder's functions as the rest of the program calls them: each
// opens the libvips module on first use and calls its own in there.
#include "platform/imaging/ImageFormats.h"
#include "platform/imaging/JpegReduced.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/VipsModule.h"
#include "platform/modules/ProgramModule.h"

namespace paxid {

namespace {

const TVipsModuleTable* Vips() {
    static TProgramModule module(kVipsModuleFile);
    const TVipsModuleTable* table = module.Table<TVipsModuleTable>();
    if (!table) {
        NoteImagingError("the general image decoder is not available (" + module.LoadError() + ")");
    }
    return table;
}

}  // namespace

int VipsFileInfo(const TVipsSource& source, int format, int pageNo, TImageFileInfo& info) {
    const TVipsModuleTable* vips = Vips();
    return vips ? vips->FileInfo(source, format, pageNo, info) : kImagingFailure;
}

int VipsOrientation(const TVipsSource& source) {
    const TVipsModuleTable* vips = Vips();
    return vips ? vips->Orientation(source) : 1;
}

int VipsLoadPage(const TVipsSource& source, int format, int pageNo, bool bitonal, TBitmap& bitmap,
                 TImageFileInfo* info) {
    const TVipsModuleTable* vips = Vips();
    return vips ? vips->LoadPage(source, format, pageNo, bitonal, bitmap, info) : kImagingFailure;
}

int VipsLoadPageReduced(const TVipsSource& source, int format, int pageNo, int boxWidth, int boxHeight,
                        TBitmap& bitmap) {
    // An ordinary JPEG photograph needs neither libvips nor its start.
    if (format == kFormatJpeg && pageNo <= 1 && !source.Strict) {
        switch (JpegLoadReduced(source.FileName, source.Data, boxWidth, boxHeight, bitmap)) {
        case TJpegReduced::Done:
            return kImagingSuccess;
        case TJpegReduced::Stopped:
            return kImagingFailure;
        case TJpegReduced::Declined:
            break;
        }
    }
    const TVipsModuleTable* vips = Vips();
    return vips ? vips->LoadPageReduced(source, format, pageNo, boxWidth, boxHeight, bitmap) : kImagingFailure;
}

}  // namespace paxid
