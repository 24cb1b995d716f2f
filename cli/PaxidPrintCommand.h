#pragma once

#include "app/pPrintAccess.h"

#include <string>

namespace paxid {

// The tool's printer on a CUPS queue named on its command line: the range
// and copies of --from, --to and --copies stand for the print dialog, and
// nothing of it is written into the viewer's settings.
class TCliCupsPrinterAccess final : public TCupsPrinterAccess {
public:
    // fromPage, toPage 0: the whole document.
    TCliCupsPrinterAccess(const std::string& queue, int paperSize, int fromPage, int toPage, int copies);

    bool ChoosePrintRange(int pageCount, TPrintRange& range) override;

private:
    int FFromPage;
    int FToPage;
    int FCopies;
};

}  // namespace paxid
