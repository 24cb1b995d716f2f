// paxid-pdf-page: draws one page of a PDF whole, for the PDF module, in a
// process the module can end. Poppler offers no way to end a rendering early,
// and a page that draws a large picture is rendered in one call; the module
// starts this helper for such a page while its decode may be stopped, and
// kills it on a stop. See PdfPageRendering.h for what goes in and out.
//
// Exit status: 0 with the picture written; 2 wrong arguments; 3 the program
// that started it is gone; 4 the PDF or the page cannot be read or drawn;
// 5 the picture cannot be written.
#include "platform/imaging/PdfPageRendering.h"
#include "platform/posix/FileDescriptor.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page.h>

#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr int kExitArguments = 2;
constexpr int kExitOrphaned = 3;
constexpr int kExitUnreadable = 4;
constexpr int kExitUnwritable = 5;

// Poppler's messages, one a line on standard error, which the module reads
// into its log.
void WriteMessage(const std::string& message, void* /*closure*/) {
    const std::string line = message + "\n";
    paxid::WriteAll(STDERR_FILENO, line.data(), line.size());
}

bool ParseNumber(const char* text, long& number) {
    char* end = nullptr;
    errno = 0;
    number = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

int Run(int argc, char** argv) {
    long index = 0;
    long parent = 0;
    if (argc != 3 || !ParseNumber(argv[1], index) || !ParseNumber(argv[2], parent) || index < 0 || index > INT32_MAX) {
        return kExitArguments;
    }
    // Ended with the program that started it, never left drawing for no one.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != static_cast<pid_t>(parent)) {
        return kExitOrphaned;
    }
    poppler::set_debug_error_function(&WriteMessage, nullptr);

    struct stat input {};
    if (::fstat(STDIN_FILENO, &input) != 0 || input.st_size <= 0) {
        return kExitUnreadable;
    }
    const auto size = static_cast<std::size_t>(input.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (mapped == MAP_FAILED) {
        return kExitUnreadable;
    }
    const auto document = paxid::LoadPdfDocument({static_cast<const std::uint8_t*>(mapped), size});
    if (!document || index >= document->pages()) {
        return kExitUnreadable;
    }
    const std::unique_ptr<poppler::page> page(document->create_page(static_cast<int>(index)));
    if (!page) {
        return kExitUnreadable;
    }
    const poppler::image image = paxid::RenderWholePdfPage(*page);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0 || image.bytes_per_row() <= 0) {
        return kExitUnreadable;
    }
    paxid::TPdfPagePictureHeader header{};
    std::memcpy(header.Magic, paxid::kPdfPagePictureMagic, sizeof(header.Magic));
    header.Width = static_cast<std::uint32_t>(image.width());
    header.Height = static_cast<std::uint32_t>(image.height());
    header.BytesPerRow = static_cast<std::uint32_t>(image.bytes_per_row());
    const std::size_t rows = static_cast<std::size_t>(image.bytes_per_row()) * static_cast<std::size_t>(image.height());
    if (!paxid::WriteAll(STDOUT_FILENO, reinterpret_cast<const char*>(&header), sizeof(header)) ||
        !paxid::WriteAll(STDOUT_FILENO, image.const_data(), rows)) {
        return kExitUnwritable;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = kExitUnreadable;
    try {
        status = Run(argc, argv);
    } catch (const std::exception& error) {
        WriteMessage(std::string("paxid-pdf-page: ") + error.what(), nullptr);
    }
    // The picture is in the memory file: nothing of Poppler needs taking down.
    std::_Exit(status);
}
