#pragma once
// A label of a bitmap font (".fnt", engine/labels/BMFont.h). Each character is one quad of the
// font's page image at its glyph's offset; the pen moves by the glyph's advance plus the kerning
// of the pair. Lines break at "\n" and, with a width, where the shared text layout breaks them
// (spaces, CJK characters, over-long words); alignment places the lines in the label.
//
// Content size: the widest line (sum of advances and kernings) by lines x the font's line height.
// A character the font lacks is drawn as its '?' when it has one, else as blank space of half the
// font size. A missing or broken font, or one whose page image is missing, falls back to a
// TrueType label in DejaVu at the font's size (24 when unknown), with one warning: a label never
// fails to show its text.

#include <string>
#include <vector>

#include "engine/labels/BMFont.h"
#include "engine/labels/Label.h"
#include "engine/scene/Node.h"
#include "engine/sprites/BlendFunc.h"

namespace engine {

class LabelBMFont : public Node {
public:
    static constexpr float kFallbackSize = 24;

    static RefPtr<LabelBMFont> create() { return make<LabelBMFont>(); }
    static RefPtr<LabelBMFont> create(const std::string& text, const std::string& fntFile, float width = 0,
                                      TextAlign align = TextAlign::Left);
    LabelBMFont();

    void setString(const std::string& text);
    const std::string& getString() const { return _text; }
    void setFntFile(const std::string& fntFile);
    const std::string& getFntFile() const { return _fntFile; }
    void setAlignment(TextAlign align);
    TextAlign getAlignment() const { return _align; }
    // Wrapping width; 0: lines break only at "\n".
    void setWidth(float width);
    float getWidth() const { return _width; }
    void setBlendFunc(const BlendFunc& f) { _blend = f; }

    // True while the text is drawn in the TrueType fallback.
    bool isFallback() const { return _fallback != nullptr; }
    const BMFont* font() const { return _font.get(); }
    const TextMetrics& getMetrics() const { return _metrics; }

    // One character's quad: node space, and page pixels from the page's top-left corner.
    struct GlyphQuad {
        Rect dest;
        Rect src;
        int page = 0;
        char32_t code = 0;
    };
    const std::vector<GlyphQuad>& glyphQuads() const { return _quads; }

    // Width of a run of text on one line, in the font's pixels.
    static float measureRun(const BMFontConfig& font, std::string_view run);

    void draw(Renderer& renderer, const Affine& world) override;

private:
    void relayout();

    std::string _text, _fntFile;
    TextAlign _align = TextAlign::Left;
    float _width = 0;
    BlendFunc _blend;
    RefPtr<BMFont> _font;
    RefPtr<Label> _fallback;
    TextMetrics _metrics;
    std::vector<GlyphQuad> _quads;
};

}  // namespace engine
