/*
 * Turns the text form of a bitmap font into a checked BMFontConfig and keeps loaded fonts by
 * resolved path. parseBMFont reads one line at a time: pairsOf splits the keys, intOf converts and
 * bounds the numbers, and checks that span several lines wait until the whole text is read, so
 * tags may come in any order. FontCache::bmFont locates the file, parses it, loads its page images
 * and stores the font. A failed load leaves the cache untouched.
 */
#include "engine/labels/BMFont.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"

namespace engine {

namespace {

// Bounds each coordinate to 65536, so that sums such as x + width in the page check stay far below
// the int limit.
constexpr int kMaxCoord = 1 << 16;

// Splits `key=value key="quoted value"` pairs after the tag.
std::map<std::string, std::string> pairsOf(std::string_view line, size_t from) {
    // For `id=0 file="a b.png" bold` this gives id "0", file "a b.png" and bold "". When a key
    // repeats, the last value wins.
    std::map<std::string, std::string> out;
    size_t i = from;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t k = i;
        while (i < line.size() && line[i] != '=' && line[i] != ' ' && line[i] != '\t') ++i;
        std::string key(line.substr(k, i - k));
        // A word without '=' is kept with an empty value, which intOf rejects if a number is
        // wanted there.
        if (i >= line.size() || line[i] != '=') {
            if (!key.empty()) out[key] = "";
            continue;
        }
        ++i;
        std::string value;
        if (i < line.size() && line[i] == '"') {
            size_t end = line.find('"', i + 1);
            // An unclosed quote takes the rest of the line; i then lands past the end and the loop
            // stops.
            if (end == std::string_view::npos) end = line.size();
            value = std::string(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t v = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            value = std::string(line.substr(v, i - v));
        }
        if (!key.empty()) out[key] = value;
    }
    return out;
}

// Returns false for a malformed or out-of-range value and leaves `out` alone. Since an absent key
// also returns true, a caller that requires a key starts `out` at a value outside the range, such
// as -1, and tests for it afterwards.
bool intOf(const std::map<std::string, std::string>& kv, const char* key, int& out, long lo, long hi) {
    auto it = kv.find(key);
    if (it == kv.end()) return true;  // absent keys keep their defaults
    long v = 0;
    const char* b = it->second.data();
    const char* e = b + it->second.size();
    auto [p, ec] = std::from_chars(b, e, v);
    // The p != e test refuses trailing characters, so "12px" fails instead of reading as 12; an
    // empty value fails through ec.
    if (ec != std::errc() || p != e || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

std::optional<BMFontConfig> fail(std::string* error, std::string what) {
    if (error) *error = std::move(what);
    return std::nullopt;
}

}  // namespace

std::optional<BMFontConfig> parseBMFont(const std::string& text, std::string* error) {
    if (text.rfind("BMF", 0) == 0) return fail(error, "binary BMFont files are not supported");
    BMFontConfig c;
    bool common = false;
    std::vector<bool> pageSet;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // getline removes only the "\n", so files with "\r\n" endings would otherwise carry a "\r"
        // into the last value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t t = line.find_first_not_of(" \t");
        if (t == std::string::npos) continue;
        size_t te = line.find_first_of(" \t", t);
        std::string tag = line.substr(t, te == std::string::npos ? std::string::npos : te - t);
        auto kv = pairsOf(line, te == std::string::npos ? line.size() : te);
        const std::string at = " (line " + std::to_string(lineNo) + ")";
        if (tag == "info") {
            if (kv.count("face")) c.face = kv["face"];
            if (!intOf(kv, "size", c.size, -kMaxCoord, kMaxCoord)) return fail(error, "bad info size" + at);
        } else if (tag == "common") {
            common = true;
            if (!intOf(kv, "lineHeight", c.lineHeight, 1, kMaxCoord) || !intOf(kv, "base", c.base, -kMaxCoord, kMaxCoord) ||
                !intOf(kv, "scaleW", c.scaleW, 0, kMaxCoord) || !intOf(kv, "scaleH", c.scaleH, 0, kMaxCoord))
                return fail(error, "bad common line" + at);
        } else if (tag == "page") {
            int id = -1;
            if (!intOf(kv, "id", id, 0, 255) || id < 0) return fail(error, "bad page id" + at);
            auto f = kv.find("file");
            if (f == kv.end() || f->second.empty()) return fail(error, "page without a file" + at);
            // Fonts may arrive from the update host: a page stays in the font's folder.
            if (!isPlainRelativeName(f->second)) return fail(error, "page file must be a relative name" + at);
            // Pages may be listed in any order, so the list grows to the highest id and pageSet
            // records which slots were really given. Ids 0 and 2 leave slot 1 unset, which the
            // check after the loop reports. The id limit of 255 keeps the list to 256 entries.
            if (size_t(id) >= c.pages.size()) {
                c.pages.resize(size_t(id) + 1);
                pageSet.resize(size_t(id) + 1);
            }
            if (pageSet[size_t(id)]) return fail(error, "page " + std::to_string(id) + " given twice" + at);
            pageSet[size_t(id)] = true;
            c.pages[size_t(id)] = f->second;
        } else if (tag == "char") {
            int id = -1;
            BMFontGlyph g;
            if (!intOf(kv, "id", id, 0, 0x10FFFF) || id < 0 || !intOf(kv, "x", g.x, 0, kMaxCoord) ||
                !intOf(kv, "y", g.y, 0, kMaxCoord) || !intOf(kv, "width", g.width, 0, kMaxCoord) ||
                !intOf(kv, "height", g.height, 0, kMaxCoord) || !intOf(kv, "xoffset", g.xoffset, -kMaxCoord, kMaxCoord) ||
                !intOf(kv, "yoffset", g.yoffset, -kMaxCoord, kMaxCoord) ||
                !intOf(kv, "xadvance", g.xadvance, -kMaxCoord, kMaxCoord) || !intOf(kv, "page", g.page, 0, 255))
                return fail(error, "bad char" + at);
            // A later line for the same character replaces the earlier one.
            c.glyphs[char32_t(id)] = g;
        } else if (tag == "kerning") {
            int a = -1, b = -1, amount = 0;
            if (!intOf(kv, "first", a, 0, 0x10FFFF) || !intOf(kv, "second", b, 0, 0x10FFFF) ||
                !intOf(kv, "amount", amount, -kMaxCoord, kMaxCoord) || a < 0 || b < 0)
                return fail(error, "bad kerning" + at);
            c.kernings[{char32_t(a), char32_t(b)}] = amount;
        }
    }
    // The range check refuses a written lineHeight below 1; this catches a common line that omits
    // the key and leaves it at 0.
    if (!common || c.lineHeight <= 0) return fail(error, "no common line with a line height");
    if (c.pages.empty()) return fail(error, "no page");
    for (size_t i = 0; i < c.pages.size(); ++i)
        if (!pageSet[i]) return fail(error, "page " + std::to_string(i) + " missing");
    for (const auto& [id, g] : c.glyphs) {
        if (size_t(g.page) >= c.pages.size()) return fail(error, "char " + std::to_string(id) + " on a missing page");
        // A scale of 0 or an omitted one turns off the check on that axis. With scaleW 256, a
        // glyph at x 250 may be 6 wide but not 7.
        if ((c.scaleW > 0 && g.x + g.width > c.scaleW) || (c.scaleH > 0 && g.y + g.height > c.scaleH))
            return fail(error, "char " + std::to_string(id) + " outside its page");
    }
    return c;
}

bool BMFont::hasAllPages() const {
    for (const auto& p : _pages)
        if (!p) return false;
    return !_pages.empty();
}

RefPtr<BMFont> FontCache::bmFont(const std::string& fntFile) {
    std::string path = _media.locate(fntFile);
    if (path.empty()) {
        _media.warnOnce("font:" + fntFile, "bitmap font not found: " + fntFile);
        return nullptr;
    }
    // Keyed by the located path, so different names that resolve to one file share one font.
    if (auto it = _fonts.find(path); it != _fonts.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text, which the parser refuses for want of a
    // common line, so no separate check is needed.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto config = parseBMFont(text, &error);
    if (!config) {
        _media.warnOnce("font:" + fntFile, "bitmap font " + fntFile + " not loaded: " + error);
        return nullptr;
    }
    // Keeps the trailing slash: "fonts/a.fnt" gives "fonts/". Without a slash, npos + 1 wraps to 0
    // and the folder is empty.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    std::vector<RefPtr<Texture2D>> pages;
    // Must run before config is moved into the font below. The order follows the page ids, so
    // BMFont::page can index directly.
    for (const auto& p : config->pages) pages.push_back(_media.textures().addImage(folder + p));
    auto font = make<BMFont>(std::move(*config), std::move(pages), path);
    _fonts[path] = font;
    return font;
}

void FontCache::removeBMFont(const std::string& fntFile) {
    std::string path = _media.locate(fntFile);
    // Drops just the cache's reference; labels holding the font keep it alive, and the next bmFont
    // call parses the file again.
    _fonts.erase(path.empty() ? fntFile : path);
}

}  // namespace engine
