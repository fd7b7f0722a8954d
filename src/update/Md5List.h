#pragma once
// Checksum lists ("res/md5.txt", "md51.txt", the cache's "md5.txt") and the string helpers the
// update code shares.
//
// A list is records separated by CR; a line feed also ends a record, so lists written with
// CR LF or LF line ends read the same. A record is path "@" checksum (further "@" pieces are
// ignored); a record without "@" removes its path from the map.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

using Md5Map = std::map<std::string, std::string>;

// Pieces between plain occurrences of `delimiter`, empty pieces included; at least one piece.
// An empty delimiter gives nothing.
std::optional<std::vector<std::string>> split(std::string_view input, std::string_view delimiter);
// Without leading and trailing (only leading) spaces, tabs, line feeds and CRs.
std::string trim(std::string_view input);
std::string ltrim(std::string_view input);

// Parses `text` into `table` record by record and returns it; later records override earlier ones.
Md5Map& md52table(Md5Map& table, std::string_view text);
// The form the updater writes: a CR in front of every record.
std::string md5ListText(const Md5Map& table);

// Hexadecimal digests compared without regard to letter case.
bool sameChecksum(std::string_view a, std::string_view b);

}  // namespace kv
