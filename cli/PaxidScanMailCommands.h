#pragma once

#include <optional>
#include <ostream>

namespace paxid {

// The scanner and mail commands of the paxid tool:
//
//   paxid scanners
//       one line per SANE device: name, vendor, model (tab-separated).
//   paxid scan OUT.tif [--device NAME] [--source SOURCE] [--resolution DPI]
//              [--mode lineart|gray|color] [--pages N]
//       acquires into one multi-page TIFF and prints the number of pages.
//       Exit 0 with pages (an early end is reported on standard error),
//       2 when the device fails, 3 when it yields no page, 1 usage error.
//   paxid mail --to ADDR [--to ...] [--cc ADDR] [--bcc ADDR] [--from ADDR]
//              [--subject TEXT] [--body TEXT] [--as tiff|cabinet|pdf]
//              [--from-page N] [--to-page M] [--smtp URL] [--no-tls]
//              [--user NAME] [--compose] [--] SOURCE...
//       loads the sources, prepares the attachment and sends it by SMTP (or
//       hands it to the desktop's composer with --compose). Exit 0 when the
//       message was accepted, 2 when sending failed, 3 when a page is
//       missing, 1 usage error.
//
// Returns nullopt when argv[1] names none of them.
std::optional<int> RunScanMailCommand(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace paxid
