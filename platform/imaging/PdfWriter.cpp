// qpdf 11 warns unless told that this file uses no old PointerHolder code.
#define POINTERHOLDER_TRANSITION 4

#include "platform/imaging/PdfWriter.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/LibraryMessages.h"
#include "platform/imaging/PdfImageDocument.h"
#include "platform/imaging/ReplacingFile.h"

#include <leptonica/allheaders.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <map>

namespace paxid {

namespace {

// Sends each warning qpdf collected on pdf to the platform log; every document opened here turns
// qpdf's own warning output off with setSuppressWarnings, so this is where those warnings show.
void ReportWarnings(QPDF& pdf) {
    for (const QPDFExc& warning : pdf.getWarnings()) {
        PlatformLog("TPdfWriter", std::string("qpdf warning: ") + warning.what());
    }
}

}  // namespace

struct TPdfWriter::TState {
    // Source documents whose pages were appended; qpdf copies their stream
    // data at write time, so they outlive the document (declared first).
    std::map<std::string, std::unique_ptr<QPDF>> Sources;
    QPDF Pdf;
    // Compressed image data the document's streams point into (qpdf does not
    // own it); it lives as long as the document.
    std::deque<std::vector<std::uint8_t>> ImageData;
    // The page DrawImage draws on: set by AddPage and reset to an empty handle by AppendPdfPages,
    // so images only ever go on a page made by AddPage.
    QPDFObjectHandle Page;
    // Content-stream operators collected for Page; they reach the document only when FlushContent
    // writes them into the page's /Contents stream.
    std::string Content;

    int ImageCount = 0;

    // Replaces the current page's /Contents stream with Content, unfiltered (filter and parameters
    // both null). It must run before Page changes and before writing, or the page's drawing is
    // lost; with no page it does nothing.
    void FlushContent() {
        if (Page.isInitialized() && Page.isDictionary()) {
            Page.getKey("/Contents").replaceStreamData(Content, QPDFObjectHandle::newNull(),
                                                       QPDFObjectHandle::newNull());
        }
    }
};

void TPdfWriter::TStateDelete::operator()(TState* state) const { delete state; }

bool TPdfWriter::Open(const std::string& fileName, bool appendToExisting) {
    InstallImagingMessageHandlers();
    // Any earlier document is dropped first, so a failed Open leaves the writer closed.
    FState.reset();
    FFileName.clear();
    try {
        std::unique_ptr<TState, TStateDelete> state(new TState);
        state->Pdf.setSuppressWarnings(true);
        struct stat status {};
        // A file that does not exist yet starts an empty PDF even when appending was asked for; an
        // existing file qpdf cannot parse throws, and Open returns false.
        if (appendToExisting && ::stat(fileName.c_str(), &status) == 0) {
            state->Pdf.processFile(fileName.c_str());
        } else {
            state->Pdf.emptyPDF();
        }
        ReportWarnings(state->Pdf);
        // FState and FFileName are set only after the whole open has succeeded.
        FState = std::move(state);
        FFileName = fileName;
        return true;
    } catch (const std::exception& error) {
        PlatformLog("TPdfWriter", std::string("Open EXCEPTION ") + error.what());
        return false;
    }
}

bool TPdfWriter::AddPage(double widthPoints, double heightPoints) {
    // Written as !(x > 0.0) so that NaN sizes are refused along with zero and negative ones.
    if (!FState || !(widthPoints > 0.0) || !(heightPoints > 0.0)) {
        return false;
    }
    try {
        FState->FlushContent();
        QPDF& pdf = FState->Pdf;
        QPDFObjectHandle contents = pdf.newStream(std::string());
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /Resources << /XObject << >> >> >>");
        page.replaceKey("/MediaBox", QPDFObjectHandle::newArray(QPDFObjectHandle::Rectangle(0, 0, widthPoints,
                                                                                            heightPoints)));
        page.replaceKey("/Contents", contents);
        // The dictionary becomes an indirect object before it is added; addPage with false appends
        // it after the pages already there.
        page = pdf.makeIndirectObject(page);
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        FState->Page = page;
        FState->Content.clear();
        return true;
    } catch (const std::exception& error) {
        PlatformLog("TPdfWriter", std::string("AddPage EXCEPTION ") + error.what());
        return false;
    }
}

bool TPdfWriter::DrawImage(TPdfImage&& image, double left, double top, double width, double height) {
    // After Open or AppendPdfPages the page handle is empty, so drawing fails until AddPage starts
    // a page.
    if (!FState || !FState->Page.isInitialized() || image.Data.empty() || image.Width <= 0 || image.Height <= 0) {
        return false;
    }
    try {
        QPDF& pdf = FState->Pdf;
        QPDFObjectHandle dictionary = QPDFObjectHandle::newDictionary();
        dictionary.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dictionary.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        dictionary.replaceKey("/Width", QPDFObjectHandle::newInteger(image.Width));
        dictionary.replaceKey("/Height", QPDFObjectHandle::newInteger(image.Height));
        QPDFObjectHandle filter;
        QPDFObjectHandle parameters = QPDFObjectHandle::newNull();
        if (image.Kind == TPdfImage::TKind::GroupFour) {
            dictionary.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
            dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
            filter = QPDFObjectHandle::newName("/CCITTFaxDecode");
            parameters = QPDFObjectHandle::newDictionary();
            // /K -1 selects group 4, 0 one-dimensional group 3, and 1 group 3 with two-dimensional
            // rows.
            parameters.replaceKey("/K", QPDFObjectHandle::newInteger(
                                            image.GroupThree ? (image.GroupThreeTwoDimensional ? 1 : 0) : -1));
            if (image.GroupThree) {
                parameters.replaceKey("/EndOfLine", QPDFObjectHandle::newBool(true));
                parameters.replaceKey("/EncodedByteAlign", QPDFObjectHandle::newBool(image.GroupThreeByteAligned));
            }
            parameters.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.Width));
            parameters.replaceKey("/Rows", QPDFObjectHandle::newInteger(image.Height));
            parameters.replaceKey("/BlackIs1", QPDFObjectHandle::newBool(image.MinIsBlack));
        } else {
            // Any component count other than 3 is written as gray.
            dictionary.replaceKey("/ColorSpace",
                                  QPDFObjectHandle::newName(image.Components == 3 ? "/DeviceRGB" : "/DeviceGray"));
            dictionary.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            filter = QPDFObjectHandle::newName("/DCTDecode");
            // ColorTransform 0 is added only for three-component JPEG; otherwise the parameters
            // stay null.
            if (image.NoColorTransform && image.Components == 3) {
                parameters = QPDFObjectHandle::parse("<< /ColorTransform 0 >>");
            }
        }
        QPDFObjectHandle stream = pdf.newStream();
        stream.replaceDict(dictionary);
        // The data is moved into the deque and the Buffer only points at it; a deque keeps its
        // elements' addresses when more are added, so every earlier image's data stays where its
        // stream points while the document lives.
        std::vector<std::uint8_t>& data = FState->ImageData.emplace_back(std::move(image.Data));
        stream.replaceStreamData(std::make_shared<Buffer>(data.data(), data.size()), filter, parameters);
        // Names run /Im1, /Im2, ... over the whole document, so no name repeats on any page.
        const std::string name = "/Im" + std::to_string(++FState->ImageCount);
        FState->Page.getKey("/Resources").getKey("/XObject").replaceKey(name, stream);

        // Item 3 of the MediaBox is its upper edge; AddPage sets the box to [0 0 width height], so
        // this is the page height in points, e.g. 842 for a page added as 595 x 842.
        const double pageHeight = FState->Page.getKey("/MediaBox").getArrayItem(3).getNumericValue();
        FState->Content += PdfImageOperators(name, pageHeight, left, top, width, height);
        return true;
    } catch (const std::exception& error) {
        PlatformLog("TPdfWriter", std::string("DrawImage EXCEPTION ") + error.what());
        return false;
    }
}

// Source documents stay open in Sources, keyed by file name, because qpdf copies their stream data
// only at write time; a second call for the same file reuses the parsed document.
bool TPdfWriter::AppendPdfPages(const std::string& sourceFile, int pageNo) {
    if (!FState || pageNo < 0) {
        return false;
    }
    try {
        std::unique_ptr<QPDF>& source = FState->Sources[sourceFile];
        if (!source) {
            auto opened = std::make_unique<QPDF>();
            opened->setSuppressWarnings(true);
            try {
                opened->processFile(sourceFile.c_str());
            } catch (...) {
                // Removes the empty entry operator[] inserted above, so Sources holds only opened
                // documents.
                FState->Sources.erase(sourceFile);
                throw;
            }
            ReportWarnings(*opened);
            source = std::move(opened);
        }
        const std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*source).getAllPages();
        // pageNo counts from 1 and 0 means every page; a pageNo above the page count, or a source
        // without pages, adds nothing.
        if (pages.empty() || pageNo > static_cast<int>(pages.size())) {
            return false;
        }
        // The page being drawn is flushed and then dropped, so later DrawImage calls fail until
        // AddPage starts a new page.
        FState->FlushContent();
        FState->Page = QPDFObjectHandle();
        FState->Content.clear();
        QPDFPageDocumentHelper target(FState->Pdf);
        // Example: pageNo 3 gives first 2 and last 3, the third page only; pageNo 0 gives 0 up to
        // pages.size(), every page.
        const std::size_t first = pageNo == 0 ? 0 : static_cast<std::size_t>(pageNo - 1);
        const std::size_t last = pageNo == 0 ? pages.size() : first + 1;
        for (std::size_t index = first; index < last; ++index) {
            // A page of another document is copied with everything it uses.
            target.addPage(pages[index], false);
        }
        return true;
    } catch (const std::exception& error) {
        PlatformLog("TPdfWriter", std::string("AppendPdfPages EXCEPTION ") + error.what());
        return false;
    }
}

// Counts every page of the document, those of the opened file and of appended sources included; 0
// when closed or when qpdf throws.
int TPdfWriter::PageCount() const {
    if (!FState) {
        return 0;
    }
    try {
        return static_cast<int>(QPDFPageDocumentHelper(FState->Pdf).getAllPages().size());
    } catch (const std::exception&) {
        return 0;
    }
}

bool TPdfWriter::Commit() {
    if (!FState) {
        return false;
    }
    // FState is moved out before writing, so the writer is closed whether or not the write
    // succeeds, and a second Commit returns false.
    std::unique_ptr<TState, TStateDelete> state = std::move(FState);
    const std::string fileName = FFileName;
    FFileName.clear();
    return WriteReplacingFile(
        fileName,
        [&](std::FILE* file) {
            try {
                state->FlushContent();
                // The title is written only when one was set; a missing or non-dictionary /Info is
                // replaced by a new indirect dictionary in the trailer.
                if (!FTitle.empty()) {
                    QPDFObjectHandle trailer = state->Pdf.getTrailer();
                    QPDFObjectHandle information = trailer.getKey("/Info");
                    if (!information.isDictionary()) {
                        information = state->Pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
                        trailer.replaceKey("/Info", information);
                    }
                    information.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(FTitle));
                }
                // qpdf writes to the FILE that WriteReplacingFile supplies and, with the last
                // argument false, leaves closing it to that function; fileName only describes the
                // output in qpdf's messages.
                QPDFWriter writer(state->Pdf, fileName.c_str(), file, false);
                // Page images are compressed already; streams are written as they are.
                writer.setStreamDataMode(qpdf_s_preserve);
                writer.write();
                ReportWarnings(state->Pdf);
                return true;
            } catch (const std::exception& error) {
                PlatformLog("TPdfWriter", std::string("Commit EXCEPTION ") + error.what());
                return false;
            }
        },
        "TPdfWriter");
}

}  // namespace paxid
