#pragma once
// The avatar chooser: the avatar table's ids 1 to 20 as live figures in five rows of four cells.
// An avatar above the player's level is covered by its lock; an id without a row is an empty,
// disabled cell. A tap selects a cell (its figure waves); OK sends a changed choice to the server
// ("info.set_avatar"), the user model (which announces EVT_USER_UPDATE_AVATAR) and the cached own
// record, and closes.
//
// Layout "AvatarNew.csb": Panel_public / Image_purple_board / {Button_ok, Button_close,
// ListView_avatarmenu / Panel_temp / Button_avatar1..4 / {Image_selected, Image_avatar,
// Label_name, Image_gray / Label_unlockLevel}}.

#include <string>
#include <vector>

#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/BaseUI.h"

namespace engine {
class ListView;
}

namespace kv {

class AvatarNew : public BaseUI {
public:
    static constexpr const char kName[] = "AvatarNew";
    static constexpr const char kLayoutFile[] = "AvatarNew.csb";
    static constexpr int kRows = 5;
    static constexpr int kPerRow = 4;
    static constexpr float kFigureScale = 1.2f;

    struct Cell {
        engine::Widget* button = nullptr;
        int _avatarId = 0;          // 0: no avatar of that id
        engine::RefPtr<PlayerPerson> _person;
        bool unlocked = false;
    };

    static engine::RefPtr<AvatarNew> create() { return engine::make<AvatarNew>(); }
    AvatarNew();
    ~AvatarNew() override;

    // The lock label of an avatar of that level.
    static std::string lockText(int level) { return "Requires\n Level " + std::to_string(level); }

    engine::Node* node(std::string_view pathInBoard) const;
    engine::ListView* list() const;
    // Cell of an id 1..20.
    const Cell& cell(int avatarId) const { return _cells.at(static_cast<size_t>(avatarId - 1)); }
    // The id of the selected cell, 0 for none.
    int selectedId() const;

    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void tapCell(int avatarId);
    void pressOk();
    void pressClose();

    void onExit() override;

private:
    void loadSurface();
    void dealWithItem(engine::Widget* item, int avatarId);
    void destroy();

    std::vector<Cell> _cells;
    int _selectedItem = -1;  // index into _cells
    bool _destroyed = false;
};

}  // namespace kv
