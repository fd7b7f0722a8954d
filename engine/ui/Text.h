#pragma once
// Text widgets: Text draws a TrueType label (system font names or .ttf files), TextBMFont a bitmap
// font label (.fnt). Both take the size of their text unless the size is not ignored; Text then
// lays its lines out in that area with its alignment.

#include <string>

#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/ui/Widget.h"

namespace engine {

class Text : public Widget {
public:
    static RefPtr<Text> create() { return make<Text>(); }
    static RefPtr<Text> create(const std::string& text, const std::string& font, float size);
    Text();

    void setString(const std::string& text);
    const std::string& getString() const { return _label->getString(); }
    // Characters (UTF-8 code points), not bytes.
    size_t getStringLength() const;
    void setFontName(const std::string& font);
    const std::string& getFontName() const { return _label->getSystemFontName(); }
    void setFontSize(float size);
    float getFontSize() const { return _label->getSystemFontSize(); }
    void setTextColor(const Color4B& c) { _label->setTextColor(c); }
    const Color4B& getTextColor() const { return _label->getTextColor(); }
    // A wrapping area; 0 x 0: one line per "\n", as wide as the text.
    void setTextAreaSize(const Size& size);
    Size getTextAreaSize() const { return _label->getDimensions(); }
    void setTextHorizontalAlignment(TextAlign a);
    void setTextVerticalAlignment(TextVAlign a);
    TextAlign getTextHorizontalAlignment() const { return _label->getHorizontalAlignment(); }
    TextVAlign getTextVerticalAlignment() const { return _label->getVerticalAlignment(); }

    Size getVirtualRendererSize() const override { return _label->getContentSize(); }
    Label* getVirtualRenderer() const { return _label.get(); }
    std::string getDescription() const override { return "Text"; }
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return Text::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;
    void textChanged();

    RefPtr<Label> _label;
};

class TextBMFont : public Widget {
public:
    static RefPtr<TextBMFont> create() { return make<TextBMFont>(); }
    static RefPtr<TextBMFont> create(const std::string& text, const std::string& fntFile);
    TextBMFont();

    void setFntFile(const std::string& fntFile);
    const std::string& getFntFile() const { return _label->getFntFile(); }
    void setString(const std::string& text);
    const std::string& getString() const { return _label->getString(); }
    size_t getStringLength() const;

    Size getVirtualRendererSize() const override { return _label->getContentSize(); }
    LabelBMFont* getVirtualRenderer() const { return _label.get(); }
    std::string getDescription() const override { return "TextBMFont"; }
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return TextBMFont::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;

    RefPtr<LabelBMFont> _label;
};

// Draws a node kept outside the tree (a widget's picture or text) inside `world`, its parent space.
void drawDetached(Node* node, Renderer& renderer, const Affine& world);
// Number of UTF-8 code points.
size_t utf8Length(std::string_view s);

}  // namespace engine
