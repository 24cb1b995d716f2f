#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace paxid {

class TStopToken;

// A list line longer than this is not a source name: it is skipped.
inline constexpr std::int64_t kDefaultMaxListLineBytes = std::int64_t{64} << 10;

// The entries of a collection list file: every line trimmed of blanks and
// control characters, empty lines skipped, in file order. A list that looks
// incomplete (its last line has no line break yet, or it cannot be read) is
// read again every 100 ms, at most 20 times, in case its writer is still at
// work; then the lines last read are taken. The file is read in pieces, so a
// line is never held longer than maxLineBytes: a longer line is skipped and
// logged, and the file is then taken as it is, without waiting. A stop
// request ends the reading and the waiting at once (no entries).
std::vector<std::string> ReadCollectionList(const std::string& fileName, const TStopToken* stop = nullptr,
                                            std::int64_t maxLineBytes = kDefaultMaxListLineBytes);

// Splits the text of a list into trimmed non-empty entries; a zero byte ends it.
std::vector<std::string> CollectionListEntries(const std::string& text);

// True when text (as read from a file of fileSize bytes) is the whole file
// and ends with a line break.
bool CollectionListLooksComplete(const std::string& text, long long fileSize);

}  // namespace paxid
