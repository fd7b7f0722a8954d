/*
 * Turns checksum lists into a map from path to checksum and back, with the split, trim and compare
 * helpers that go with it. md52table edits the map it is handed, so calling it for one list after
 * another layers them, and md5ListText writes a form it can read. Nothing here keeps state between
 * calls.
 */
#include "update/Md5List.h"

namespace kv {
namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::vector<std::string>> split(std::string_view input, std::string_view delimiter) {
    if (delimiter.empty()) return std::nullopt;
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t pos = input.find(delimiter); pos != std::string_view::npos; pos = input.find(delimiter, start)) {
        out.emplace_back(input.substr(start, pos - start));
        start = pos + delimiter.size();
    }
    // The tail after the last delimiter is a piece too: "a,,b" split at "," gives "a", "" and "b",
    // and empty input gives one empty piece.
    out.emplace_back(input.substr(start));
    return out;
}

std::string ltrim(std::string_view input) {
    size_t b = 0;
    while (b < input.size() && isTrimmed(input[b])) ++b;
    return std::string(input.substr(b));
}

std::string trim(std::string_view input) {
    size_t b = 0, e = input.size();
    while (b < e && isTrimmed(input[b])) ++b;
    while (e > b && isTrimmed(input[e - 1])) --e;
    return std::string(input.substr(b, e - b));
}

Md5Map& md52table(Md5Map& table, std::string_view text) {
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view record = text.substr(start, end - start);
        start = end + 1;
        // The two bytes of a CR LF enclose an empty record, which must not count as a path.
        if (record.empty()) continue;
        size_t at = record.find('@');
        std::string path(record.substr(0, at));
        if (at == std::string_view::npos) {
            table.erase(path);
            continue;
        }
        std::string_view rest = record.substr(at + 1);
        // The sum stops at the next "@": "a.png@1f@9" stores 1f for a.png.
        table[std::move(path)] = std::string(rest.substr(0, rest.find('@')));
    }
    return table;
}

std::string md5ListText(const Md5Map& table) {
    std::string out;
    for (const auto& [path, sum] : table) {
        out += '\r';
        out += path;
        out += '@';
        out += sum;
    }
    return out;
}

bool sameChecksum(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace kv
