#pragma once
// Bitmap fonts in the public BMFont text format (".fnt"): one tag per line, then key=value pairs,
// values quoted when they hold spaces:
//
//   info face="DejaVu Sans" size=32 ...
//   common lineHeight=38 base=30 scaleW=256 scaleH=256 pages=1 ...
//   page id=0 file="gold_zi.png"
//   chars count=95
//   char id=65 x=2 y=2 width=20 height=24 xoffset=0 yoffset=6 xadvance=21 page=0 chnl=15
//   kernings count=1
//   kerning first=65 second=86 amount=-2
//
// Glyph positions are pixels of the page image from its top-left corner; offsets are from the
// pen position at the top of the line. Unknown tags and keys are ignored; the binary variant of
// the format is refused.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/base/Ref.h"
#include "engine/sprites/Texture.h"

namespace engine {

class Media;

struct BMFontGlyph {
    int x = 0, y = 0, width = 0, height = 0;
    int xoffset = 0, yoffset = 0, xadvance = 0;
    int page = 0;
};

struct BMFontConfig {
    std::string face;
    int size = 0;
    int lineHeight = 0;
    int base = 0;
    int scaleW = 0, scaleH = 0;
    std::vector<std::string> pages;  // by page id
    std::unordered_map<char32_t, BMFontGlyph> glyphs;
    std::map<std::pair<char32_t, char32_t>, int> kernings;

    const BMFontGlyph* glyph(char32_t c) const {
        auto it = glyphs.find(c);
        return it == glyphs.end() ? nullptr : &it->second;
    }
    int kerning(char32_t first, char32_t second) const {
        auto it = kernings.find({first, second});
        return it == kernings.end() ? 0 : it->second;
    }
};

// nullopt with `error` set when the text is not a usable font: no "common" line or a line height
// of 0, no page, a page id above 255 or given twice, a glyph on a page that does not exist or
// outside its page, values out of range, a page file that is not a plain relative name.
std::optional<BMFontConfig> parseBMFont(const std::string& text, std::string* error = nullptr);

// A parsed font with its page textures (a page may be missing: nullptr).
class BMFont : public Ref {
public:
    BMFont(BMFontConfig config, std::vector<RefPtr<Texture2D>> pages, std::string path)
        : _config(std::move(config)), _pages(std::move(pages)), _path(std::move(path)) {}
    const BMFontConfig& config() const { return _config; }
    Texture2D* page(int id) const { return id >= 0 && size_t(id) < _pages.size() ? _pages[size_t(id)].get() : nullptr; }
    bool hasAllPages() const;
    const std::string& path() const { return _path; }

private:
    BMFontConfig _config;
    std::vector<RefPtr<Texture2D>> _pages;
    std::string _path;
};

// Bitmap fonts by file, each parsed once; page images relative to the .fnt file's folder.
class FontCache {
public:
    explicit FontCache(Media& media) : _media(media) {}
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    // nullptr (and one warning) when the file is missing or not a font.
    RefPtr<BMFont> bmFont(const std::string& fntFile);
    void removeBMFont(const std::string& fntFile);
    void removeAll() { _fonts.clear(); }
    size_t count() const { return _fonts.size(); }

private:
    Media& _media;
    std::map<std::string, RefPtr<BMFont>> _fonts;  // by full path
};

}  // namespace engine
