// qpdf 11 warns unless told that this file uses no old PointerHolder code.
#define POINTERHOLDER_TRANSITION 4

#include "platform/imaging/PdfScannedLayout.h"

#include "platform/diagnostics/PlatformLog.h"
#include "platform/imaging/LibraryMessages.h"

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <memory>
#include <set>
#include <utility>

namespace paxid {

namespace {

// A page's content that paints one picture is a handful of operators, with
// the invisible text of a recognised scan at most some thousands; more than
// this is a page of another kind.
constexpr int kMostContentObjects = 200000;
// The /Length values of all content streams, added up, may not pass 2 MiB; longer content is not
// parsed.
constexpr long long kMostContentBytes = 2 * 1024 * 1024;
// Samples beyond this are left to the renderer.
constexpr std::size_t kMostSampleBytes = std::size_t{512} * 1024 * 1024;

// Integers convert directly. A real goes through RendererNumber on its text, so each number here
// has the value the renderer would read, not strtod's.
double NumberOf(QPDFObjectHandle object) {
    if (object.isInteger()) {
        return static_cast<double>(object.getIntValue());
    }
    return RendererNumber(object.getRealValue());
}

bool IsNumber(QPDFObjectHandle object) { return object.isInteger() || object.isReal(); }

// A box as the renderer reads it: four numbers, corners put in order.
bool ReadBox(QPDFObjectHandle box, std::array<double, 4>& corners) {
    // The box must be an array of exactly four numbers, each finite once read.
    if (!box.isArray() || box.getArrayNItems() != 4) {
        return false;
    }
    for (int item = 0; item < 4; ++item) {
        QPDFObjectHandle number = box.getArrayItem(item);
        if (!IsNumber(number)) {
            return false;
        }
        corners[static_cast<std::size_t>(item)] = NumberOf(number);
        if (!std::isfinite(corners[static_cast<std::size_t>(item)])) {
            return false;
        }
    }
    // Corners are put in order, so [612 792 0 0] becomes [0 0 612 792].
    if (corners[0] > corners[2]) {
        std::swap(corners[0], corners[2]);
    }
    if (corners[1] > corners[3]) {
        std::swap(corners[1], corners[3]);
    }
    // A box of zero width or height is refused.
    return corners[2] > corners[0] && corners[3] > corners[1];
}

// The crop box clipped to the media box, each side held inside it.
void ClipTo(std::array<double, 4>& box, const std::array<double, 4>& limit) {
    // Each coordinate is clamped into the limit's range. A crop box of [-10 0 700 800] in a media
    // box of [0 0 612 792] becomes [0 0 612 792].
    box[0] = std::clamp(box[0], limit[0], limit[2]);
    box[2] = std::clamp(box[2], limit[0], limit[2]);
    box[1] = std::clamp(box[1], limit[1], limit[3]);
    box[3] = std::clamp(box[3], limit[1], limit[3]);
}

// Page index (0-based) of the page tree below node, found through the page
// counts of the branches, as the document's page count is read from the
// root's; null when the tree does not hold it as its counts say.
QPDFObjectHandle FindPage(QPDFObjectHandle node, int index) {
    // The descent stops after 64 levels, so a page tree whose nodes refer back to each other ends
    // with null rather than looping.
    for (int depth = 0; depth < 64; ++depth) {
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (!kids.isArray()) {
            return QPDFObjectHandle::newNull();
        }
        bool descended = false;
        const int items = kids.getArrayNItems();
        for (int item = 0; item < items && !descended; ++item) {
            QPDFObjectHandle kid = kids.getArrayItem(item);
            if (!kid.isDictionary()) {
                return QPDFObjectHandle::newNull();
            }
            // A kid that has /Kids is a branch, and its /Count is the number of pages below it.
            // With index 5 and kids of counts 3 and 4, the first is skipped (index becomes 2) and
            // the second is entered with index 2.
            if (kid.hasKey("/Kids")) {
                QPDFObjectHandle count = kid.getKey("/Count");
                if (!count.isInteger() || count.getIntValue() < 0) {
                    return QPDFObjectHandle::newNull();
                }
                if (index < count.getIntValue()) {
                    node = kid;
                    descended = true;
                } else {
                    index -= static_cast<int>(count.getIntValue());
                }
            } else if (index == 0) {
                QPDFObjectHandle type = kid.getKey("/Type");
                return type.isName() && type.getName() == "/Page" ? kid : QPDFObjectHandle::newNull();
            } else {
                --index;
            }
        }
        // When the kids' counts together are smaller than the index, no kid held it and the tree
        // is taken as not matching its counts.
        if (!descended) {
            return QPDFObjectHandle::newNull();
        }
    }
    return QPDFObjectHandle::newNull();
}

// Follows the content's operators. What a scanned page may hold besides its
// picture: q, Q, cm, marked content, text shown invisibly (render mode 3, as
// the text layer of a recognised scan is), which marks nothing, and the
// colours and line settings some makers set before it, which a picture does
// not use (a stencil mask paints in the fill colour: see FillColourSet). Any
// other operator ends the reading with the page found not to be one picture.
class TContentReader : public QPDFObjectHandle::ParserCallbacks {
public:
    // Every object, operand or operator, counts toward kMostContentObjects. Operands are gathered
    // until their operator arrives; an accepted operator clears them, and a refused one ends the
    // parse.
    void handleObject(QPDFObjectHandle object) override {
        if (++FObjects > kMostContentObjects) {
            Reject();
            return;
        }
        if (!object.isOperator()) {
            FOperands.push_back(object);
            return;
        }
        if (!Operator(object.getOperatorValue())) {
            Reject();
            return;
        }
        FOperands.clear();
    }
    void handleEOF() override {}

    // The page is one picture only when nothing was refused, every BT was closed by ET, no
    // operands are left without an operator, and a Do named an image.
    bool Plain() const { return !FRejected && !FInText && FOperands.empty() && !FImage.empty(); }
    const std::string& Image() const { return FImage; }
    const std::vector<std::array<double, 6>>& Transforms() const { return FTransforms; }
    // The fonts the invisible text names.
    const std::set<std::string>& Fonts() const { return FFonts; }
    // Whether a fill colour other than the starting black was set where the
    // picture is painted.
    bool FillColourSet() const { return FFillColourSet; }

private:
    // The part of the graphics state followed here.
    struct TState {
        std::vector<std::array<double, 6>> Transforms;
        // Render mode 0 fills text, so text shown before any Tr is visible and makes Operator
        // refuse it.
        long long Render = 0;  // text render mode
        bool FillColourSet = false;
    };

    // Exactly count operands, each an integer or a real.
    bool Numbers(std::size_t count) const {
        if (FOperands.size() != count) {
            return false;
        }
        for (QPDFObjectHandle operand : FOperands) {
            if (!IsNumber(operand)) {
                return false;
            }
        }
        return true;
    }

    bool Operator(const std::string& name) {
        const std::size_t operands = FOperands.size();
        // BT and ET must alternate: a BT inside text, or an ET outside it, is refused, as are
        // operands before either.
        if (name == "BT" || name == "ET") {
            const bool opening = name == "BT";
            if (operands != 0 || FInText == opening) {
                return false;
            }
            FInText = opening;
            return true;
        }
        if (name == "Tr") {
            if (operands != 1 || !FOperands[0].isInteger()) {
                return false;
            }
            // The render mode is kept in the current state, so q and Q save and restore it like
            // the transforms.
            FCurrent.Render = FOperands[0].getIntValue();
            return true;
        }
        if (name == "Tc" || name == "Tw" || name == "Tz" || name == "TL" || name == "Ts") {
            return Numbers(1);
        }
        if (name == "BMC" || name == "BDC" || name == "EMC") {
            // Only the operand counts are checked: one tag for BMC, a tag and properties for BDC,
            // none for EMC.
            return operands == (name == "BMC" ? 1U : name == "BDC" ? 2U : 0U);
        }
        // Colour and line settings are accepted inside text and outside it.
        if (SettingOperator(name)) {
            return true;
        }
        if (FInText) {
            if (name == "Tf") {
                if (operands != 2 || !FOperands[0].isName() || !IsNumber(FOperands[1])) {
                    return false;
                }
                FFonts.insert(FOperands[0].getName());
                return true;
            }
            if (name == "Td" || name == "TD") {
                return Numbers(2);
            }
            if (name == "Tm") {
                return Numbers(6);
            }
            if (name == "T*") {
                return operands == 0;
            }
            // Tj, TJ and ' take one operand; " takes word spacing, character spacing and the
            // string, so three.
            if (name == "Tj" || name == "TJ" || name == "'" || name == "\"") {
                // Shown invisibly, and with a font chosen, or it marks the page.
                return FCurrent.Render == 3 && !FFonts.empty() && operands == (name == "\"" ? 3U : 1U);
            }
            // Any other operator between BT and ET, including painting and the operators allowed
            // only outside text, is refused.
            return false;
        }
        // q pushes a copy of the whole followed state, transforms, render mode and fill note
        // alike.
        if (name == "q" && operands == 0) {
            FSaved.push_back(FCurrent);
            return true;
        }
        // A Q with nothing saved leaves the state as it is.
        if (name == "Q" && operands == 0) {
            // The renderer ignores an unbalanced Q.
            if (!FSaved.empty()) {
                FCurrent = std::move(FSaved.back());
                FSaved.pop_back();
            }
            return true;
        }
        // Matrices are kept in the order they were given, not multiplied here; the layout gets the
        // list as it stood at the Do.
        if (name == "cm" && Numbers(6)) {
            std::array<double, 6> matrix{};
            for (std::size_t item = 0; item < 6; ++item) {
                matrix[item] = NumberOf(FOperands[item]);
            }
            FCurrent.Transforms.push_back(matrix);
            return true;
        }
        // Only the first Do is accepted, with the transforms and fill-colour note in force at that
        // moment. A second Do finds FImage set and ends the reading with the page refused.
        if (name == "Do" && operands == 1 && FOperands[0].isName() && FImage.empty()) {
            FImage = FOperands[0].getName();
            FTransforms = FCurrent.Transforms;
            FFillColourSet = FCurrent.FillColourSet;
            return true;
        }
        // Anything else is refused: path building and painting, shading, inline images, and q, Q
        // or cm with the wrong operands.
        return false;
    }

    // Colours and line settings with well-formed operands: they change
    // nothing a picture shows.
    bool SettingOperator(const std::string& name) {
        const std::size_t operands = FOperands.size();
        // Gray 0, RGB 0 0 0 and CMYK 0 0 0 1 are the starting black, so setting one of them leaves
        // the fill noted as unchanged; any other value notes it as set.
        if (name == "G" || name == "g") {
            return Colour(name == "g", Numbers(1) && NumberOf(FOperands[0]) == 0.0);
        }
        if (name == "RG" || name == "rg") {
            return Colour(name == "rg", Numbers(3) && NumberOf(FOperands[0]) == 0.0 &&
                                            NumberOf(FOperands[1]) == 0.0 && NumberOf(FOperands[2]) == 0.0);
        }
        if (name == "K" || name == "k") {
            return Colour(name == "k", Numbers(4) && NumberOf(FOperands[0]) == 0.0 &&
                                           NumberOf(FOperands[1]) == 0.0 && NumberOf(FOperands[2]) == 0.0 &&
                                           NumberOf(FOperands[3]) == 1.0);
        }
        // Choosing a colour space, or giving colour components, notes the fill colour as set for
        // the fill variants, whatever the values.
        if (name == "CS" || name == "cs") {
            return operands == 1 && FOperands[0].isName() && Colour(name == "cs", false);
        }
        if (name == "SC" || name == "sc" || name == "SCN" || name == "scn") {
            // Between one and five operands of any kind; a pattern name among them is not told
            // apart.
            return operands >= 1 && operands <= 5 && Colour(name == "sc" || name == "scn", false);
        }
        if (name == "w" || name == "J" || name == "j" || name == "M" || name == "i") {
            return Numbers(1);
        }
        if (name == "d") {
            return operands == 2 && FOperands[0].isArray() && IsNumber(FOperands[1]);
        }
        if (name == "ri") {
            return operands == 1 && FOperands[0].isName();
        }
        return false;
    }

    // Notes a colour set; the stroke colour is never used by a picture.
    bool Colour(bool fill, bool black) {
        if (fill) {
            FCurrent.FillColourSet = !black;
        }
        return true;
    }

    // FRejected keeps Plain false, and terminateParsing stops qpdf from handing on the rest of the
    // content.
    void Reject() {
        FRejected = true;
        terminateParsing();
    }

    std::vector<QPDFObjectHandle> FOperands;
    TState FCurrent;
    std::vector<TState> FSaved;
    std::vector<std::array<double, 6>> FTransforms;
    std::string FImage;
    std::set<std::string> FFonts;
    bool FFillColourSet = false;
    // Counts operands and operators together, across all content streams of the page.
    int FObjects = 0;
    bool FInText = false;
    bool FRejected = false;
};

// Thrown from the sample pipeline when the decode is asked to stop.
struct TStopInflating {};

// Collects inflated samples, looking at the stop for every piece qpdf hands
// on, and refusing more than the image can hold.
class TSampleCollector : public Pipeline {
public:
    TSampleCollector(std::vector<std::uint8_t>& samples, std::size_t limit)
        : Pipeline("samples", nullptr), FSamples(samples), FLimit(limit) {}

    // The stop is looked at for each piece, and a stop throws TStopInflating out through qpdf's
    // pipeStreamData to ReadImageData. Bytes past the limit are dropped: with a limit of 100, 90
    // held and 30 offered, 10 are kept. The min keeps room from wrapping below zero.
    void write(unsigned char const* data, size_t length) override {
        if (DecodeStopped()) {
            throw TStopInflating{};
        }
        const std::size_t room = FLimit - std::min(FLimit, FSamples.size());
        FSamples.insert(FSamples.end(), data, data + std::min(room, length));
    }
    void finish() override {}

private:
    std::vector<std::uint8_t>& FSamples;
    std::size_t FLimit;
};

// A one-element array gives its item, a longer array gives null, anything else is returned as is.
// So [/DCTDecode] gives /DCTDecode, while [/FlateDecode /DCTDecode] gives null and falls to the
// general-filter branch, which refuses DCT.
QPDFObjectHandle SingleOrFirst(QPDFObjectHandle object) {
    if (object.isArray()) {
        return object.getArrayNItems() == 1 ? object.getArrayItem(0) : QPDFObjectHandle::newNull();
    }
    return object;
}

// A missing key, or a value that is not a boolean, gives the default.
bool BoolOf(QPDFObjectHandle dictionary, const char* key, bool otherwise) {
    if (!dictionary.isDictionary() || !dictionary.hasKey(key)) {
        return otherwise;
    }
    QPDFObjectHandle value = dictionary.getKey(key);
    return value.isBool() ? value.getBoolValue() : otherwise;
}

// The image dictionary's own description, checked for the cases handled.
bool ReadImageDictionary(QPDFObjectHandle dictionary, TPdfScannedLayout& layout) {
    // Soft masks, masks and optional content make the picture more than its samples, so they
    // refuse the page; /SMaskInData passes only when it is null or the integer 0.
    for (const char* unhandled : {"/SMask", "/Mask", "/OC", "/SMaskInData"}) {
        if (dictionary.hasKey(unhandled) && !dictionary.getKey(unhandled).isNull() &&
            !(std::string(unhandled) == "/SMaskInData" && dictionary.getKey(unhandled).isInteger() &&
              dictionary.getKey(unhandled).getIntValue() == 0)) {
            return false;
        }
    }
    QPDFObjectHandle width = dictionary.getKey("/Width");
    QPDFObjectHandle height = dictionary.getKey("/Height");
    // Each side must be an integer from 1 to 100000.
    if (!width.isInteger() || !height.isInteger() || width.getIntValue() <= 0 || height.getIntValue() <= 0 ||
        width.getIntValue() > 100000 || height.getIntValue() > 100000) {
        return false;
    }
    layout.Width = static_cast<int>(width.getIntValue());
    layout.Height = static_cast<int>(height.getIntValue());
    layout.ImageMask = BoolOf(dictionary, "/ImageMask", false);
    layout.Interpolate = BoolOf(dictionary, "/Interpolate", false);
    QPDFObjectHandle bits = dictionary.getKey("/BitsPerComponent");
    // A stencil mask has one 1-bit component; /BitsPerComponent may be absent or 1, and no colour
    // space is read.
    if (layout.ImageMask) {
        if (!bits.isNull() && !(bits.isInteger() && bits.getIntValue() == 1)) {
            return false;
        }
        layout.BitsPerComponent = 1;
        layout.Components = 1;
    } else {
        // Otherwise 1 or 8 bits, and a colour space given by name: DeviceGray, DeviceRGB or
        // DeviceCMYK. An array colour space, such as ICCBased or Indexed, is not a name and is
        // refused; 1 bit is allowed only with gray.
        if (!bits.isInteger() || (bits.getIntValue() != 1 && bits.getIntValue() != 8)) {
            return false;
        }
        layout.BitsPerComponent = static_cast<int>(bits.getIntValue());
        QPDFObjectHandle space = dictionary.getKey("/ColorSpace");
        if (!space.isName()) {
            return false;
        }
        const std::string name = space.getName();
        layout.Components = name == "/DeviceGray" ? 1 : name == "/DeviceRGB" ? 3 : name == "/DeviceCMYK" ? 4 : 0;
        if (layout.Components == 0 || (layout.BitsPerComponent == 1 && layout.Components != 1)) {
            return false;
        }
    }
    QPDFObjectHandle decode = dictionary.getKey("/Decode");
    if (!decode.isNull()) {
        // /Decode needs two numbers for each component, each pair either [0 1] or [1 0], and all
        // components inverted or none. For RGB, [1 0 1 0 1 0] sets Inverted, while [1 0 0 1 0 1]
        // is refused.
        if (!decode.isArray() || decode.getArrayNItems() != 2 * layout.Components) {
            return false;
        }
        int inverted = 0;
        for (int component = 0; component < layout.Components; ++component) {
            QPDFObjectHandle low = decode.getArrayItem(2 * component);
            QPDFObjectHandle high = decode.getArrayItem(2 * component + 1);
            if (!IsNumber(low) || !IsNumber(high)) {
                return false;
            }
            const double from = NumberOf(low);
            const double to = NumberOf(high);
            if (from == 0.0 && to == 1.0) {
                continue;
            }
            if (from == 1.0 && to == 0.0) {
                ++inverted;
                continue;
            }
            return false;
        }
        if (inverted != 0 && inverted != layout.Components) {
            return false;
        }
        layout.Inverted = inverted != 0;
    }
    return true;
}

// The stream's filter, its parameters, and the data to hand on.
TPdfScannedResult ReadImageData(QPDFObjectHandle image, TPdfScannedLayout& layout) {
    QPDFObjectHandle dictionary = image.getDict();
    QPDFObjectHandle filter = dictionary.getKey("/Filter");
    // Parameters are read only when there is one, or an array of exactly one.
    QPDFObjectHandle parameters = SingleOrFirst(dictionary.getKey("/DecodeParms"));
    // The filter is named here only when there is exactly one; otherwise single stays empty and
    // the general branch decides.
    const std::string single = SingleOrFirst(filter).isName() ? SingleOrFirst(filter).getName() : std::string();
    if (single == "/DCTDecode") {
        // JPEG data is handed on only for 8-bit colour or gray images, never as a mask.
        if (layout.BitsPerComponent != 8 || layout.ImageMask) {
            return TPdfScannedResult::NotScanned;
        }
        layout.Encoding = TPdfScannedLayout::TEncoding::Jpeg;
        if (parameters.isDictionary() && parameters.hasKey("/ColorTransform")) {
            QPDFObjectHandle transform = parameters.getKey("/ColorTransform");
            if (!transform.isInteger()) {
                return TPdfScannedResult::NotScanned;
            }
            // /ColorTransform is kept as given; when it is absent the layout's default stays.
            layout.ColorTransform = static_cast<int>(transform.getIntValue());
        }
    } else if (single == "/CCITTFaxDecode") {
        if (layout.BitsPerComponent != 1 || layout.Components != 1) {
            return TPdfScannedResult::NotScanned;
        }
        layout.Encoding = TPdfScannedLayout::TEncoding::Fax;
        if (!parameters.isNull() && !parameters.isDictionary()) {
            return TPdfScannedResult::NotScanned;
        }
        // An absent key gives the default and true; a present key that is not an integer gives
        // false.
        const auto integer = [&parameters](const char* key, long long otherwise, long long& value) {
            value = otherwise;
            if (!parameters.isDictionary() || !parameters.hasKey(key)) {
                return true;
            }
            QPDFObjectHandle item = parameters.getKey(key);
            if (!item.isInteger()) {
                return false;
            }
            value = item.getIntValue();
            return true;
        };
        long long k = 0;
        long long columns = 0;
        long long rows = 0;
        // /Columns (1728 when absent) must equal the image width, and /Rows must be 0 or the image
        // height. For example a Width of 2480 with no /Columns gives 1728 ≠ 2480, so the page is
        // refused.
        if (!integer("/K", 0, k) || !integer("/Columns", 1728, columns) || !integer("/Rows", 0, rows) ||
            columns != layout.Width || (rows != 0 && rows != layout.Height)) {
            return TPdfScannedResult::NotScanned;
        }
        // Only the sign of K is kept: negative is pure two-dimensional (Group 4), zero
        // one-dimensional, positive mixed, as the PDF standard defines them.
        layout.K = k < 0 ? -1 : k > 0 ? 1 : 0;
        layout.EncodedByteAlign = BoolOf(parameters, "/EncodedByteAlign", false);
        layout.EndOfLine = BoolOf(parameters, "/EndOfLine", false);
        layout.BlackIs1 = BoolOf(parameters, "/BlackIs1", false);
    } else {
        // No filter, or only the general ones, which qpdf inflates here.
        const std::vector<QPDFObjectHandle> filters =
            filter.isArray() ? filter.getArrayAsVector()
                             : (filter.isNull() ? std::vector<QPDFObjectHandle>{} : std::vector<QPDFObjectHandle>{filter});
        static const std::set<std::string> general{"/FlateDecode", "/LZWDecode", "/ASCIIHexDecode", "/ASCII85Decode",
                                                   "/RunLengthDecode"};
        for (QPDFObjectHandle item : filters) {
            if (!item.isName() || general.count(item.getName()) == 0) {
                return TPdfScannedResult::NotScanned;
            }
        }
        // Rows are whole bytes: a gray 1-bit image 2550 wide needs (2550 + 7) / 8 = 319 bytes a
        // row, and 3300 rows need 1,052,700 bytes.
        const std::size_t rowBytes =
            (static_cast<std::size_t>(layout.Width) * static_cast<std::size_t>(layout.Components) *
                 static_cast<std::size_t>(layout.BitsPerComponent) +
             7) /
            8;
        // More than 512 MiB of samples is left to the renderer.
        const std::size_t needed = rowBytes * static_cast<std::size_t>(layout.Height);
        if (needed > kMostSampleBytes) {
            return TPdfScannedResult::NotScanned;
        }
        layout.Encoding = TPdfScannedLayout::TEncoding::Samples;
        layout.Data.reserve(needed);
        TSampleCollector collector(layout.Data, needed);
        bool attempted = false;
        bool piped = false;
        try {
            // The specialized decode level takes in RunLengthDecode besides Flate, LZW and the
            // ASCII filters, so each filter allowed above is decoded. The collector holds at most
            // needed bytes.
            piped = image.pipeStreamData(&collector, &attempted, 0, qpdf_dl_specialized, true, false);
        } catch (const TStopInflating&) {
            return TPdfScannedResult::Stopped;
        }
        if (DecodeWasStopped()) {
            return TPdfScannedResult::Stopped;
        }
        // A short stream is drawn by the renderer with its missing rows
        // filled in its own way; such pages are left to it.
        if (!piped || (!filters.empty() && !attempted) || layout.Data.size() != needed) {
            return TPdfScannedResult::NotScanned;
        }
        return TPdfScannedResult::Ready;
    }
    // JPEG and fax data are handed on as stored, for their own decoders; an empty stream is
    // refused.
    std::shared_ptr<Buffer> raw = image.getRawStreamData();
    if (!raw || raw->getSize() == 0) {
        return TPdfScannedResult::NotScanned;
    }
    layout.Data.assign(raw->getBuffer(), raw->getBuffer() + raw->getSize());
    return TPdfScannedResult::Ready;
}

}  // namespace

// Reads an optional sign, digits, and one decimal point with more digits, stopping at the first
// other character; exponents are not read. For "-1.25": whole is 1, then 0.2 and 0.05 are added,
// giving -1.25; "12.5x" gives 12.5 and ".5" gives 0.5. The fractional digits are scaled by
// repeated multiplication by 0.1.
double RendererNumber(const std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        negative = text[at] == '-';
        ++at;
    }
    double whole = 0.0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
        whole = whole * 10.0 + (text[at] - '0');
        ++at;
    }
    if (at < text.size() && text[at] == '.') {
        ++at;
        double scale = 0.1;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) {
            whole = whole + scale * (text[at] - '0');
            scale *= 0.1;
            ++at;
        }
    }
    return negative ? -whole : whole;
}

// Ready when the page is one supported picture with its layout filled in, Stopped when the decode
// is asked to stop, and NotScanned for any other page, any read failure and any exception.
TPdfScannedResult ReadPdfScannedLayout(const std::uint8_t* data, std::size_t size, int index,
                                       TPdfScannedLayout& layout) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("page", reinterpret_cast<const char*>(data), size);
        QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
        QPDFObjectHandle count = tree.isDictionary() ? tree.getKey("/Count") : QPDFObjectHandle::newNull();
        // The page count comes from the /Count of the root's /Pages and must be from 1 to 1000000,
        // with the index inside it.
        if (!count.isInteger() || count.getIntValue() < 1 || count.getIntValue() > 1000000 || index < 0 ||
            index >= count.getIntValue()) {
            return TPdfScannedResult::NotScanned;
        }
        QPDFObjectHandle pageObject = FindPage(tree, index);
        // A file qpdf had to mend may be mended otherwise by the renderer.
        if (pdf.anyWarnings() || !pageObject.isDictionary()) {
            return TPdfScannedResult::NotScanned;
        }
        // The layout is cleared only once the page is found; the returns before this leave the
        // caller's layout untouched.
        layout = TPdfScannedLayout{};
        layout.PageCount = static_cast<int>(count.getIntValue());
        QPDFPageObjectHelper page(pageObject);
        QPDFObjectHandle annotations = pageObject.getKey("/Annots");
        // An absent /Annots or an empty array passes; any annotation, or an /Annots that is not an
        // array, refuses the page.
        if ((annotations.isArray() && annotations.getArrayNItems() > 0) ||
            (!annotations.isNull() && !annotations.isArray())) {
            return TPdfScannedResult::NotScanned;
        }
        QPDFObjectHandle userUnit = pageObject.getKey("/UserUnit");
        // /UserUnit must be absent or exactly 1, so one unit is one point.
        if (!userUnit.isNull() && !(IsNumber(userUnit) && NumberOf(userUnit) == 1.0)) {
            return TPdfScannedResult::NotScanned;
        }
        // getAttribute looks through the page tree for attributes the page inherits, as the media
        // box, crop box, rotation and resources may be.
        if (!ReadBox(page.getAttribute("/MediaBox", false), layout.MediaBox)) {
            return TPdfScannedResult::NotScanned;
        }
        QPDFObjectHandle crop = page.getAttribute("/CropBox", false);
        if (crop.isNull()) {
            // Without a crop box, the whole media box is shown.
            layout.CropBox = layout.MediaBox;
        } else if (!ReadBox(crop, layout.CropBox)) {
            return TPdfScannedResult::NotScanned;
        } else {
            ClipTo(layout.CropBox, layout.MediaBox);
        }
        QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
        if (!rotate.isNull()) {
            if (!rotate.isInteger() || rotate.getIntValue() % 90 != 0) {
                return TPdfScannedResult::NotScanned;
            }
            // Any multiple of 90 is brought into 0 to 359: -90 gives ((-90 % 360) + 360) % 360 =
            // 270, and 450 gives 90.
            layout.Rotate = static_cast<int>(((rotate.getIntValue() % 360) + 360) % 360);
        }

        // The content is read whole before it is parsed: a long one (a page
        // of drawing or text) is not looked into.
        QPDFObjectHandle contents = pageObject.getKey("/Contents");
        const std::vector<QPDFObjectHandle> streams =
            contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
        long long contentBytes = 0;
        for (QPDFObjectHandle stream : streams) {
            QPDFObjectHandle length = stream.isStream() ? stream.getDict().getKey("/Length") : QPDFObjectHandle::newNull();
            // Each content part must be a stream with an integer /Length. Two streams of 1.5 MiB
            // sum to 3 MiB, over the limit, and refuse the page before any parsing.
            if (!length.isInteger() || (contentBytes += length.getIntValue()) > kMostContentBytes) {
                return TPdfScannedResult::NotScanned;
            }
        }
        TContentReader reader;
        // parseContents hands every content stream of the page to the reader in order, as one
        // content.
        page.parseContents(&reader);
        if (!reader.Plain()) {
            return TPdfScannedResult::NotScanned;
        }
        layout.Transforms = reader.Transforms();
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        // Type 3 glyphs are drawn by content of their own, even for invisible text.
        QPDFObjectHandle fonts = resources.isDictionary() ? resources.getKey("/Font") : QPDFObjectHandle::newNull();
        // Each font that Tf chose must be in the page's /Font resources with a /Subtype name that
        // is not /Type3.
        for (const std::string& name : reader.Fonts()) {
            QPDFObjectHandle font = fonts.isDictionary() ? fonts.getKey(name) : QPDFObjectHandle::newNull();
            QPDFObjectHandle subtype = font.isDictionary() ? font.getKey("/Subtype") : QPDFObjectHandle::newNull();
            if (!subtype.isName() || subtype.getName() == "/Type3") {
                return TPdfScannedResult::NotScanned;
            }
        }
        QPDFObjectHandle objects = resources.isDictionary() ? resources.getKey("/XObject") : QPDFObjectHandle::newNull();
        // The name the Do gave is looked up among the page's XObjects and must be a stream.
        QPDFObjectHandle image = objects.isDictionary() ? objects.getKey(reader.Image()) : QPDFObjectHandle::newNull();
        if (!image.isStream()) {
            return TPdfScannedResult::NotScanned;
        }
        QPDFObjectHandle dictionary = image.getDict();
        QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
        if (!subtype.isName() || subtype.getName() != "/Image" || !ReadImageDictionary(dictionary, layout) ||
            (layout.ImageMask && reader.FillColourSet())) {
            return TPdfScannedResult::NotScanned;
        }
        const TPdfScannedResult result = ReadImageData(image, layout);
        // A warning raised while reading the image data also refuses a page that was otherwise
        // ready.
        if (result == TPdfScannedResult::Ready && pdf.anyWarnings()) {
            return TPdfScannedResult::NotScanned;
        }
        return result;
    } catch (const TStopInflating&) {
        return TPdfScannedResult::Stopped;
    } catch (const std::exception& error) {
        PlatformLog("PdfRaster", std::string("page not read as one picture: ") + error.what());
        return TPdfScannedResult::NotScanned;
    }
}

}  // namespace paxid
