/*
 * Decides whether a listed path may be stored under a folder, and encodes it for an address.
 * isSafeListPath judges the text alone; resolvesInside starts with it and then asks the file
 * system where the path really leads. A file system error while resolving either path means
 * refusal.
 */
#include "update/SafePath.h"

#include <filesystem>
#include <system_error>

namespace kv {

bool isSafeListPath(std::string_view path) {
    if (path.empty() || path.size() > 1024 || path.front() == '/') return false;
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (piece.empty() || piece == "." || piece == "..") return false;
        for (unsigned char c : piece)
            if (c < 0x20 || c == 0x7f || c == '\\') return false;
        if (slash == std::string_view::npos) return true;
        start = slash + 1;
    }
}

bool resolvesInside(const std::string& root, std::string_view path) {
    if (!isSafeListPath(path)) return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    // The root is resolved too, or a link above it would make every target look as if it lay
    // outside.
    fs::path base = fs::weakly_canonical(fs::path(root), ec);
    if (ec) return false;
    fs::path joined = base / fs::path(std::string(path));
    // A dangling link is not followed by the canonical form; refuse it outright.
    for (fs::path step = base; const auto& piece : fs::path(std::string(path))) {
        step /= piece;
        auto st = fs::symlink_status(step, ec);
        // Nothing exists below the first missing piece, so no link can follow it.
        if (ec || st.type() == fs::file_type::not_found) break;
        if (st.type() == fs::file_type::symlink && !fs::exists(step, ec)) return false;
    }
    fs::path target = fs::weakly_canonical(joined, ec);
    if (ec) return false;
    // Compare piece by piece: "/cache2/x" is not inside "/cache".
    auto b = base.begin(), t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        // For "/w/c/" the last piece is empty, while the target already stands at the first piece
        // below the folder.
        if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
        if (t == target.end() || *b != *t) return false;
    }
    // A target equal to the root, as through a link back to it, is refused.
    return t != target.end();
}

// "a b?.png" becomes "a%20b%3F.png"; "%" is encoded as well, so a name that looks encoded keeps
// its meaning.
std::string urlPath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace kv
