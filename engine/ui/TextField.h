#pragma once
// Text entry widgets.
//
// TextField is the layout's text field: a label that shows the typed text (or its placeholder in
// the placeholder colour, or one password character per character typed). A release inside it
// gives it the keyboard focus (ATTACH_WITH_IME); typed text is appended up to the maximum length
// in characters (INSERT_TEXT when something was added), Backspace takes the last character away
// (DELETE_BACKWARD), and Return, a touch outside it or leaving the scene take the focus away
// (DETACH_WITH_IME).
//
// Both take the keyboard through the director's TextEntry (engine/events/TextEntry.h).
//
// EditBox is the platform text-entry box that screens lay over a hidden text field: a nine-slice
// background of a fixed size with its text inside, a font, a placeholder, a maximum length, an
// input mode and flag (password) and a return key type. A release inside opens it ("began"); each
// change of its text by the keyboard reports "changed"; the return key ends editing ("ended", then
// "return"); a touch outside, Escape or leaving the scene ends it without "return". Text set from
// code reports nothing.

#include <functional>
#include <string>

#include "engine/labels/Label.h"
#include "engine/ui/ImageRenderer.h"
#include "engine/events/TextEntry.h"
#include "engine/ui/Widget.h"

namespace engine {

// Appends as many whole characters of `add` to `text` as keep it within `maxChars` (0: no limit);
// returns whether anything was added.
bool appendLimited(std::string& text, std::string_view add, size_t maxChars);
// Removes the last whole character; false when the text was empty.
bool eraseLastCharacter(std::string& text);

class TextField : public Widget, public TextEntryClient {
public:
    enum class EventType { ATTACH_WITH_IME, DETACH_WITH_IME, INSERT_TEXT, DELETE_BACKWARD };
    using Callback = std::function<void(Widget* sender, EventType type)>;

    static RefPtr<TextField> create() { return make<TextField>(); }
    static RefPtr<TextField> create(const std::string& placeholder, const std::string& font, float size);
    TextField();
    ~TextField() override;

    void setString(const std::string& text);  // cut to the maximum length; no event
    const std::string& getString() const { return _text; }
    size_t getStringLength() const;
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return _placeholder; }
    void setPlaceHolderColor(const Color4B& c);
    void setTextColor(const Color4B& c);
    void setFontName(const std::string& font);
    const std::string& getFontName() const { return _label->getSystemFontName(); }
    void setFontSize(float size);
    float getFontSize() const { return _label->getSystemFontSize(); }
    void setTextAreaSize(const Size& size);
    void setTextHorizontalAlignment(TextAlign a);
    void setTextVerticalAlignment(TextVAlign a);

    void setMaxLengthEnabled(bool on);
    bool isMaxLengthEnabled() const { return _maxLengthEnabled; }
    void setMaxLength(int chars);
    int getMaxLength() const { return _maxLength; }
    void setPasswordEnabled(bool on);
    bool isPasswordEnabled() const { return _password; }
    void setPasswordStyleText(const std::string& ch);

    void attachWithIME();
    void detachWithIME();
    bool isAttachedWithIME() const { return _attached; }
    void addEventListener(Callback cb) { _callback = std::move(cb); }
    // What the label shows now.
    const std::string& getShownText() const { return _label->getString(); }

    void insertText(const std::string& utf8) override;
    void keyDown(Key key) override;
    void textEntryDetached() override;
    void deleteBackward();

    Size getVirtualRendererSize() const override { return _label->getContentSize(); }
    Label* getVirtualRenderer() const { return _label.get(); }
    std::string getDescription() const override { return "TextField"; }
    void draw(Renderer& renderer, const Affine& world) override;
    void onExit() override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return TextField::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;
    void onTouchEnded(Touch* touch, Event* event) override;

private:
    size_t limit() const { return _maxLengthEnabled && _maxLength > 0 ? static_cast<size_t>(_maxLength) : 0; }
    void refresh();
    void report(EventType t);
    void watchOutsideTouches(bool on);

    RefPtr<Label> _label;
    std::string _text, _placeholder;
    std::string _passwordChar = "*";
    Color4B _textColor{255, 255, 255, 255}, _placeholderColor{127, 127, 127, 255};
    bool _maxLengthEnabled = false;
    int _maxLength = 0;
    bool _password = false;
    bool _attached = false;
    Callback _callback;
    RefPtr<EventListenerTouchOneByOne> _outside;
};

class EditBox : public Widget, public TextEntryClient {
public:
    enum class InputMode { ANY, EMAIL_ADDRESS, NUMERIC, PHONE_NUMBER, URL, DECIMAL, SINGLE_LINE };
    enum class InputFlag { PASSWORD, SENSITIVE, INITIAL_CAPS_WORD, INITIAL_CAPS_SENTENCE, INITIAL_CAPS_ALL_CHARACTERS };
    enum class KeyboardReturnType { DEFAULT, DONE, SEND, SEARCH, GO, NEXT };
    // Events "began", "changed", "return" and "ended".
    using Handler = std::function<void(const std::string& event, EditBox* sender)>;
    static constexpr float kPadding = 5;

    static RefPtr<EditBox> create(Size size, const std::string& background = "",
                                  TextureResType type = TextureResType::LOCAL);
    EditBox();
    ~EditBox() override;

    void setText(const std::string& text);  // cut to the maximum length; no event
    const std::string& getText() const { return _text; }
    void setFont(const std::string& font, float size);
    void setFontName(const std::string& font);
    void setFontSize(float size);
    const std::string& getFontName() const { return _label->getSystemFontName(); }
    float getFontSize() const { return _label->getSystemFontSize(); }
    void setFontColor(const Color3B& c) { setFontColor(Color4B(c)); }
    void setFontColor(const Color4B& c);
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return _placeholder; }
    void setPlaceholderFontColor(const Color3B& c) { setPlaceholderFontColor(Color4B(c)); }
    void setPlaceholderFontColor(const Color4B& c);
    // Characters; 0 or less: no limit.
    void setMaxLength(int chars) { _maxLength = chars; }
    int getMaxLength() const { return _maxLength; }
    void setInputMode(InputMode m) { _mode = m; }
    InputMode getInputMode() const { return _mode; }
    void setInputFlag(InputFlag f);
    InputFlag getInputFlag() const { return _flag; }
    void setReturnType(KeyboardReturnType t) { _returnType = t; }
    KeyboardReturnType getReturnType() const { return _returnType; }
    void setBackground(const std::string& image, TextureResType type = TextureResType::LOCAL);

    void registerEditBoxHandler(Handler h) { _handler = std::move(h); }
    void unregisterEditBoxHandler() { _handler = nullptr; }

    // Opens editing as a tap would ("began"); closes it as a touch outside would ("ended").
    void openKeyboard();
    void closeKeyboard();
    bool isEditing() const { return _editing; }
    const std::string& getShownText() const { return _label->getString(); }

    void insertText(const std::string& utf8) override;
    void keyDown(Key key) override;
    void textEntryDetached() override;
    void deleteBackward();

    std::string getDescription() const override { return "EditBox"; }
    void draw(Renderer& renderer, const Affine& world) override;
    void onExit() override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return make<EditBox>(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;
    void onTouchEnded(Touch* touch, Event* event) override;

private:
    void refresh();
    void send(const char* event);
    void endEditing(bool withReturn);
    std::string filter(std::string_view in) const;

    ImageRenderer _background;
    RefPtr<Label> _label;
    std::string _text, _placeholder;
    Color4B _fontColor{255, 255, 255, 255}, _placeholderColor{127, 127, 127, 255};
    int _maxLength = 0;
    InputMode _mode = InputMode::SINGLE_LINE;
    InputFlag _flag = InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
    bool _password = false;
    KeyboardReturnType _returnType = KeyboardReturnType::DEFAULT;
    bool _editing = false;
    Handler _handler;
    RefPtr<EventListenerTouchOneByOne> _outside;
};

}  // namespace engine
