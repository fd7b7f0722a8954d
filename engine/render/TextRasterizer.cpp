/*
 * Breaks text into lines that fit a box, places those lines, decodes UTF-8 and picks font files.
 * layoutText() cuts the text at newlines and hands each paragraph to breakParagraph(), which fills
 * lines greedily with the pieces from splitUnits(), measured by the caller's width callback.
 * lineOrigin() then turns the metrics into a position for each line and needs the same style. Cuts
 * fall on offsets that nextCodePoint() produced, so a well-formed character is not split.
 */
#include "engine/render/TextRasterizer.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace engine {

namespace {

constexpr const char* kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kSansBoldFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Scripts written without spaces: a line may break before or after any of their characters.
bool breaksAnywhere(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool isSpace(char32_t c) { return c == ' ' || c == '\t'; }

enum class Unit { Space, Word, Single };

struct Piece {
    size_t begin, end;
    Unit kind;
};

// The pieces cover the string without gaps. A run of spaces or of word characters is one piece,
// but each breaksAnywhere() character stands alone: "ab", a space and two 3-byte CJK characters
// give [0,2), [2,3), [3,6) and [6,9).
std::vector<Piece> splitUnits(std::string_view s) {
    std::vector<Piece> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t b = i;
        char32_t c = nextCodePoint(s, i);
        Unit kind = isSpace(c) ? Unit::Space : breaksAnywhere(c) ? Unit::Single : Unit::Word;
        if (kind != Unit::Single) {
            while (i < s.size()) {
                // Decoding on a copy of the index leaves the character that ends the run for the
                // next piece.
                size_t j = i;
                char32_t d = nextCodePoint(s, j);
                Unit k = isSpace(d) ? Unit::Space : breaksAnywhere(d) ? Unit::Single : Unit::Word;
                if (k != kind) break;
                i = j;
            }
        }
        out.push_back({b, i, kind});
    }
    return out;
}

void breakParagraph(std::string_view para, float maxWidth, const std::function<float(std::string_view)>& width,
                    std::vector<TextLine>& out) {
    if (maxWidth <= 0) {
        out.push_back({std::string(para), width(para)});
        return;
    }
    // The small margin keeps float rounding from wrapping text that exactly fits.
    const float limit = maxWidth + 0.01f;
    // The pending line is [lineStart, lineEnd); content tells whether it holds a non-space piece,
    // emitted whether this paragraph has produced a line yet.
    size_t lineStart = 0, lineEnd = 0;
    bool content = false, emitted = false;
    auto emit = [&](size_t from, size_t to) {
        std::string_view t = para.substr(from, to - from);
        out.push_back({std::string(t), width(t)});
        emitted = true;
    };
    for (const Piece& p : splitUnits(para)) {
        // Spaces never move lineEnd, so those before a wrap or at the paragraph's end are dropped,
        // while leading ones on the first line stay.
        if (p.kind == Unit::Space) {
            if (!content && emitted) lineStart = p.end;  // a wrapped line does not start with spaces
            continue;
        }
        if (width(para.substr(lineStart, p.end - lineStart)) <= limit) {
            lineEnd = p.end;
            content = true;
            continue;
        }
        // The pending line is closed and the piece tried on a new one. At 10 units a character and
        // a box of 50, "aaa bbb" measures 70, so "aaa" is emitted and "bbb" starts at byte 4.
        if (content) {
            emit(lineStart, lineEnd);
            lineStart = p.begin;
            content = false;
            if (width(para.substr(p.begin, p.end - p.begin)) <= limit) {
                lineEnd = p.end;
                content = true;
                continue;
            }
        }
        // The piece alone is wider than the box: cut it between characters, at least one per line.
        size_t pos = lineStart;
        // The test fit > pos lets the first character through even when it is too wide; without it
        // the loop would not advance. At 10 units a character and a box of 25, "abcdef" emits "ab"
        // and "cd", and "ef" stays pending so that later pieces can join it.
        while (true) {
            size_t fit = pos, next = pos;
            while (next < p.end) {
                size_t j = next;
                nextCodePoint(para, j);
                if (fit > pos && width(para.substr(lineStart, j - lineStart)) > limit) break;
                fit = next = j;
            }
            if (fit >= p.end) {
                lineEnd = p.end;
                content = true;
                break;
            }
            emit(lineStart, fit);
            lineStart = pos = fit;
        }
    }
    // An empty or all-space paragraph still yields one line, so blank lines keep their height.
    if (content) emit(lineStart, lineEnd);
    else if (!emitted) emit(0, para.size());
}

}  // namespace

// The caller must ensure i < s.size(), as the first byte is read unchecked.
char32_t nextCodePoint(std::string_view s, size_t& i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n;
    char32_t cp;
    // The lead byte gives n, the number of continuation bytes, and the top bits of cp. E4 B8 AD
    // has n = 2 and builds 0x4, 0x138, then 0x4E2D.
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07;
    else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= n; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
            // Skipping just the lead byte lets decoding resume at the byte that broke the
            // sequence, which may start a valid character.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += n + 1;
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
    // the two-byte minimum 0x80. The whole sequence has been consumed by now.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

TextMetrics layoutText(std::string_view text, const TextStyle& style, float lineHeight,
                       const std::function<float(std::string_view)>& width) {
    TextMetrics m;
    m.lineHeight = lineHeight;
    if (!text.empty()) {
        size_t start = 0;
        while (true) {
            size_t nl = text.find('\n', start);
            // For the last paragraph npos serves as the length, which substr() cuts to the rest.
            // "a\n" thus gives two lines, the second empty.
            std::string_view para = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
            if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
            breakParagraph(para, style.box.width, width, m.lines);
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
    }
    float w = 0;
    for (const TextLine& l : m.lines) w = std::max(w, l.width);
    m.textSize = {w, lineHeight * static_cast<float>(m.lines.size())};
    auto side = [](float box, float text) {
        float v = box > 0 ? std::ceil(box) : std::ceil(text);
        // Non-finite sizes become 0 first, since clamp() would let NaN through.
        return std::isfinite(v) ? std::clamp(v, 0.0f, kMaxTextSide) : 0.0f;
    };
    m.size = {side(style.box.width, m.textSize.width), side(style.box.height, m.textSize.height)};
    return m;
}

Vec2 lineOrigin(const TextMetrics& m, size_t index, const TextStyle& style) {
    float lw = index < m.lines.size() ? m.lines[index].width : 0;
    float x = 0;
    // Flooring keeps lines on whole pixels; a line wider than the label gets a negative x when
    // centred or right-aligned.
    if (style.align == TextAlign::Center) x = std::floor((m.size.width - lw) / 2);
    else if (style.align == TextAlign::Right) x = std::floor(m.size.width - lw);
    float y = 0;
    if (style.valign == TextVAlign::Center) y = std::floor((m.size.height - m.textSize.height) / 2);
    else if (style.valign == TextVAlign::Bottom) y = std::floor(m.size.height - m.textSize.height);
    return {x, y + m.lineHeight * static_cast<float>(index)};
}

std::string fontFileFor(const std::string& name, const std::function<bool(const std::string&)>& exists) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto endsWith = [&](std::string_view suffix) {
        return lower.size() >= suffix.size() && lower.compare(lower.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    // The existence check takes the name as given, because lowercasing could point to a different
    // file.
    if ((endsWith(".ttf") || endsWith(".otf") || endsWith(".ttc")) && exists(name)) return name;
    return lower.find("bold") != std::string::npos ? kSansBoldFile : kSansFile;
}

std::string fontFileFor(const std::string& name) {
    return fontFileFor(name, [](const std::string& p) {
        // With an error_code a failed lookup returns false instead of throwing, and the fallback
        // font is used.
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    });
}

}  // namespace engine
