#pragma once
// The add-friend dialog: the player's own friend code (his uid) and an entry for another
// player's code; Submit sends a friend request and shows the outcome on one line.
//
// Layout "AddFriends.csb": Panel_Add_Friend / {Button_Close, Button_Cancel_Code, Button_Submit,
// BitmapFontLabel_Tips, yourcode, TextField_Code}.

#include <memory>
#include <optional>
#include <string>

#include "app/ui/dialogs/BaseUI.h"
#include "engine/ui/TextField.h"

namespace kv {

class AddFriend : public BaseUI {
public:
    static constexpr const char kName[] = "AddFriend";
    static constexpr const char kLayoutFile[] = "AddFriends.csb";
    static constexpr const char kSearching[] = "SEARCHING...";
    static constexpr const char kNotFound[] = "NO FRIEND FOUND";
    static constexpr const char kSent[] = "FRIEND REQUEST SENT";
    static constexpr const char kSelf[] = "YOU CAN'T ADD YOURSELF";
    static constexpr const char kAlready[] = "YOU HAD ADDED THIS FRIEND";

    static engine::RefPtr<AddFriend> create() { return engine::make<AddFriend>(); }
    AddFriend();
    ~AddFriend() override;

    // A code as the player typed it: a whole number 0..4294967295, blanks around it ignored.
    static std::optional<uint32_t> readCode(std::string_view text);

    engine::Node* node(std::string_view pathInBoard) const;
    engine::EditBox* editBox() const { return _editBox.get(); }
    const std::string& text() const { return _text; }
    void submit();
    void clear();

    void onExit() override;

private:
    void onButton(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onEditBox(const std::string& event, engine::EditBox* box);
    void setResult(const std::string& line);

    std::string _text;
    engine::RefPtr<engine::EditBox> _editBox;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace kv
