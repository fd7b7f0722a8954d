#pragma once
// Measuring and rasterising TrueType text for labels. The layout (line breaking, alignment) is
// shared; a backend supplies glyph advances and pixels. The SDL_ttf backend draws real glyphs;
// the null backend gives deterministic approximate metrics so that headless runs without SDL
// still have label sizes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Geometry.h"

namespace engine {

enum class TextAlign : uint8_t { Left, Center, Right };
enum class TextVAlign : uint8_t { Top, Center, Bottom };

struct TextStyle {
    std::string font = "Arial";  // a system font name or a .ttf file
    float size = 24;             // font size in design units
    Size box;                    // width 0: no wrapping; height 0: as tall as the text
    TextAlign align = TextAlign::Left;
    TextVAlign valign = TextVAlign::Top;
};

// No text picture is wider or taller than this: a label's box beyond it (a damaged file's) is cut
// to it, so a size can never overflow the picture's arithmetic or allocation.
inline constexpr float kMaxTextSide = 8192;

struct TextLine {
    std::string text;
    float width = 0;
};

struct TextMetrics {
    std::vector<TextLine> lines;
    float lineHeight = 0;
    Size textSize;  // widest line by the height of all lines
    Size size;      // the label's size: the box where it is given, else the text size (whole pixels)
};

struct TextBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top first; white glyphs, coverage in alpha (tinted by the label)
};

class TextRasterizer {
public:
    virtual ~TextRasterizer() = default;
    virtual TextMetrics measure(const std::string& utf8, const TextStyle& style) = 0;
    // A bitmap of measure().size with the lines placed by the style's alignment.
    virtual TextBitmap rasterize(const std::string& utf8, const TextStyle& style) = 0;
};

// Greedy line breaking: explicit '\n', breaks at spaces and around CJK characters, a word wider
// than the box broken between characters. `width` measures a run of text on one line.
TextMetrics layoutText(std::string_view utf8, const TextStyle& style, float lineHeight,
                       const std::function<float(std::string_view)>& width);

// Top-left corner (pixels, y down) of line `index` inside a bitmap of metrics.size.
Vec2 lineOrigin(const TextMetrics& metrics, size_t index, const TextStyle& style);

// The font file for a font name: a .ttf/.otf path that exists is used as given; system names
// ("Arial", "Helvetica", "Marker Felt", "Paint Boy", ...) and anything unknown map to DejaVu
// Sans, names containing "Bold" to DejaVu Sans Bold.
std::string fontFileFor(const std::string& name, const std::function<bool(const std::string&)>& exists);
std::string fontFileFor(const std::string& name);  // checks the file system

// Decodes one UTF-8 code point at `i` and advances it; malformed bytes give U+FFFD.
char32_t nextCodePoint(std::string_view s, size_t& i);

}  // namespace engine
