/*
 * Two text entry widgets, TextField and EditBox, that keep the plain text themselves and show it,
 * its mask or a placeholder through a label outside the node tree. A tap attaches the widget to
 * its director's keyboard and starts a listener for touches elsewhere. The keyboard then drives
 * insertText(), deleteBackward() and keyDown(), which change the text, call refresh() and report
 * to the callback. Return, Escape, a touch outside, leaving the scene or the keyboard letting go
 * ends the entry. A flag (_attached or _editing) guards both ends, so each entry reports its start
 * and its end once.
 */
#include "engine/ui/TextField.h"

#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/ui/Text.h"

namespace engine {

// Adds whole characters until the limit is reached; a limit of 0 means none. With "ab", "cdé" and
// a limit of 4, the result is "abcd". Returns false when nothing was added, which lets callers
// skip the change event.
bool appendLimited(std::string& text, std::string_view add, size_t maxChars) {
    size_t have = utf8Length(text), i = 0;
    while (i < add.size() && (maxChars == 0 || have < maxChars)) {
        nextCodePoint(add, i);
        ++have;
    }
    if (i == 0) return false;
    text.append(add.substr(0, i));
    return true;
}

// In "aé" (61 C3 A9) the last byte is a continuation byte, so the cut moves back to C3 and leaves
// "a". The i > 0 test stops the walk at the front of a string made only of continuation bytes.
bool eraseLastCharacter(std::string& text) {
    if (text.empty()) return false;
    size_t i = text.size() - 1;
    // Back over continuation bytes to the start of the last character.
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    text.erase(i);
    return true;
}

namespace {
// The keyboard of the box's director.
TextEntry* keyboard(const Node& box) {
    Director* d = box.getDirector();
    return d ? &d->getTextEntry() : nullptr;
}

// Lets go of every director's keyboard: the box may have moved to another scene since it took one.
void leaveKeyboards(TextEntryClient* box) {
    for (Director* d : Director::live()) d->getTextEntry().detach(box);
}

// A listener ahead of every other that sees each new touch, claims none, and calls `outside` for
// those that begin off the widget.
RefPtr<EventListenerTouchOneByOne> watchOutside(Widget* w, std::function<void()> outside) {
    Director* d = w->getDirector();
    if (!d) return nullptr;
    auto l = EventListenerTouchOneByOne::create();
    // Captures the widget as a plain pointer, so the listener has to be removed before the widget
    // dies; both destructors do so. A touch on a widget that is hidden in the tree counts as
    // outside.
    l->onTouchBegan = [w, outside](Touch* t, Event*) {
        if (!w->hitTest(t->getLocation()) || !w->isVisibleInTree()) outside();
        return false;
    };
    d->getEventDispatcher().addEventListenerWithFixedPriority(l, -1);
    return l;
}

// Asks the listener for its dispatcher rather than the widget for its director, which may have
// changed since the listener was added.
void unwatch(RefPtr<EventListenerTouchOneByOne>& l) {
    if (l)
        if (EventDispatcher* d = l->getDispatcher()) d->removeEventListener(l.get());
    l.reset();
}

// One mask string per character, not per byte: "aé" masked with "*" gives "**".
std::string masked(const std::string& text, const std::string& ch) {
    std::string out;
    for (size_t n = utf8Length(text); n > 0; --n) out += ch;
    return out;
}
}  // namespace

// ---------------------------------------------------------------- TextField

TextField::TextField() : _label(Label::create()) {
    _ignoreSize = true;
    _label->setAnchorPoint({0.5f, 0.5f});
    setTouchEnabled(true);
    refresh();
}

// Keyboard and listener both hold plain pointers to this field, so both must let go here.
TextField::~TextField() {
    leaveKeyboards(this);
    unwatch(_outside);
}

RefPtr<TextField> TextField::create(const std::string& placeholder, const std::string& font, float size) {
    auto t = make<TextField>();
    t->setFontName(font);
    t->setFontSize(size);
    t->setPlaceHolder(placeholder);
    return t;
}

size_t TextField::getStringLength() const { return utf8Length(_text); }

// Brings the label in line with the text and the settings, so setters end with it. The placeholder
// is shown unmasked even in password mode. Colour and size follow last, since both depend on what
// the label now holds.
void TextField::refresh() {
    if (_text.empty()) {
        _label->setString(_placeholder);
        _label->setTextColor(_placeholderColor);
    } else {
        _label->setString(_password ? masked(_text, _passwordChar) : _text);
        _label->setTextColor(_textColor);
    }
    onDisplayedColorChanged();
    updateContentSizeWithRenderer();
}

void TextField::setString(const std::string& text) {
    _text.clear();
    appendLimited(_text, text, limit());
    refresh();
}

void TextField::setPlaceHolder(const std::string& text) {
    _placeholder = text;
    refresh();
}

void TextField::setPlaceHolderColor(const Color4B& c) {
    _placeholderColor = c;
    refresh();
}

void TextField::setTextColor(const Color4B& c) {
    _textColor = c;
    refresh();
}

void TextField::setFontName(const std::string& font) {
    _label->setSystemFontName(font);
    refresh();
}

void TextField::setFontSize(float size) {
    _label->setSystemFontSize(size);
    refresh();
}

void TextField::setTextAreaSize(const Size& size) {
    _label->setDimensions(size.width, size.height);
    refresh();
}

void TextField::setTextHorizontalAlignment(TextAlign a) {
    _label->setHorizontalAlignment(a);
    refresh();
}

void TextField::setTextVerticalAlignment(TextVAlign a) {
    _label->setVerticalAlignment(a);
    refresh();
}

void TextField::setMaxLengthEnabled(bool on) {
    _maxLengthEnabled = on;
    setString(_text);
}

void TextField::setMaxLength(int chars) {
    _maxLength = chars;
    setString(_text);
}

void TextField::setPasswordEnabled(bool on) {
    _password = on;
    refresh();
}

void TextField::setPasswordStyleText(const std::string& ch) {
    // An empty mask would make a filled password field look blank, so the old one stays.
    if (ch.empty()) return;
    _passwordChar = ch;
    refresh();
}

void TextField::report(EventType t) {
    if (_callback) {
        // Runs a copy, so the callback may replace or clear itself.
        Callback cb = _callback;
        cb(this, t);
    }
}

// Keeps at most one listener: turning it on twice adds no second one.
void TextField::watchOutsideTouches(bool on) {
    if (!on) return unwatch(_outside);
    if (!_outside) _outside = watchOutside(this, [this] { detachWithIME(); });
}

// Does nothing without a director or when already attached. Flag and listener are set before the
// report, so a callback that calls detachWithIME() finds a complete entry to end.
void TextField::attachWithIME() {
    TextEntry* d = keyboard(*this);
    if (!d || _attached) return;
    RefPtr<TextField> self(this);
    d->attach(this);
    _attached = true;
    watchOutsideTouches(true);
    report(EventType::ATTACH_WITH_IME);
}

void TextField::detachWithIME() {
    if (!_attached) return;
    leaveKeyboards(this);
    // Clears the state even if the keyboard did not call back. If it did, the flag is already
    // false and this call returns without a second report.
    textEntryDetached();
}

// Reached from the keyboard and from detachWithIME(). The flag is cleared before the report, so
// the callback may attach again.
void TextField::textEntryDetached() {
    if (!_attached) return;
    RefPtr<TextField> self(this);
    _attached = false;
    watchOutsideTouches(false);
    report(EventType::DETACH_WITH_IME);
}

// Takes only what comes before the first line break: "ab\ncd" adds "ab" and ends the entry. With
// the field full, nothing is reported, but a break still ends the entry.
void TextField::insertText(const std::string& utf8) {
    if (!_attached) return;
    // A line break ends the entry, as the return key does.
    size_t nl = utf8.find('\n');
    std::string_view add = std::string_view(utf8).substr(0, nl);
    // The callback may drop the last other reference, and the field is still used after it.
    RefPtr<TextField> self(this);
    if (appendLimited(_text, add, limit())) {
        refresh();
        report(EventType::INSERT_TEXT);
    }
    if (nl != std::string::npos) detachWithIME();
}

void TextField::deleteBackward() {
    if (!_attached || !eraseLastCharacter(_text)) return;
    refresh();
    report(EventType::DELETE_BACKWARD);
}

void TextField::keyDown(Key key) {
    if (key == Key::Backspace) deleteBackward();
    else if (key == Key::Return || key == Key::Escape) detachWithIME();
}

void TextField::onTouchEnded(Touch* touch, Event* event) {
    // Read before the base class handles the touch and may clear the highlight.
    const bool inside = isHighlighted() && hitTest(touch->getLocation());
    RefPtr<TextField> self(this);
    Widget::onTouchEnded(touch, event);
    // A handler run by the base class may have taken the field out of the scene, so _running is
    // tested afterwards.
    if (inside && _running) attachWithIME();
}

void TextField::onExit() {
    // Ends the entry before the base class leaves the scene.
    detachWithIME();
    Widget::onExit();
}

void TextField::onSizeChanged() {
    if (!_ignoreSize && _label->getDimensions() != _contentSize) _label->setDimensions(_contentSize.width, _contentSize.height);
    _label->setPosition(_contentSize.width / 2, _contentSize.height / 2);
}

void TextField::onDisplayedColorChanged() {
    _label->updateDisplayedColor(getDisplayedColor());
    _label->updateDisplayedOpacity(getDisplayedOpacity());
}

void TextField::draw(Renderer& renderer, const Affine& world) { drawDetached(_label.get(), renderer, world); }

// Copies settings, text and callback but no keyboard state, so a clone does not take over an entry
// in progress.
void TextField::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const TextField*>(model);
    if (!m) return;
    _label->setSystemFontName(m->_label->getSystemFontName());
    _label->setSystemFontSize(m->_label->getSystemFontSize());
    _label->setDimensions(m->_label->getDimensions().width, m->_label->getDimensions().height);
    _label->setAlignment(m->_label->getHorizontalAlignment(), m->_label->getVerticalAlignment());
    _placeholder = m->_placeholder;
    _passwordChar = m->_passwordChar;
    _textColor = m->_textColor;
    _placeholderColor = m->_placeholderColor;
    _maxLengthEnabled = m->_maxLengthEnabled;
    _maxLength = m->_maxLength;
    _password = m->_password;
    _text = m->_text;
    _callback = m->_callback;
    refresh();
}

// ---------------------------------------------------------------- EditBox

EditBox::EditBox() : _label(Label::create()) {
    // Unlike TextField, the box keeps the size it is given and does not follow its text.
    _ignoreSize = false;
    _label->setAnchorPoint({0, 0.5f});
    _label->setAlignment(TextAlign::Left, TextVAlign::Center);
    setTouchEnabled(true);
    refresh();
}

EditBox::~EditBox() {
    leaveKeyboards(this);
    unwatch(_outside);
}

RefPtr<EditBox> EditBox::create(Size size, const std::string& background, TextureResType type) {
    auto e = make<EditBox>();
    e->setBackground(background, type);
    e->setContentSize(size);
    return e;
}

// An empty name removes the picture. A newly loaded one knows neither the widget's colour nor its
// size, so both are applied again.
void EditBox::setBackground(const std::string& image, TextureResType type) {
    if (!image.empty()) {
        _background.setScale9Enabled(true);
        _background.load(image, type);
    } else {
        _background.clear();
    }
    onDisplayedColorChanged();
    onSizeChanged();
}

// Leaves the widget's size alone, since the box does not grow with its text.
void EditBox::refresh() {
    if (_text.empty()) {
        _label->setString(_placeholder);
        _label->setTextColor(_placeholderColor);
    } else {
        _label->setString(_password ? masked(_text, "\xE2\x97\x8F") : _text);
        _label->setTextColor(_fontColor);
    }
    onDisplayedColorChanged();
}

void EditBox::setText(const std::string& text) {
    _text.clear();
    // Filtering comes before the limit, so dropped characters do not use it up: in NUMERIC mode
    // with a limit of 4, "1a2b3c4d5" becomes "1234".
    appendLimited(_text, filter(text), _maxLength > 0 ? static_cast<size_t>(_maxLength) : 0);
    refresh();
}

void EditBox::setFont(const std::string& font, float size) {
    _label->setSystemFontName(font);
    _label->setSystemFontSize(size);
    refresh();
}

void EditBox::setFontName(const std::string& font) { setFont(font, _label->getSystemFontSize()); }
void EditBox::setFontSize(float size) { setFont(_label->getSystemFontName(), size); }

void EditBox::setFontColor(const Color4B& c) {
    _fontColor = c;
    refresh();
}

void EditBox::setPlaceHolder(const std::string& text) {
    _placeholder = text;
    refresh();
}

void EditBox::setPlaceholderFontColor(const Color4B& c) {
    _placeholderColor = c;
    refresh();
}

// Only PASSWORD changes the display. The text itself stays plain, so another flag shows it again.
void EditBox::setInputFlag(InputFlag f) {
    _flag = f;
    _password = f == InputFlag::PASSWORD;
    refresh();
}

// Judges each character alone, whatever its place: NUMERIC turns "-12" into "12", and PHONE_NUMBER
// turns "+1 23" into "+123". Other modes drop only line breaks. Kept characters are copied as
// their original bytes.
std::string EditBox::filter(std::string_view in) const {
    std::string out;
    for (size_t i = 0; i < in.size();) {
        size_t start = i;
        char32_t c = nextCodePoint(in, i);
        bool keep = true;
        switch (_mode) {
            case InputMode::NUMERIC: keep = c >= '0' && c <= '9'; break;
            case InputMode::DECIMAL: keep = (c >= '0' && c <= '9') || c == '.'; break;
            case InputMode::PHONE_NUMBER: keep = (c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#'; break;
            default: keep = c != '\n' && c != '\r'; break;
        }
        if (keep) out.append(in.substr(start, i - start));
    }
    return out;
}

void EditBox::send(const char* event) {
    if (_handler) {
        Handler h = _handler;
        h(event, this);
    }
}

// Does nothing when already editing, so "began" is sent once per entry. It goes out last, when the
// handler can already close the keyboard again.
void EditBox::openKeyboard() {
    TextEntry* d = keyboard(*this);
    if (!d || _editing) return;
    RefPtr<EditBox> self(this);
    d->attach(this);
    _editing = true;
    if (!_outside) _outside = watchOutside(this, [this] { closeKeyboard(); });
    send("began");
}

// The one place where an entry ends; "return" follows "ended" only when a return key or line break
// caused it.
void EditBox::endEditing(bool withReturn) {
    if (!_editing) return;
    RefPtr<EditBox> self(this);
    // Cleared before the keyboard lets go: if that calls textEntryDetached(), the nested call
    // returns at once and "ended" is sent only once.
    _editing = false;
    unwatch(_outside);
    leaveKeyboards(this);
    send("ended");
    if (withReturn) send("return");
}

void EditBox::closeKeyboard() { endEditing(false); }

void EditBox::textEntryDetached() { endEditing(false); }

void EditBox::insertText(const std::string& utf8) {
    if (!_editing) return;
    RefPtr<EditBox> self(this);
    // Looked up in the raw input, because filter() removes the line breaks. Unlike TextField, "\r"
    // counts as a break too.
    const bool ret = utf8.find('\n') != std::string::npos || utf8.find('\r') != std::string::npos;
    if (appendLimited(_text, filter(utf8), _maxLength > 0 ? static_cast<size_t>(_maxLength) : 0)) {
        refresh();
        send("changed");
    }
    // If the "changed" handler has already closed the keyboard, this does nothing and no "return"
    // is sent.
    if (ret) endEditing(true);
}

// Reports only when a character was really removed.
void EditBox::deleteBackward() {
    if (!_editing || !eraseLastCharacter(_text)) return;
    refresh();
    send("changed");
}

void EditBox::keyDown(Key key) {
    if (key == Key::Backspace) deleteBackward();
    else if (key == Key::Return) endEditing(true);
    else if (key == Key::Escape) endEditing(false);
}

void EditBox::onTouchEnded(Touch* touch, Event* event) {
    const bool inside = isHighlighted() && hitTest(touch->getLocation());
    RefPtr<EditBox> self(this);
    Widget::onTouchEnded(touch, event);
    if (inside && _running) openKeyboard();
}

// Leaving the scene sends "ended" without "return".
void EditBox::onExit() {
    endEditing(false);
    Widget::onExit();
}

void EditBox::onSizeChanged() {
    _background.layout(_contentSize, true);
    // One line from the left edge; what does not fit is cut off by the box in draw().
    _label->setPosition(kPadding, _contentSize.height / 2);
}

void EditBox::onDisplayedColorChanged() {
    _background.setDisplayed(getDisplayedColor(), getDisplayedOpacity());
    _label->updateDisplayedColor(getDisplayedColor());
    _label->updateDisplayedOpacity(getDisplayedOpacity());
}

// The background is drawn before the clip is set. The early return comes ahead of pushClip(), so
// each push keeps its matching popClip().
void EditBox::draw(Renderer& renderer, const Affine& world) {
    _background.draw(renderer, world);
    if (_label->getString().empty()) return;
    // The text stays inside the box.
    renderer.pushClip(world.applyRect({0, 0, _contentSize.width, _contentSize.height}));
    drawDetached(_label.get(), renderer, world);
    renderer.popClip();
}

void EditBox::copySpecialProperties(const Widget* model) {
    auto* m = dynamic_cast<const EditBox*>(model);
    if (!m) return;
    _background.copyFrom(m->_background);
    _label->setSystemFontName(m->_label->getSystemFontName());
    _label->setSystemFontSize(m->_label->getSystemFontSize());
    _placeholder = m->_placeholder;
    _fontColor = m->_fontColor;
    _placeholderColor = m->_placeholderColor;
    _maxLength = m->_maxLength;
    _mode = m->_mode;
    _flag = m->_flag;
    _password = m->_password;
    _returnType = m->_returnType;
    _text = m->_text;
    _handler = m->_handler;
    refresh();
    // The copied background has not been laid out for this box yet, and refresh() does not do
    // that.
    onSizeChanged();
}

}  // namespace engine
