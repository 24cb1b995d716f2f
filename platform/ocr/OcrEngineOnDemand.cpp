// The recognition engine as the rest of the program calls it: the work is
// done in the recognition module, opened when the first engine starts up.
#include "platform/diagnostics/PlatformLog.h"
#include "platform/modules/ProgramModule.h"
#include "platform/ocr/OcrModule.h"

namespace paxid {

namespace {

// The module object is a function-local static, so it is built on the first call and kept for the
// life of the process, and every engine shares it. Each call that gets no table logs the load
// error again, and the callers below then answer false, do nothing or return an empty text.
const TOcrModuleTable* Ocr() {
    static TProgramModule module(kOcrModuleFile);
    const TOcrModuleTable* table = module.Table<TOcrModuleTable>();
    if (!table) {
        PlatformLog("TOcrEngine", "the recognition engine is not available (" + module.LoadError() + ")");
    }
    return table;
}

}  // namespace

TOcrEngine::TOcrEngine() = default;
TOcrEngine::~TOcrEngine() = default;

// DeleteState points to this same operator as built in the module, so it is called with this
// deleter as its object and the state is freed by the module's code.
void TOcrEngine::TStateDelete::operator()(TState* state) const {
    // A state exists only once the module made it, so the module is open.
    const TStateDelete& self = *this;
    (self.*(Ocr()->DeleteState))(state);
}

bool TOcrEngine::IsStarted() const { return FState != nullptr; }

// Each member from here on calls the module's implementation of the same member on this object.
// Without the module it yields false, does nothing or returns an empty string.
bool TOcrEngine::StartUp(std::string_view languages) {
    const TOcrModuleTable* ocr = Ocr();
    return ocr && (this->*(ocr->StartUp))(languages);
}

void TOcrEngine::ShutDown() {
    if (const TOcrModuleTable* ocr = Ocr()) {
        (this->*(ocr->ShutDown))();
    }
}

bool TOcrEngine::AddPage(const TBitmap& page) {
    const TOcrModuleTable* ocr = Ocr();
    return ocr && (this->*(ocr->AddPage))(page);
}

bool TOcrEngine::SegmentPage() {
    const TOcrModuleTable* ocr = Ocr();
    return ocr && (this->*(ocr->SegmentPage))();
}

bool TOcrEngine::ProcessPage() {
    const TOcrModuleTable* ocr = Ocr();
    return ocr && (this->*(ocr->ProcessPage))();
}

bool TOcrEngine::SetSegment(int id, const TOcrRect& rect) {
    const TOcrModuleTable* ocr = Ocr();
    return ocr && (this->*(ocr->SetSegment))(id, rect);
}

std::string TOcrEngine::RecognizeSegment(std::size_t index) {
    const TOcrModuleTable* ocr = Ocr();
    return ocr ? (this->*(ocr->RecognizeSegment))(index) : std::string();
}

// Splits on '+', ',', ';', space and tab, drops empty pieces and joins the rest with '+'. For
// example, " eng,,slv;" gives "eng+slv", and a value made only of separators gives "eng".
std::string NormalizeOcrLanguages(std::string_view languages) {
    std::string result;
    std::string current;
    auto flush = [&] {
        if (!current.empty()) {
            result += (result.empty() ? "" : "+") + current;
            current.clear();
        }
    };
    for (const char c : languages) {
        if (c == '+' || c == ',' || c == ';' || c == ' ' || c == '\t') {
            flush();
        } else {
            current += c;
        }
    }
    flush();
    return result.empty() ? "eng" : result;
}

}  // namespace paxid
