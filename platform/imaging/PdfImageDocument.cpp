/*
 * Writes a PDF whose pages hold only images, streaming each object to a replacing file as soon as
 * it is known and counting bytes so the cross-reference table can be built at the end. The
 * constructor writes the header, reserves the catalog (object 1) and the page tree (object 2), and
 * writes the catalog at once. AddPage closes any open page and opens a new one. DrawImage writes
 * the image object immediately and adds its name and drawing operators to the open page. Commit or
 * FinishAside writes the last page, the page tree, the optional information dictionary, the table
 * and the trailer.
 */
#include "platform/imaging/PdfImageDocument.h"

#include "platform/imaging/ReplacingFile.h"
#include "platform/random/RandomSource.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

namespace paxid {

namespace {

// Fixed notation with six decimals, so 612 becomes "612.000000" and no exponent form can appear in
// the file.
void AppendNumber(std::string& text, double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    text.append(buffer, result.ptr);
}

void AppendInteger(std::string& text, long long value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    text.append(buffer, result.ptr);
}

// Only the low eight bits are written, so callers may pass a wider value: 0x1F4 gives "F4".
void AppendHexByte(std::string& text, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[(value >> 4) & 0xF];
    text += kDigits[value & 0xF];
}

// The next code point of UTF-8 text at position (advanced); U+FFFD for a
// byte that does not start a well-formed sequence.
char32_t NextCodePoint(const std::string& text, std::size_t& position) {
    // An invalid continuation byte is left unread, so it is decoded next as a lead byte of its
    // own.
    const auto lead = static_cast<unsigned char>(text[position++]);
    if (lead < 0x80) {
        return lead;
    }
    int length = 0;
    char32_t code = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 1;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 2;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 3;
        code = lead & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < length; ++i) {
        if (position >= text.size() || (static_cast<unsigned char>(text[position]) & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        code = (code << 6) | (static_cast<unsigned char>(text[position++]) & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, below 0x80 for one continuation byte, and gives
    // U+FFFD.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0xFFFD;
    }
    return code;
}

// Writes the file's bytes and counts them, for the cross-reference table.
class TCountingOutput {
public:
    explicit TCountingOutput(std::FILE* file) : FFile(file) {}

    void Put(const void* data, std::size_t size) {
        if (FGood && size > 0 && std::fwrite(data, 1, size, FFile) != size) {
            FGood = false;
        }
        // The offset grows even after a failed write, so later offsets stay consistent; the
        // failure is reported by Good.
        FOffset += static_cast<long long>(size);
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    long long Offset() const { return FOffset; }
    // Flushes before answering, so errors held in the stdio buffer are caught too.
    bool Good() const { return FGood && std::fflush(FFile) == 0 && std::ferror(FFile) == 0; }

private:
    std::FILE* FFile;
    long long FOffset = 0;
    bool FGood = true;
};

// The file's numbered objects, written in any order, and the table that
// finds them.
class TObjectWriter {
public:
    explicit TObjectWriter(TCountingOutput& output) : FOutput(output) {}

    // A number for an object written later.
    int Reserve() { return FNext++; }
    // Begin records the object's offset before its header is written, which is where the table
    // must point.
    void Dictionary(int number, const std::string& body) {
        Begin(number);
        FOutput.Put(body + "\nendobj\n");
    }
    void Stream(int number, std::string dictionary, const void* data, std::size_t size) {
        Begin(number);
        dictionary += " /Length ";
        AppendInteger(dictionary, static_cast<long long>(size));
        // The length is the raw byte count of data, which is written unchanged between the
        // keywords.
        dictionary += " >>\nstream\n";
        FOutput.Put(dictionary);
        FOutput.Put(data, size);
        FOutput.Put("\nendstream\nendobj\n");
    }
    // The cross-reference table and the trailer, ending the file.
    void Finish(int root, int information) {
        // The table's offset is taken before anything of it is written, for startxref.
        const long long start = FOutput.Offset();
        std::string text = "xref\n0 ";
        AppendInteger(text, FNext);
        text += "\n0000000000 65535 f \n";
        for (int number = 1; number < FNext; ++number) {
            char entry[32];
            // Every entry is exactly 20 bytes, as the PDF format requires: ten offset digits,
            // generation 00000, "n" and a two-byte line end.
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", FOffsets[static_cast<std::size_t>(number)]);
            text += entry;
        }
        text += "trailer << /Size ";
        // Size counts object 0 as well: with objects 1 to 6 written, FNext is 7.
        AppendInteger(text, FNext);
        text += " /Root ";
        AppendInteger(text, root);
        text += " 0 R";
        if (information > 0) {
            text += " /Info ";
            AppendInteger(text, information);
            text += " 0 R";
        }
        // A file identifier, the same twice for a new file.
        std::string identifier;
        for (int i = 0; i < 16; ++i) {
            // Sixteen values from TRandomSource::Below(256), each written as two hex digits.
            AppendHexByte(identifier, TRandomSource::Below(256));
        }
        text += " /ID [<" + identifier + "><" + identifier + ">] >>\nstartxref\n";
        AppendInteger(text, start);
        text += "\n%%EOF\n";
        FOutput.Put(text);
    }

private:
    void Begin(int number) {
        // Numbers can be written in any order, so the offsets vector grows to hold the highest
        // number seen.
        if (FOffsets.size() <= static_cast<std::size_t>(number)) {
            FOffsets.resize(static_cast<std::size_t>(number) + 1, 0);
        }
        FOffsets[static_cast<std::size_t>(number)] = FOutput.Offset();
        std::string text;
        AppendInteger(text, number);
        text += " 0 obj\n";
        FOutput.Put(text);
    }

    TCountingOutput& FOutput;
    std::vector<long long> FOffsets;
    int FNext = 1;
};

std::string ImageDictionary(const TPdfImage& image) {
    std::string text = "<< /Type /XObject /Subtype /Image /Width ";
    AppendInteger(text, image.Width);
    text += " /Height ";
    AppendInteger(text, image.Height);
    if (image.Kind == TPdfImage::TKind::GroupFour) {
        text += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K ";
        // K is -1 for Group 4, 0 for one-dimensional Group 3 and 1 for two-dimensional Group 3.
        AppendInteger(text, image.GroupThree ? (image.GroupThreeTwoDimensional ? 1 : 0) : -1);
        if (image.GroupThree) {
            text += " /EndOfLine true /EncodedByteAlign ";
            text += image.GroupThreeByteAligned ? "true" : "false";
        }
        text += " /Columns ";
        AppendInteger(text, image.Width);
        text += " /Rows ";
        AppendInteger(text, image.Height);
        text += " /BlackIs1 ";
        // MinIsBlack sets BlackIs1, so a 1 bit decodes as black.
        text += image.MinIsBlack ? "true" : "false";
        text += " >>";
    } else {
        text += image.Components == 3 ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray";
        text += " /BitsPerComponent 8 /Filter /DCTDecode";
        // A ColorTransform of 0 applies only to three-component JPEG data.
        if (image.NoColorTransform && image.Components == 3) {
            text += " /DecodeParms << /ColorTransform 0 >>";
        }
    }
    return text;
}

}  // namespace

std::string PdfImageOperators(const std::string& name, double pageHeight, double left, double top, double width,
                              double height) {
    // The matrix scales the image's unit square to width by height and moves it to the corner. PDF
    // measures y up from the bottom, so a 100-point-high image 72 points from the top of a
    // 792-point page sits at y = 620.
    std::string text = "q ";
    AppendNumber(text, width);
    text += " 0 0 ";
    AppendNumber(text, height);
    text += ' ';
    AppendNumber(text, left);
    text += ' ';
    AppendNumber(text, pageHeight - top - height);
    text += " cm " + name + " Do Q\n";
    return text;
}

std::string PdfTextString(const std::string& title) {
    bool plain = true;
    // Any byte outside printable ASCII, including every byte of a multibyte UTF-8 sequence, sends
    // the title to the UTF-16 form.
    for (const char c : title) {
        plain = plain && c >= 0x20 && c < 0x7F;
    }
    if (plain) {
        std::string text = "(";
        for (const char c : title) {
            // Only parentheses and backslash need escaping in a literal string.
            if (c == '(' || c == ')' || c == '\\') {
                text += '\\';
            }
            text += c;
        }
        return text + ")";
    }
    std::string text = "<FEFF";
    for (std::size_t position = 0; position < title.size();) {
        char32_t code = NextCodePoint(title, position);
        // A code point above the BMP becomes a surrogate pair: U+1F600 leaves 0xF600, giving D83D
        // (0xF600 >> 10 = 0x3D) and DE00 (0xF600 & 0x3FF = 0x200).
        if (code >= 0x10000) {
            code -= 0x10000;
            const unsigned high = 0xD800 + static_cast<unsigned>(code >> 10);
            const unsigned low = 0xDC00 + static_cast<unsigned>(code & 0x3FF);
            AppendHexByte(text, high >> 8);
            AppendHexByte(text, high);
            AppendHexByte(text, low >> 8);
            AppendHexByte(text, low);
        } else {
            AppendHexByte(text, static_cast<unsigned>(code) >> 8);
            AppendHexByte(text, static_cast<unsigned>(code));
        }
    }
    return text + ">";
}

namespace {

// The page being drawn: its images are in the file already, its contents
// and dictionary follow when it is done.
struct TOpenPage {
    double Width = 0;
    double Height = 0;
    std::string Resources;
    std::string Content;
};

}  // namespace

struct TPdfImageDocument::TState {
    // Output is built from File's stream, so File must be declared first, as it is below.
    explicit TState(const std::string& fileName) : File(fileName, "TPdfWriter"), Output(File.File()) {}

    TReplacingFile File;
    TCountingOutput Output;
    TObjectWriter Objects{Output};
    int Catalog = 0;
    int Tree = 0;
    std::vector<int> Kids;
    std::optional<TOpenPage> Page;
    int ImageCount = 0;

    // The contents stream is written before the page dictionary, which must refer to it by number;
    // doing nothing without an open page lets AddPage and End call this in any state.
    void FinishPage() {
        if (!Page) {
            return;
        }
        const int contents = Objects.Reserve();
        Objects.Stream(contents, "<<", Page->Content.data(), Page->Content.size());
        std::string dictionary = "<< /Type /Page /MediaBox [ 0 0 ";
        AppendNumber(dictionary, Page->Width);
        dictionary += ' ';
        AppendNumber(dictionary, Page->Height);
        dictionary += " ] /Parent ";
        AppendInteger(dictionary, Tree);
        // Resources already holds " /ImN number 0 R" pairs, one for each image drawn on the page.
        dictionary += " 0 R /Resources << /XObject <<" + Page->Resources + " >> >> /Contents ";
        AppendInteger(dictionary, contents);
        dictionary += " 0 R >>";
        const int number = Objects.Reserve();
        Objects.Dictionary(number, dictionary);
        Kids.push_back(number);
        Page.reset();
    }

    // Writes the rest of the document; false when any of it could not be written.
    bool End(const std::string& title) {
        FinishPage();
        std::string tree = "<< /Type /Pages /Kids [";
        for (const int number : Kids) {
            tree += ' ';
            AppendInteger(tree, number);
            tree += " 0 R";
        }
        tree += " ] /Count ";
        AppendInteger(tree, static_cast<long long>(Kids.size()));
        // The page tree takes the number reserved in the constructor, though it is written last,
        // once every page number is known.
        Objects.Dictionary(Tree, tree + " >>");
        int information = 0;
        if (!title.empty()) {
            information = Objects.Reserve();
            Objects.Dictionary(information, "<< /Title " + PdfTextString(title) + " >>");
        }
        Objects.Finish(Catalog, information);
        // Good covers every write made since the file was opened, not only those made here.
        return Output.Good();
    }
};

TPdfImageDocument::TPdfImageDocument(const std::string& fileName) : FState(std::make_unique<TState>(fileName)) {
    // Without a file nothing is written; every later call checks IsOpen and fails.
    if (!IsOpen()) {
        return;
    }
    // The second line's bytes above 127 tell transfer programs the file is binary.
    FState->Output.Put("%PDF-1.3\n%\xBF\xF7\xA2\xFE\n");
    FState->Catalog = FState->Objects.Reserve();
    FState->Tree = FState->Objects.Reserve();
    std::string catalog = "<< /Type /Catalog /Pages ";
    AppendInteger(catalog, FState->Tree);
    FState->Objects.Dictionary(FState->Catalog, catalog + " 0 R >>");
}

TPdfImageDocument::~TPdfImageDocument() = default;

bool TPdfImageDocument::IsOpen() const { return FState->File.File() != nullptr; }

bool TPdfImageDocument::AddPage(double widthPoints, double heightPoints) {
    // The negated comparisons also reject NaN sizes.
    if (!IsOpen() || !(widthPoints > 0.0) || !(heightPoints > 0.0)) {
        return false;
    }
    FState->FinishPage();
    FState->Page = TOpenPage{widthPoints, heightPoints, {}, {}};
    return true;
}

bool TPdfImageDocument::DrawImage(TPdfImage&& image, double left, double top, double width, double height) {
    if (!IsOpen() || !FState->Page || image.Data.empty() || image.Width <= 0 || image.Height <= 0) {
        return false;
    }
    TOpenPage& page = *FState->Page;
    const int number = FState->Objects.Reserve();
    // The image data goes to the file now, so only the page's resources and operators stay in
    // memory.
    FState->Objects.Stream(number, ImageDictionary(image), image.Data.data(), image.Data.size());
    // The counter runs over the whole document, so each image has its own name even across pages.
    const std::string name = "/Im" + std::to_string(++FState->ImageCount);
    page.Resources += ' ' + name + ' ';
    AppendInteger(page.Resources, number);
    page.Resources += " 0 R";
    page.Content += PdfImageOperators(name, page.Height, left, top, width, height);
    return true;
}

int TPdfImageDocument::PageCount() const {
    // The open page counts, though its dictionary is not yet written.
    return static_cast<int>(FState->Kids.size()) + (FState->Page ? 1 : 0);
}

bool TPdfImageDocument::Commit(const std::string& title) {
    // Replace runs only when the document was written in full.
    return IsOpen() && FState->End(title) && FState->File.Replace();
}

std::string TPdfImageDocument::FinishAside() {
    // An empty title writes no information dictionary.
    return IsOpen() && FState->End(std::string()) ? FState->File.Keep() : std::string();
}

}  // namespace paxid
