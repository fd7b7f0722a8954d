/*
 * Two widgets that show text through a label held outside the node tree. Because the label is no
 * child, the widget itself passes on what a parent normally would: draw() goes through
 * drawDetached(), onDisplayedColorChanged() pushes colour and opacity, and onSizeChanged() centres
 * the label. Setters change the label first and then update the widget's size from it.
 */
#include "engine/ui/Text.h"

namespace engine {

// Calls the node's draw() directly, so visibility has to be tested here. The node's own transform
// applies first, then the parent's `world`.
void drawDetached(Node* node, Renderer& renderer, const Affine& world) {
    if (node && node->isVisible()) node->draw(renderer, world * node->getNodeToParentTransform());
}

// Relies on nextCodePoint() to move i past one character: "aé" is 3 bytes long but counts as 2.
size_t utf8Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        nextCodePoint(s, i);
        ++n;
    }
    return n;
}

// ---------------------------------------------------------------- Text

Text::Text() : _label(Label::create()) {
    _ignoreSize = true;
    _label->setAnchorPoint({0.5f, 0.5f});
    textChanged();
}

RefPtr<Text> Text::create(const std::string& text, const std::string& font, float size) {
    auto t = make<Text>();
    t->setFontName(font);
    t->setFontSize(size);
    t->setString(text);
    return t;
}

size_t Text::getStringLength() const { return utf8Length(getString()); }

// To be called after every change to the label that can alter its size; colour and opacity are
// pushed again as well.
void Text::textChanged() {
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

void Text::setString(const std::string& text) {
    if (text == _label->getString()) return;
    _label->setString(text);
    textChanged();
}

void Text::setFontName(const std::string& font) {
    _label->setSystemFontName(font);
    textChanged();
}

void Text::setFontSize(float size) {
    _label->setSystemFontSize(size);
    textChanged();
}

void Text::setTextAreaSize(const Size& size) {
    _label->setDimensions(size.width, size.height);
    textChanged();
}

void Text::setTextHorizontalAlignment(TextAlign a) {
    _label->setHorizontalAlignment(a);
    textChanged();
}

void Text::setTextVerticalAlignment(TextVAlign a) {
    _label->setVerticalAlignment(a);
    textChanged();
}

// The label's anchor is its middle, so a 200 x 40 widget puts it at (100, 20). While the size is
// ignored, the area given to setTextAreaSize() is left alone.
void Text::onSizeChanged() {
    // A set size is the text area.
    if (!_ignoreSize && _label->getDimensions() != _contentSize) _label->setDimensions(_contentSize.width, _contentSize.height);
    _label->setPosition(_contentSize.width / 2, _contentSize.height / 2);
}

void Text::onDisplayedColorChanged() {
    _label->updateDisplayedColor(getDisplayedColor());
    _label->updateDisplayedOpacity(getDisplayedOpacity());
}

void Text::draw(Renderer& renderer, const Affine& world) { drawDetached(_label.get(), renderer, world); }

// Writes to the label directly, so size and colour are updated once at the end instead of after
// each property. A model of another type copies nothing.
void Text::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const Text*>(model);
    if (!m) return;
    const Label& l = *m->_label;
    _label->setSystemFontName(l.getSystemFontName());
    _label->setSystemFontSize(l.getSystemFontSize());
    _label->setDimensions(l.getDimensions().width, l.getDimensions().height);
    _label->setAlignment(l.getHorizontalAlignment(), l.getVerticalAlignment());
    _label->setTextColor(l.getTextColor());
    _label->setString(l.getString());
    textChanged();
}

// ---------------------------------------------------------------- TextBMFont

TextBMFont::TextBMFont() : _label(LabelBMFont::create()) {
    _ignoreSize = true;
    _label->setAnchorPoint({0.5f, 0.5f});
}

RefPtr<TextBMFont> TextBMFont::create(const std::string& text, const std::string& fntFile) {
    auto t = make<TextBMFont>();
    t->setFntFile(fntFile);
    t->setString(text);
    return t;
}

size_t TextBMFont::getStringLength() const { return utf8Length(getString()); }

void TextBMFont::setFntFile(const std::string& fntFile) {
    _label->setFntFile(fntFile);
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

// An unchanged string returns early and saves a new layout. Colour is pushed only when the font
// file changes, not here.
void TextBMFont::setString(const std::string& text) {
    if (text == _label->getString()) return;
    _label->setString(text);
    updateContentSizeWithRenderer();
}

// Only moves the label; unlike Text, a set size does not become a text area.
void TextBMFont::onSizeChanged() { _label->setPosition(_contentSize.width / 2, _contentSize.height / 2); }

void TextBMFont::onDisplayedColorChanged() {
    _label->updateDisplayedColor(getDisplayedColor());
    _label->updateDisplayedOpacity(getDisplayedOpacity());
}

void TextBMFont::draw(Renderer& renderer, const Affine& world) { drawDetached(_label.get(), renderer, world); }

// Goes past setString() and its early return, then updates colour and size once for both changes.
void TextBMFont::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const TextBMFont*>(model);
    if (!m) return;
    _label->setFntFile(m->_label->getFntFile());
    _label->setString(m->_label->getString());
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

}  // namespace engine
