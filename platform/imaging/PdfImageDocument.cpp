#include "platform/imaging/PdfImageDocument.h"

#include "platform/random/RandomSource.h"

#include <charconv>
#include <cstdint>

namespace paxid {

namespace {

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

void AppendHexByte(std::string& text, unsigned value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    text += kDigits[(value >> 4) & 0xF];
    text += kDigits[value & 0xF];
}

// The next code point of UTF-8 text at position (advanced); U+FFFD for a
// byte that does not start a well-formed sequence.
char32_t NextCodePoint(const std::string& text, std::size_t& position) {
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
        FOffset += static_cast<long long>(size);
    }
    void Put(const std::string& text) { Put(text.data(), text.size()); }
    long long Offset() const { return FOffset; }
    bool Good() const { return FGood && std::fflush(FFile) == 0 && std::ferror(FFile) == 0; }

private:
    std::FILE* FFile;
    long long FOffset = 0;
    bool FGood = true;
};

// Objects are numbered as they are written: the catalogue 1, the page tree
// 2, then each page with its contents and images, the information last.
class TObjectWriter {
public:
    explicit TObjectWriter(TCountingOutput& output) : FOutput(output) {}

    // Starts object number (which must be the next one).
    void Begin(int number) {
        FOffsets.resize(static_cast<std::size_t>(number) + 1, 0);
        FOffsets[static_cast<std::size_t>(number)] = FOutput.Offset();
        std::string text;
        AppendInteger(text, number);
        text += " 0 obj\n";
        FOutput.Put(text);
    }
    void Dictionary(int number, const std::string& body) {
        Begin(number);
        FOutput.Put(body + "\nendobj\n");
    }
    void Stream(int number, std::string dictionary, const void* data, std::size_t size) {
        Begin(number);
        dictionary += " /Length ";
        AppendInteger(dictionary, static_cast<long long>(size));
        dictionary += " >>\nstream\n";
        FOutput.Put(dictionary);
        FOutput.Put(data, size);
        FOutput.Put("\nendstream\nendobj\n");
    }
    // The cross-reference table and the trailer, ending the file.
    void Finish(int root, int information) {
        const long long start = FOutput.Offset();
        std::string text = "xref\n0 ";
        AppendInteger(text, static_cast<long long>(FOffsets.size()));
        text += "\n0000000000 65535 f \n";
        for (std::size_t number = 1; number < FOffsets.size(); ++number) {
            char entry[32];
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", FOffsets[number]);
            text += entry;
        }
        text += "trailer << /Size ";
        AppendInteger(text, static_cast<long long>(FOffsets.size()));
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
            AppendHexByte(identifier, TRandomSource::Below(256));
        }
        text += " /ID [<" + identifier + "><" + identifier + ">] >>\nstartxref\n";
        AppendInteger(text, start);
        text += "\n%%EOF\n";
        FOutput.Put(text);
    }

private:
    TCountingOutput& FOutput;
    std::vector<long long> FOffsets;
};

std::string ImageDictionary(const TPdfImage& image) {
    std::string text = "<< /Type /XObject /Subtype /Image /Width ";
    AppendInteger(text, image.Width);
    text += " /Height ";
    AppendInteger(text, image.Height);
    if (image.Kind == TPdfImage::TKind::GroupFour) {
        text += " /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode /DecodeParms << /K ";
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
        text += image.MinIsBlack ? "true" : "false";
        text += " >>";
    } else {
        text += image.Components == 3 ? " /ColorSpace /DeviceRGB" : " /ColorSpace /DeviceGray";
        text += " /BitsPerComponent 8 /Filter /DCTDecode";
        if (image.NoColorTransform && image.Components == 3) {
            text += " /DecodeParms << /ColorTransform 0 >>";
        }
    }
    return text;
}

}  // namespace

std::string PdfImageOperators(const std::string& name, double pageHeight, double left, double top, double width,
                              double height) {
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
    for (const char c : title) {
        plain = plain && c >= 0x20 && c < 0x7F;
    }
    if (plain) {
        std::string text = "(";
        for (const char c : title) {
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

bool TPdfImageDocument::AddPage(double widthPoints, double heightPoints) {
    if (!(widthPoints > 0.0) || !(heightPoints > 0.0)) {
        return false;
    }
    FPages.push_back(TPdfImagePage{widthPoints, heightPoints, {}});
    return true;
}

bool TPdfImageDocument::DrawImage(TPdfImage&& image, double left, double top, double width, double height) {
    if (FPages.empty() || image.Data.empty() || image.Width <= 0 || image.Height <= 0) {
        return false;
    }
    FPages.back().Images.push_back(TPdfPlacedImage{std::move(image), left, top, width, height});
    return true;
}

bool TPdfImageDocument::Write(std::FILE* file, const std::string& title) const {
    TCountingOutput output(file);
    // The second line's bytes above 127 tell transfer programs the file is binary.
    output.Put("%PDF-1.3\n%\xBF\xF7\xA2\xFE\n");
    TObjectWriter objects(output);
    objects.Dictionary(1, "<< /Type /Catalog /Pages 2 0 R >>");

    // Each page takes its own number, its contents' and its images'.
    std::vector<int> pageNumbers;
    int next = 3;
    for (const TPdfImagePage& page : FPages) {
        pageNumbers.push_back(next);
        next += 2 + static_cast<int>(page.Images.size());
    }
    std::string tree = "<< /Type /Pages /Kids [";
    for (const int number : pageNumbers) {
        tree += ' ';
        AppendInteger(tree, number);
        tree += " 0 R";
    }
    tree += " ] /Count ";
    AppendInteger(tree, static_cast<long long>(FPages.size()));
    objects.Dictionary(2, tree + " >>");

    int imageCount = 0;
    for (std::size_t index = 0; index < FPages.size(); ++index) {
        const TPdfImagePage& page = FPages[index];
        const int number = pageNumbers[index];
        std::string resources;
        std::string content;
        for (std::size_t image = 0; image < page.Images.size(); ++image) {
            const TPdfPlacedImage& placed = page.Images[image];
            const std::string name = "/Im" + std::to_string(++imageCount);
            resources += ' ' + name + ' ';
            AppendInteger(resources, number + 2 + static_cast<long long>(image));
            resources += " 0 R";
            content += PdfImageOperators(name, page.Height, placed.Left, placed.Top, placed.Width, placed.Height);
        }
        std::string dictionary = "<< /Type /Page /MediaBox [ 0 0 ";
        AppendNumber(dictionary, page.Width);
        dictionary += ' ';
        AppendNumber(dictionary, page.Height);
        dictionary += " ] /Parent 2 0 R /Resources << /XObject <<" + resources + " >> >> /Contents ";
        AppendInteger(dictionary, number + 1);
        dictionary += " 0 R >>";
        objects.Dictionary(number, dictionary);
        objects.Stream(number + 1, "<<", content.data(), content.size());
        for (std::size_t image = 0; image < page.Images.size(); ++image) {
            const TPdfImage& data = page.Images[image].Image;
            objects.Stream(number + 2 + static_cast<int>(image), ImageDictionary(data), data.Data.data(),
                           data.Data.size());
        }
    }
    int information = 0;
    if (!title.empty()) {
        information = next;
        objects.Dictionary(information, "<< /Title " + PdfTextString(title) + " >>");
    }
    objects.Finish(1, information);
    return output.Good();
}

}  // namespace paxid
