#pragma once
// TrueType text label. The text is measured and rasterised through the media's TextRasterizer
// (SDL_ttf in windows and offscreen runs, null metrics headless); the content size follows every
// change at once, and the picture is made again, lazily, on the next draw after a change.
//
// Font: a system name ("Arial", "Helvetica", "Marker Felt", "Paint Boy", ...) or a ".ttf" file;
// names the rasterizer cannot open use DejaVu (engine::fontFileFor), so a label never fails for
// want of a font. Dimensions give a text box: width 0 means no wrapping, height 0 as tall as the
// text; alignment places the lines inside the box. The glyphs are white, tinted by the text
// colour, then by the node's displayed colour and opacity.

#include <string>

#include "engine/render/TextRasterizer.h"
#include "engine/scene/Node.h"
#include "engine/sprites/BlendFunc.h"
#include "engine/sprites/Texture.h"

namespace engine {

class Label : public Node {
public:
    static RefPtr<Label> create() { return make<Label>(); }
    static RefPtr<Label> createWithSystemFont(const std::string& text, const std::string& font, float size,
                                              Size dimensions = {}, TextAlign h = TextAlign::Left,
                                              TextVAlign v = TextVAlign::Top);
    static RefPtr<Label> createWithTTF(const std::string& text, const std::string& fontFile, float size,
                                       Size dimensions = {}, TextAlign h = TextAlign::Left,
                                       TextVAlign v = TextVAlign::Top);
    Label();

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }

    // The system font name or .ttf file; both names set the same thing.
    void setSystemFontName(const std::string& font);
    const std::string& getSystemFontName() const { return _style.font; }
    void setTTFFontName(const std::string& file) { setSystemFontName(file); }
    void setSystemFontSize(float size);
    float getSystemFontSize() const { return _style.size; }
    void setFontSize(float size) { setSystemFontSize(size); }

    void setDimensions(float width, float height);
    Size getDimensions() const { return _style.box; }
    void setWidth(float width) { setDimensions(width, _style.box.height); }
    void setAlignment(TextAlign h, TextVAlign v);
    void setHorizontalAlignment(TextAlign h) { setAlignment(h, _style.valign); }
    void setVerticalAlignment(TextVAlign v) { setAlignment(_style.align, v); }
    TextAlign getHorizontalAlignment() const { return _style.align; }
    TextVAlign getVerticalAlignment() const { return _style.valign; }

    void setTextColor(const Color4B& c) { _textColor = c; }
    const Color4B& getTextColor() const { return _textColor; }
    void setBlendFunc(const BlendFunc& f) { _blend = f; }

    const TextStyle& getStyle() const { return _style; }
    const TextMetrics& getMetrics() const { return _metrics; }
    int getStringNumLines() const { return static_cast<int>(_metrics.lines.size()); }
    // The picture of the last draw (nullptr before it, or for empty text).
    Texture2D* getTexture() const { return _texture.get(); }
    // Times the text was rasterised (a new picture after each change, not per frame).
    int rasterizeCount() const { return _rasterized; }

    void draw(Renderer& renderer, const Affine& world) override;

private:
    void relayout();

    std::string _text;
    TextStyle _style;
    TextMetrics _metrics;
    Color4B _textColor{255, 255, 255, 255};
    BlendFunc _blend;
    RefPtr<Texture2D> _texture;
    bool _dirty = true;
    int _rasterized = 0;
};

}  // namespace engine
