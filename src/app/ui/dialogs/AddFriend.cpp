/*
 * Lets the player type a friend's code, sends it as a friend request and shows the outcome in the
 * tips line. The edit box events keep a copy of the text, and submit turns that copy into a user
 * id before anything is sent. The answer may come after the dialog has closed, so a shared flag
 * tells the callback whether it may still touch the dialog.
 */
#include "app/ui/dialogs/AddFriend.h"

#include "app/GlobalVar.h"
#include "app/model/kv_friend.h"
#include "app/ui/dialogs/EditBoxOver.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "engine/layout/LayoutLoader.h"
#include "update/LoginLayout.h"

namespace kv {

AddFriend::AddFriend() {
    _NAME = kName;
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    if (engine::Node* board = node("")) board->setScale(board->getScale() * 1.2f);
    setLayoutText(node("yourcode"), GlobalVar().g_userId);
    if (engine::Node* b = node("Button_Cancel_Code")) b->setVisible(false);
    if (engine::Node* field = node("TextField_Code")) {
        _editBox = editBoxOver(field, "EditBox_Code", 20, "Enter your Friend's Code", 20,
                               [this](const std::string& e, engine::EditBox* b) { onEditBox(e, b); });
    }
    // A button the layout lacks, or one that is no widget, is skipped.
    for (const char* name : {"Button_Close", "Button_Cancel_Code", "Button_Submit"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onButton(s, t); });
}

AddFriend::~AddFriend() { *_alive = false; }

// The dialog can leave the scene while something still holds it, so the flag falls here and not
// only in the destructor.
void AddFriend::onExit() {
    *_alive = false;
    BaseUI::onExit();
}

// Paths are relative to the board panel, and an empty path gives the board itself.
engine::Node* AddFriend::node(std::string_view pathInBoard) const {
    engine::Node* board = layoutNode(root(), "Panel_Add_Friend");
    return pathInBoard.empty() ? board : layoutNode(board, pathInBoard);
}

// Takes decimal digits with blanks around them and refuses everything else: " 0042 " gives 42,
// while "4 2", "+42" and a blank text give nothing.
std::optional<uint32_t> AddFriend::readCode(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // Ten digits are enough for the largest 32-bit id, and they keep the sum below far from
    // overflowing 64 bits.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still be too many: 4294967295 passes, 4294967296 does not.
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(v);
}

void AddFriend::setResult(const std::string& line) { setLayoutText(node("BitmapFontLabel_Tips"), line); }

void AddFriend::onEditBox(const std::string& event, engine::EditBox* box) {
    if (event == "began") {
        if (engine::Node* b = node("Button_Cancel_Code")) b->setVisible(true);
    } else if (event == "changed") {
        // Copied at each change, so submit has the current text even if the box has not sent
        // "return" yet.
        _text = box->getText();
    } else if (event == "return") {
        _text = box->getText();
        if (_text.empty())
            if (engine::Node* b = node("Button_Cancel_Code")) b->setVisible(false);
    }
}

void AddFriend::onButton(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    if (sender->getName() == "Button_Close") {
        ovPopLayer();
    } else if (sender->getName() == "Button_Cancel_Code") {
        clear();
    } else if (sender->getName() == "Button_Submit") {
        submit();
    }
}

void AddFriend::clear() {
    // The copy is emptied along with the box, or a later submit could still send the old code.
    _text.clear();
    setResult("");
    if (_editBox) _editBox->setText("");
    if (engine::Node* b = node("Button_Cancel_Code")) b->setVisible(false);
}

void AddFriend::submit() {
    setResult(kSearching);
    auto code = readCode(_text);
    // A text that is no id gets the same answer as an unknown code, and no request goes out.
    if (!code) {
        setResult(kNotFound);
        return;
    }
    // The callback holds the flag weakly and looks at it before using the dialog: a destroyed
    // dialog fails the lock, a closed one that still exists reads false.
    std::weak_ptr<bool> alive = _alive;
    kvm::gFriend().apply(*code, [this, alive](const MessagePtr&, const std::string& error) {
        auto a = alive.lock();
        if (!a || !*a) return;  // closed meanwhile
        if (error.empty()) setResult(kSent);
        else if (error == "FRIEND_APPLY_NONE") setResult(kNotFound);
        else if (error == "FRIEND_APPLY_SELF") setResult(kSelf);
        else if (error == "FRIEND_APPLY_REPE") setResult(kAlready);
        // any other word, a time-out included: "SEARCHING..." stays
    });
}

}  // namespace kv
