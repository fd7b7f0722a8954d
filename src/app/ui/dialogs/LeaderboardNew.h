#pragma once
// The leaderboard: all players (the server's top 50 and the player's own server place) or friends
// (ranked on the device), by chips, level, likes or friend count; the own row, a podium of the
// first three and a table of every entry. A podium head or a row opens that player's profile; an
// empty podium place offers the friends dialog. Rankings live in gLeaderboard, cleared by an
// opening that comes 60 s or more after the last clear.
//
// While a measure's requests are out the busy indicator is up. It goes when the measure is drawn,
// when a request fails, or after kBusyTimeout seconds at the latest, so the dialog can always be
// closed. A measure is asked for at most once while its request is out (the marks are kept in the
// model, so a reopened dialog does not ask again either), and a range reply replaces the list.
//
// Layout "Leaderboard2.csb": Panel_Bg / Button_Close; Panel_UI / {btn_players, btn_freinds,
// btn_chips, btn_level, btn_like, btn_friends (each with img_icon, img_title, lbl_title)};
// panel_userInfo / {Image_Head, font_rank, Text_Name, Text_Chips, Text_Level, Text_Like,
// Text_Friends, Image_Podium_1..3 / {Image_Head, Text_Name, Text_Chips, btn_head},
// Button_AddFriend_2, Button_AddFriend_3, podium}; panel_infoList / {Image_Field_Chips,
// Image_Field_Level, Image_Field_Like, Image_Field_Friend (each with Text_Name), ListView_Rank,
// Image_List_Bg, panel_cell, Image_Shadow_top, Image_Shadow_bottom}.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kavoria/kvm_friends.h"
#include "app/ui/dialogs/BaseUI.h"
#include "engine/base/Scheduler.h"

namespace engine {
class TableView;
class TableViewCell;
}  // namespace engine

namespace kv {

class LeaderboardNew : public BaseUI {
public:
    static constexpr const char kName[] = "LeaderboardNew";
    static constexpr const char kLayoutFile[] = "Leaderboard2.csb";
    static constexpr int64_t kCacheSeconds = 60;
    static constexpr int kRangeStop = 49;
    static constexpr float kCellWidth = 788;
    static constexpr float kCellHeight = 48;
    static constexpr int kCellTag = 99;
    static constexpr int64_t kChipsLimit = 9999999;
    static constexpr float kShadeMargin = 5;
    static constexpr float kBusyTimeout = 10;

    static engine::RefPtr<LeaderboardNew> create() { return engine::make<LeaderboardNew>(); }
    LeaderboardNew();
    ~LeaderboardNew() override;

    // Chips in a table row: grouped up to the limit, short form above it.
    static std::string checkChipsChange(int64_t chips, int64_t limit = kChipsLimit);
    // "Me" for the player's own entry after a guest sign-in, else the name.
    static std::string getMyName(const std::string& name, uint32_t uid);

    int listType() const { return type_1; }
    int measure() const { return type_2; }
    const std::vector<kvm::FriendInfoPtr>& data() const { return _data; }
    engine::Node* node(std::string_view path) const;
    engine::TableView* table() const { return _table; }

    void setRootBtn(int list);
    void setTopBtn(int measure);
    void getPalyerData();
    void setPlayer();
    void setTitleShadow();
    void press(const std::string& buttonName);
    void onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase);
    void onBestComplete(const engine::Value& type);

    void onExit() override;

private:
    void loadSurface();
    void addTableView();
    engine::RefPtr<engine::TableViewCell> tableCellAtIndex(engine::TableView* table, ssize_t idx);
    void tableCellTouched(engine::TableViewCell* cell);
    void scrollViewDidScroll(engine::TableView* table);
    void drawMeasureButtons();
    void busy(bool on);
    void requestFailed(int type);
    void destroy();

    int type_1 = 1;
    int type_2 = 1;
    std::vector<kvm::FriendInfoPtr> _data;
    std::vector<uint32_t> _podiumUids = {0, 0, 0};
    engine::TableView* _table = nullptr;
    engine::Node* _cellTemplate = nullptr;
    bool _busy = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _destroyed = false;
};

}  // namespace kv
