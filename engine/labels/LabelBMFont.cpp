/*
 * Lays out text in a bitmap font as a list of glyph quads, or hands it to an inner Label when the
 * font or one of its pages is absent. Changes to the text, font, width or alignment run relayout,
 * which picks one of the two paths and fills either _quads or _fallback. draw follows that choice
 * and only adds colour, blend and the world transform.
 */
#include "engine/labels/LabelBMFont.h"

#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"

namespace engine {

namespace {
// The glyph drawn for `c`: its own, else '?', else none.
const BMFontGlyph* glyphFor(const BMFontConfig& f, char32_t c) {
    if (const BMFontGlyph* g = f.glyph(c)) return g;
    return f.glyph(U'?');
}

// Half the font size, such as 16 for size 32. The parser accepts sizes of 0 and below, and for
// those half the line height stands in.
float missingAdvance(const BMFontConfig& f) { return f.size > 0 ? f.size / 2.0f : f.lineHeight / 2.0f; }
}  // namespace

RefPtr<LabelBMFont> LabelBMFont::create(const std::string& text, const std::string& fntFile, float width,
                                        TextAlign align) {
    auto l = create();
    l->_text = text;
    l->_width = width > 0 ? width : 0;
    l->_align = align;
    // Comes last because it runs relayout, which reads the text, width and alignment set above.
    l->setFntFile(fntFile);
    return l;
}

LabelBMFont::LabelBMFont() { setAnchorPoint({0.5f, 0.5f}); }

void LabelBMFont::setString(const std::string& text) {
    if (text == _text) return;
    _text = text;
    relayout();
}

void LabelBMFont::setFntFile(const std::string& fntFile) {
    // Unlike the other setters, this has no early return for an equal name, so setting the same
    // file again asks the cache anew and can pick up a font that failed before.
    _fntFile = fntFile;
    Media* media = mediaOf(*this);
    _font = media && !fntFile.empty() ? media->fonts().bmFont(fntFile) : nullptr;
    if (media && _font && !_font->hasAllPages())
        media->warnOnce("font-pages:" + fntFile, "bitmap font " + fntFile + " lacks a page image; drawn in DejaVu");
    relayout();
}

void LabelBMFont::setAlignment(TextAlign align) {
    if (align == _align) return;
    _align = align;
    relayout();
}

void LabelBMFont::setWidth(float width) {
    width = width > 0 ? width : 0;
    if (width == _width) return;
    _width = width;
    relayout();
}

// Must add up exactly as the pen moves in relayout, or wrapping and alignment would disagree with
// the drawn glyphs. With advances 21 and 20 and a kerning of -2 the run is 39 wide.
float LabelBMFont::measureRun(const BMFontConfig& font, std::string_view run) {
    float w = 0;
    char32_t prev = 0;
    for (size_t i = 0; i < run.size();) {
        char32_t c = nextCodePoint(run, i);
        // A prev of 0 marks the start of the run, where there is no pair to kern. Pairs use the
        // characters of the text, even where '?' is drawn instead.
        if (prev) w += float(font.kerning(prev, c));
        const BMFontGlyph* g = glyphFor(font, c);
        w += g ? float(g->xadvance) : missingAdvance(font);
        prev = c;
    }
    return w;
}

void LabelBMFont::relayout() {
    _quads.clear();
    TextStyle style;
    style.box = {_width, 0};
    style.align = _align;
    // Decided for the whole label: one absent page sends all the text to the fallback, so the two
    // typefaces are not mixed.
    if (!_font || !_font->hasAllPages()) {
        style.font = "DejaVu Sans";
        style.size = _font && _font->config().size > 0 ? float(_font->config().size) : kFallbackSize;
        // Kept between layouts; its setters skip values that have not changed.
        if (!_fallback) _fallback = Label::create();
        _fallback->setSystemFontName(style.font);
        _fallback->setSystemFontSize(style.size);
        _fallback->setDimensions(_width, 0);
        _fallback->setAlignment(_align, TextVAlign::Top);
        _fallback->setString(_text);
        _metrics = _fallback->getMetrics();
        setContentSize(_fallback->getContentSize());
        return;
    }
    // draw tests _fallback first, so it has to go once a usable font is set.
    _fallback.reset();
    const BMFontConfig& f = _font->config();
    // The style carries no font or size here, as the widths come from measureRun and the line
    // height from the font.
    _metrics = layoutText(_text, style, float(f.lineHeight), [&f](std::string_view run) { return measureRun(f, run); });
    setContentSize(_metrics.size);
    const float H = _metrics.size.height;
    for (size_t li = 0; li < _metrics.lines.size(); ++li) {
        const Vec2 o = lineOrigin(_metrics, li, style);  // top-left, y down
        const std::string& t = _metrics.lines[li].text;
        float pen = o.x;
        char32_t prev = 0;
        for (size_t i = 0; i < t.size();) {
            char32_t c = nextCodePoint(t, i);
            if (prev) pen += float(f.kerning(prev, c));
            prev = c;
            const BMFontGlyph* g = glyphFor(f, c);
            if (!g) {
                pen += missingAdvance(f);
                continue;
            }
            // A glyph without area, such as a space, gets no quad but still moves the pen below.
            if (g->width > 0 && g->height > 0) {
                // Flips from y down to node space with y up. With H 76, a second line at 38,
                // yoffset 6 and height 24, top is 76 - 44 = 32 and the quad's lower edge is at 8.
                const float top = H - (o.y + float(g->yoffset));
                _quads.push_back({{pen + float(g->xoffset), top - float(g->height), float(g->width), float(g->height)},
                                  {float(g->x), float(g->y), float(g->width), float(g->height)},
                                  g->page,
                                  c});
            }
            pen += float(g->xadvance);
        }
    }
}

void LabelBMFont::draw(Renderer& renderer, const Affine& world) {
    if (_fallback) {
        // The inner label is drawn directly with this label's transform, so the colour, opacity
        // and blend are copied to it on each draw.
        _fallback->setColor(getDisplayedColor());
        _fallback->setOpacity(getDisplayedOpacity());
        _fallback->setBlendFunc(_blend);
        _fallback->draw(renderer, world);
        return;
    }
    // A label from the plain create() has neither font nor fallback until a first setter lays it
    // out.
    if (!_font) return;
    const Color4B color(getDisplayedColor(), getDisplayedOpacity());
    const BlendMode blend = toBlendMode(_blend);
    for (const GlyphQuad& g : _quads) {
        Texture2D* page = _font->page(g.page);
        if (!page || !page->getName()) continue;
        Quad q;
        quadCorners(world, g.dest, q.pos);
        // src counts down from the page's top edge, so its maxY is the glyph's bottom and belongs
        // to the lower corners.
        q.uv[0] = {g.src.minX(), g.src.maxY()};
        q.uv[1] = {g.src.maxX(), g.src.maxY()};
        q.uv[2] = {g.src.minX(), g.src.minY()};
        q.uv[3] = {g.src.maxX(), g.src.minY()};
        q.texture = page->getName();
        q.color = color;
        q.blend = blend;
        renderer.drawQuad(q);
    }
}

}  // namespace engine
