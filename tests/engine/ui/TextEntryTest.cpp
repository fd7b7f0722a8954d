/*
 * Drives text fields and edit boxes with simulated touches and delivered keyboard input, then
 * compares the stored text, the shown text and the order of the reported events. A tap goes
 * through the event dispatcher and gives a widget the focus; text and keys then go to the
 * director's text entry, which hands them to the widget being edited and switches a fake keyboard
 * on and off. Callbacks write into one shared log, so the order across two widgets is checked as
 * well. The string helpers for limiting and erasing are tested without a scene.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/support/EngineFixture.h"
#include "engine/ui/TextField.h"

using namespace engine;
using kvtest::Log;

namespace {

// Stands in for the platform's keyboard: it remembers the last requested state, so a test can tell
// whether the keyboard would be up.
struct FakeControl : TextInputControl {
    bool on = false;
    int changes = 0;
    void setTextInputActive(bool active) override {
        on = active;
        ++changes;
    }
    bool textInputActive() const override { return on; }
};

struct TextEntryWidgets : kvtest::EngineFixture {
    Scene* scene = nullptr;
    EventDispatcher& events = director.getEventDispatcher();
    TextEntry& keyboard = director.getTextEntry();
    FakeControl control;
    Log log;
    void SetUp() override {
        scene = runScene();
        keyboard.setControl(&control);
    }
    void TearDown() override {
        // The text entry was given the address of a fixture member, which would dangle once the
        // fixture is destroyed, so it is unhooked first.
        keyboard.setControl(nullptr);
        EngineFixture::TearDown();
    }
    void tap(Vec2 p) {
        events.touchBegan(1, p);
        events.touchEnded(1, p);
    }
    RefPtr<EditBox> box(const std::string& name, Vec2 at) {
        auto b = EditBox::create({200, 40});
        b->setName(name);
        // Anchored at the middle of the left edge: a box at (100, 300) covers x 100..300 and y
        // 280..320, so a tap at (150, 300) hits it and one at (150, 200) does not.
        b->setAnchorPoint({0, 0.5f});
        b->setPosition(at);
        b->registerEditBoxHandler([this](const std::string& event, EditBox* s) { log.push_back(s->getName() + ":" + event); });
        scene->addChild(b);
        return b;
    }
};

const char* fieldEvent(TextField::EventType t) {
    switch (t) {
        case TextField::EventType::ATTACH_WITH_IME: return "attach";
        case TextField::EventType::DETACH_WITH_IME: return "detach";
        case TextField::EventType::INSERT_TEXT: return "insert";
        case TextField::EventType::DELETE_BACKWARD: return "delete";
    }
    return "?";
}

}  // namespace

// A limit of 0 means no limit, and the result tells whether the text grew. "ab" plus "cdef" at 4
// takes "cd" and returns true; a full text or an empty addition returns false.
TEST(TextEditing, AppendKeepsWholeCharactersWithinTheLimit) {
    struct Case {
        std::string before, add;
        size_t max;
        std::string after;
        bool added;
    } cases[] = {
        {"", "hello", 0, "hello", true},
        {"ab", "cdef", 4, "abcd", true},
        {"abcd", "e", 4, "abcd", false},
        {"", "\xC3\xA9t\xC3\xA9", 2, "\xC3\xA9t", true},  // two characters, three bytes
        {"x", "", 3, "x", false},
    };
    for (auto& c : cases) {
        std::string t = c.before;
        EXPECT_EQ(appendLimited(t, c.add, c.max), c.added) << c.add;
        EXPECT_EQ(t, c.after) << c.add;
    }
    // One ASCII letter and one three-byte character: the first erase must remove all three bytes,
    // or broken UTF-8 would remain. The third call finds the text empty and returns false.
    std::string t = "a\xE6\xAD\xA3";
    EXPECT_TRUE(eraseLastCharacter(t));
    EXPECT_EQ(t, "a");
    EXPECT_TRUE(eraseLastCharacter(t));
    EXPECT_FALSE(eraseLastCharacter(t));
}

TEST_F(TextEntryWidgets, TextFieldTakesTheKeyboardOnTapAndKeepsItsLimit) {
    auto f = TextField::create("Search for friends", "Paint Boy", 20);
    f->setPosition(300, 300);
    f->setMaxLengthEnabled(true);
    f->setMaxLength(5);
    f->addEventListener([this](Widget*, TextField::EventType t) { log.push_back(fieldEvent(t)); });
    scene->addChild(f);
    EXPECT_EQ(f->getShownText(), "Search for friends");  // the placeholder while empty

    keyboard.deliverText("ignored");  // no focus yet
    EXPECT_EQ(f->getString(), "");
    tap(f->getPosition());
    EXPECT_TRUE(f->isAttachedWithIME());
    EXPECT_TRUE(control.on);
    keyboard.deliverText("abc");
    keyboard.deliverText("defgh");  // only two more fit
    keyboard.deliverText("i");      // nothing fits: no event
    EXPECT_EQ(f->getString(), "abcde");
    keyboard.deliverKey(Key::Backspace);
    EXPECT_EQ(f->getString(), "abcd");
    // The mask affects what is shown: four characters remain after the backspace, so four
    // asterisks appear.
    f->setPasswordEnabled(true);
    EXPECT_EQ(f->getShownText(), "****");
    keyboard.deliverKey(Key::Return);
    EXPECT_FALSE(f->isAttachedWithIME());
    EXPECT_FALSE(control.on);
    // Two inserts for four deliveries: the text sent before the focus and the "i" that did not fit
    // leave no entry.
    EXPECT_EQ(log, (Log{"attach", "insert", "insert", "delete", "detach"}));

    // A touch elsewhere takes the keyboard away as well.
    log.clear();
    tap(f->getPosition());
    tap({10, 10});
    EXPECT_EQ(log, (Log{"attach", "detach"}));
    EXPECT_EQ(f->getStringLength(), 4u);
}

TEST_F(TextEntryWidgets, EditBoxReportsBeganChangedReturnEnded) {
    auto b = box("search", {100, 300});
    b->setPlaceHolder("Search for friends");
    b->setMaxLength(16);
    b->setReturnType(EditBox::KeyboardReturnType::DONE);
    b->setText("preset");  // no event from code
    EXPECT_TRUE(log.empty());
    b->setText("");
    EXPECT_EQ(b->getShownText(), "Search for friends");

    tap({150, 300});
    EXPECT_TRUE(b->isEditing());
    EXPECT_TRUE(control.on);
    keyboard.deliverText("Ann");
    keyboard.deliverKey(Key::Backspace);
    keyboard.deliverKey(Key::Backspace);
    keyboard.deliverKey(Key::Backspace);
    keyboard.deliverKey(Key::Backspace);  // nothing left: no change
    keyboard.deliverText("Bob");
    keyboard.deliverKey(Key::Return);
    EXPECT_FALSE(b->isEditing());
    EXPECT_FALSE(control.on);
    EXPECT_EQ(b->getText(), "Bob");
    // Five changes: one for "Ann" as a whole, three for the backspaces that removed a letter, one
    // for "Bob". The return key ends the editing first and reports "return" last.
    EXPECT_EQ(log, (Log{"search:began", "search:changed", "search:changed", "search:changed", "search:changed",
                        "search:changed", "search:ended", "search:return"}));

    // The maximum length counts characters.
    log.clear();
    b->setText("");
    tap({150, 300});
    // Six three-byte characters leave room for ten more of the 16, so the digits fit and "abc" is
    // dropped. The literal is split because a hex escape would otherwise take the following digits
    // as its own.
    keyboard.deliverText("\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD\xBD\xE4\xBF\xA1\xE6\x81\xAF" "0123456789abc");
    EXPECT_EQ(b->getText(), "\xE6\xAD\xA3\xE5\x9C\xA8\xE4\xB8\x8B\xE8\xBD\xBD\xE4\xBF\xA1\xE6\x81\xAF" "0123456789");
    // A touch outside or Escape ends without "return".
    tap({900, 700});
    EXPECT_EQ(log, (Log{"search:began", "search:changed", "search:ended"}));
}

TEST_F(TextEntryWidgets, TappingAnotherBoxMovesTheKeyboard) {
    auto a = box("a", {100, 300});
    auto b = box("b", {100, 200});
    tap({150, 300});
    // The touch on b lies outside a, so a must end before b begins; otherwise both would be
    // editing and the "x" could reach the wrong box.
    tap({150, 200});
    keyboard.deliverText("x");
    EXPECT_EQ(a->getText(), "");
    EXPECT_EQ(b->getText(), "x");
    keyboard.deliverKey(Key::Escape);
    EXPECT_EQ(log, (Log{"a:began", "a:ended", "b:began", "b:changed", "b:ended"}));
    EXPECT_EQ(keyboard.client(), nullptr);

    // A box leaving the scene while editing ends its editing and frees the keyboard.
    log.clear();
    tap({150, 300});
    // Removal has to release the keyboard too, as the text entry would otherwise keep a client
    // that is no longer in the scene.
    a->removeFromParent();
    EXPECT_EQ(log, (Log{"a:began", "a:ended"}));
    EXPECT_EQ(keyboard.client(), nullptr);
    EXPECT_FALSE(control.on);
}

TEST_F(TextEntryWidgets, InputModesAndPasswordShapeWhatIsTypedAndShown) {
    auto b = box("pin", {100, 300});
    b->setInputMode(EditBox::InputMode::NUMERIC);
    b->setInputFlag(EditBox::InputFlag::PASSWORD);
    tap({150, 300});
    keyboard.deliverText("1a2b3");
    // The numeric mode drops the letters and keeps the digits around them; the whole delivery
    // counts as one change.
    EXPECT_EQ(b->getText(), "123");
    EXPECT_EQ(b->getShownText(), "\xE2\x97\x8F\xE2\x97\x8F\xE2\x97\x8F");
    keyboard.deliverText("\n");  // a line break from the keyboard is the return key
    EXPECT_EQ(log, (Log{"pin:began", "pin:changed", "pin:ended", "pin:return"}));
}
