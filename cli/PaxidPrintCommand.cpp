/*
 * Gives the command-line printer fixed answers in place of a print dialog: the constructor's page
 * range and copies, limited to the document.
 */
#include "cli/PaxidPrintCommand.h"

#include <algorithm>

namespace paxid {

TCliCupsPrinterAccess::TCliCupsPrinterAccess(const std::string& queue, int paperSize, int fromPage, int toPage,
                                             int copies)
    : TCupsPrinterAccess(queue, false, paperSize), FFromPage(fromPage), FToPage(toPage), FCopies(copies) {
    SetRemembersSettings(false);
}

bool TCliCupsPrinterAccess::ChoosePrintRange(int pageCount, TPrintRange& range) {
    range.FromPage = FFromPage > 0 ? FFromPage : 1;
    range.ToPage = FToPage > 0 ? std::min(FToPage, pageCount) : pageCount;
    // Example: from 0, to 9 and copies 0 on a 5-page document give pages 1 to 5 and one copy; from
    // 7 gives 7 to 5, and false.
    range.Copies = std::max(FCopies, 1);
    return pageCount > 0 && range.FromPage <= range.ToPage;
}

}  // namespace paxid
