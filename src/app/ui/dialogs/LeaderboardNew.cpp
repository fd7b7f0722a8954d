/*
 * Shows rankings by one of four measures, for all players or for friends, as a podium of three, a
 * line for the user and a scrolling table. type_1 is the list (1 players, 2 friends) and type_2
 * the measure (1 chips, 2 level, 3 likes, 4 friends). setRootBtn sets the list and calls
 * setTopBtn, which sets the measure and calls getPalyerData. That step draws through setPlayer
 * when the shared board model has the data; otherwise it waits for requests, and the completion
 * event runs it again. A busy indicator covers the wait.
 */
#include "app/ui/dialogs/LeaderboardNew.h"

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_leaderboard.h"
#include "app/kavoria/kvv_loading.h"
#include "app/model/kvm_Info.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/ui/dialogs/UserInformation.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/TableView.h"
#include "engine/ui/Text.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

// These three arrays run in parallel, with measure m at index m - 1: measure 2 is btn_level, "lv"
// and Image_Field_Level. A new order here must also be made in valueOf.
constexpr const char* kMeasureButtons[] = {"btn_chips", "btn_level", "btn_like", "btn_friends"};
constexpr const char* kMeasureIcons[] = {"chips", "lv", "like", "friend"};
constexpr const char* kFields[] = {"Image_Field_Chips", "Image_Field_Level", "Image_Field_Like", "Image_Field_Friend"};
// Names the timeout timer, so that busy and destroy can cancel it.
constexpr const char kBusyKey[] = "leaderboard_busy";

// An empty id, or one that std::stoul rejects with an exception, gives 0.
uint32_t ownUid() {
    const std::string& id = GlobalVar().g_userId;
    try {
        return id.empty() ? 0 : static_cast<uint32_t>(std::stoul(id));
    } catch (...) {
        return 0;
    }
}

void show(engine::Node* n, bool on) {
    if (n) n->setVisible(on);
}

// Measure 1 and any value not listed fall through to chips.
int64_t valueOf(const kvm::FriendInfo& e, int measure) {
    switch (measure) {
        case 2: return e._level;
        case 3: return e._like_num;
        case 4: return e._friend_num;
    }
    return e._chips;
}

}  // namespace

// The limit itself still gets the grouped form: with a limit of 1000, 1000 goes to
// formatnumberthousands and 1001 to ovFormatNum2.
std::string LeaderboardNew::checkChipsChange(int64_t chips, int64_t limit) {
    return chips > limit ? ovFormatNum2(chips) : formatnumberthousands(chips);
}

// The own entry reads "Me" just while g_fb_login is off; otherwise it keeps its name like the
// others.
std::string LeaderboardNew::getMyName(const std::string& name, uint32_t uid) {
    if (uid == ownUid() && !GlobalVar().g_fb_login) return "Me";
    return name;
}

LeaderboardNew::LeaderboardNew() {
    _NAME = kName;
    auto& frames = engine::Director::getInstance().getMedia().frames();
    // Loaded before loadSurface, which already sets button pictures by frame name.
    frames.addSpriteFramesWithFile("common_ui.plist", "common_ui.png");
    frames.addSpriteFramesWithFile("leaderboardNew.plist", "leaderboardNew.png");
    const int64_t now = ovGetTime();
    auto& cache = GlobalVar().g_leaderboard;
    // The stamp is the time of the last clearing, not of the last opening, so reopening the dialog
    // does not prolong old data. This has to come before loadSurface, which would otherwise find
    // the old rankings and draw them.
    if (now - cache.delay >= kCacheSeconds) {
        kvm::gLeaderboard().clear();
        cache.delay = now;
    }
    loadSurface();
    kvm::gLeaderboard().addEventListener(kvm::Leaderboard::EVT_LEADERBOARD_BEST_COMPLETE, &LeaderboardNew::onBestComplete,
                                         this);
    // All these buttons share one handler, which tells them apart by name and the podium heads by
    // node.
    std::vector<std::string> buttons = {"Panel_Bg/Button_Close", "Panel_UI/btn_players", "Panel_UI/btn_freinds"};
    for (const char* b : kMeasureButtons) buttons.push_back(std::string("Panel_UI/") + b);
    for (int p = 1; p <= 3; ++p) {
        buttons.push_back("panel_userInfo/Image_Podium_" + std::to_string(p) + "/btn_head");
        buttons.push_back("panel_userInfo/Button_AddFriend_" + std::to_string(p));
    }
    for (const auto& name : buttons)
        if (auto* w = dynamic_cast<engine::Widget*>(node(name)))
            w->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
}

LeaderboardNew::~LeaderboardNew() { destroy(); }

void LeaderboardNew::onExit() {
    destroy();
    BaseUI::onExit();
}

// Stops what could still call into this object: the _alive flag silences request handlers, then
// the timer and the model listener go. onExit and the destructor both come here, and the first
// call does the work.
void LeaderboardNew::destroy() {
    if (_destroyed) return;
    _destroyed = true;
    *_alive = false;
    unschedule(kBusyKey);
    if (auto* board = kvm::LeaderboardGlobal::find())
        board->removeEventListener(kvm::Leaderboard::EVT_LEADERBOARD_BEST_COMPLETE, &LeaderboardNew::onBestComplete, this);
    // The busy indicator belongs to the scene; a wait of ours that is still up goes with us.
    if (_busy) kvv::gLoading::hideLoading();
    _busy = false;
}

engine::Node* LeaderboardNew::node(std::string_view path) const { return layoutNode(root(), path); }

void LeaderboardNew::loadSurface() {
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    for (const char* name : {"btn_players", "btn_freinds", "btn_chips", "btn_level", "btn_like", "btn_friends"})
        BaseUI::setPressFactor(node(std::string("Panel_UI/") + name), 1);
    // ListView_Rank just lends its size and position to the table, and panel_cell is the template
    // for its rows; both stay hidden.
    for (const char* name : {"panel_infoList/ListView_Rank", "panel_infoList/Image_List_Bg", "panel_infoList/panel_cell"})
        show(node(name), false);
    _cellTemplate = node("panel_infoList/panel_cell");
    // Order 10 puts the shades above the table, which is added at 5.
    for (const char* name : {"panel_infoList/Image_Shadow_top", "panel_infoList/Image_Shadow_bottom"})
        if (engine::Node* shade = node(name)) shade->setLocalZOrder(10);
    show(node("panel_infoList/Image_Shadow_bottom"), false);
    addTableView();
    if (engine::Node* podium = node("panel_userInfo/podium")) {
        auto confetti = engine::ParticleSystem::create("zhipianpiaopiao.plist");
        if (confetti) podium->addChild(confetti);
    }
    // Comes last because cached data is drawn at once, into the table and nodes prepared above.
    setRootBtn(1);
}

void LeaderboardNew::addTableView() {
    engine::Node* place = node("panel_infoList/ListView_Rank");
    engine::Node* list = node("panel_infoList");
    if (!place || !list) return;
    auto table = engine::TableView::create(place->getContentSize());
    table->setName("TableView_Rank");
    table->setDirection(engine::ScrollView::Direction::VERTICAL);
    table->setVerticalFillOrder(engine::TableView::VerticalFillOrder::TOP_DOWN);
    table->setAnchorPoint({0, 0});
    table->setPosition(place->getPosition());
    table->setCellSizeHandler([](engine::TableView*, ssize_t) { return engine::Size{kCellWidth, kCellHeight}; });
    // The row count and the cells are read from _data when the table asks, so a change to _data
    // needs a reloadData to show.
    table->setNumberOfCellsHandler([this](engine::TableView*) { return static_cast<ssize_t>(_data.size()); });
    table->setCellAtIndexHandler([this](engine::TableView* t, ssize_t idx) { return tableCellAtIndex(t, idx); });
    table->setCellTouchedHandler([this](engine::TableView*, engine::TableViewCell* c) { tableCellTouched(c); });
    table->setScrollHandler([this](engine::TableView* t) { scrollViewDidScroll(t); });
    list->addChild(table, 5);
    // A plain pointer; the list panel it was added to holds the table.
    _table = table.get();
    _table->reloadData();
}

engine::RefPtr<engine::TableViewCell> LeaderboardNew::tableCellAtIndex(engine::TableView* table, ssize_t idx) {
    // A reused cell still carries its former row, so everything that depends on the row is set
    // again below, hidden parts included.
    auto cell = table->dequeueCell();
    engine::Node* row = nullptr;
    if (!cell) {
        cell = engine::TableViewCell::create();
        if (!_cellTemplate) return cell;
        auto clone = engine::cloneNode(_cellTemplate);
        clone->setTag(kCellTag);
        clone->setVisible(true);
        clone->setPosition({0, 0});
        // Touch is off on the clone and its head, so that a tap reaches the table and comes back
        // through tableCellTouched.
        if (auto* w = dynamic_cast<engine::Widget*>(clone.get())) w->setTouchEnabled(false);
        if (auto* head = dynamic_cast<engine::Widget*>(clone->getChildByName("btn_head"))) head->setTouchEnabled(false);
        cell->addChild(clone);
        row = clone.get();
    } else {
        row = cell->getChildByTag(kCellTag);
    }
    if (!row || idx < 0 || static_cast<size_t>(idx) >= _data.size()) return cell;
    const kvm::FriendInfo& e = *_data[static_cast<size_t>(idx)];
    show(row->getChildByName("Image_back_1"), idx % 2 == 0);
    show(row->getChildByName("Image_back_2"), idx % 2 == 1);
    // Moves the light to the column of the measure shown, 132 apart: 323 for chips, 455 for level,
    // 587 for likes, 719 for friends.
    if (engine::Node* light = row->getChildByName("Image_light_chips"))
        light->setPositionX(323 + static_cast<float>(type_2 - 1) * 132);
    // Stored ranks start at 0, so 0 is shown as 1. A missing rank counts as 0.
    const int rank = e._rank.value_or(0) + 1;
    engine::Node* rankText = row->getChildByName("Text_Rank");
    setLayoutText(rankText, std::to_string(rank));
    if (auto* medal = dynamic_cast<engine::ImageView*>(rankText ? rankText->getChildByName("rank_tag") : nullptr)) {
        static const char* medals[] = {"leaderboard_icon_jin.png", "leaderboard_icon_yin.png", "leaderboard_icon_tong.png"};
        // Set both ways because a reused cell may have had a medal; the range test also keeps the
        // index into the three pictures valid.
        medal->setVisible(rank >= 1 && rank <= 3);
        if (rank >= 1 && rank <= 3) medal->loadTexture(medals[rank - 1], engine::Widget::TextureResType::PLIST);
    }
    showPlayerCard(row->getChildByName("Image_Head"), row->getChildByName("Text_Name"), e._icon.value_or(""),
                   getMyName(e._name.value_or(""), e._uid));
    setLayoutText(row->getChildByName("BitmapFontLabel_Chips"), checkChipsChange(e._chips));
    setLayoutText(row->getChildByName("Text_Level"), std::to_string(e._level));
    setLayoutText(row->getChildByName("Text_Like"), std::to_string(e._like_num));
    setLayoutText(row->getChildByName("Text_Friend"), std::to_string(e._friend_num));
    return cell;
}

void LeaderboardNew::tableCellTouched(engine::TableViewCell* cell) {
    // The index is checked against the present data before it is used to find the uid.
    if (!cell || cell->getIdx() < 0 || static_cast<size_t>(cell->getIdx()) >= _data.size()) return;
    ovPlayEffect(kClickSound);
    ovPushLayer(UserInformation::create(_data[static_cast<size_t>(cell->getIdx())]->_uid));
}

void LeaderboardNew::scrollViewDidScroll(engine::TableView* table) {
    engine::Node* top = node("panel_infoList/Image_Shadow_top");
    engine::Node* bottom = node("panel_infoList/Image_Shadow_bottom");
    const float y = table->getContentOffset().y;
    const float minY = table->minContainerOffset().y;
    // The content's end is at offset 0 (its last rows in view); a short table is always there.
    const bool atEnd = y >= -kShadeMargin || minY >= 0;
    // The start is the smallest offset. With minY at -600 the table begins at y = -600 and ends at
    // y = 0; more than kShadeMargin away from both, neither shade shows.
    const bool atStart = y <= minY + kShadeMargin;
    show(bottom, atEnd);
    show(top, !atEnd && atStart);
}

// Highlights the column head of the measure shown; drawMeasureButtons calls it last, so heads and
// buttons change together.
void LeaderboardNew::setTitleShadow() {
    for (int m = 1; m <= 4; ++m) {
        auto* field = dynamic_cast<engine::ImageView*>(node(std::string("panel_infoList/") + kFields[m - 1]));
        if (!field) continue;
        const bool chosen = m == type_2;
        field->loadTexture(chosen ? "leaderboard_bg_ranktitle2.png" : "leaderboard_bg_ranktitle1.png",
                           engine::Widget::TextureResType::PLIST);
        if (auto* caption = dynamic_cast<engine::Text*>(field->getChildByName("Text_Name")))
            caption->setTextColor(chosen ? engine::Color4B{255, 255, 255, 255} : engine::Color4B{160, 200, 255, 255});
    }
}

void LeaderboardNew::drawMeasureButtons() {
    for (int m = 1; m <= 4; ++m) {
        auto* b = dynamic_cast<engine::Button*>(node(std::string("Panel_UI/") + kMeasureButtons[m - 1]));
        if (!b) continue;
        const bool chosen = m == type_2;
        const std::string frame = chosen ? "leaderboard_btn2_top2.png" : "leaderboard_btn2_top1.png";
        // Normal and pressed get the same picture, so a press does not make a button look chosen.
        b->loadTextureNormal(frame, engine::Widget::TextureResType::PLIST);
        b->loadTexturePressed(frame, engine::Widget::TextureResType::PLIST);
        // The name is built from measure and state: level gives leaderboard_icon_lv2.png when
        // chosen and leaderboard_icon_lv1.png when not.
        if (auto* icon = dynamic_cast<engine::ImageView*>(b->getChildByName("img_icon")))
            icon->loadTexture(std::string("leaderboard_icon_") + kMeasureIcons[m - 1] + (chosen ? "2" : "1") + ".png",
                              engine::Widget::TextureResType::PLIST);
        show(b->getChildByName("img_title"), chosen);
        show(b->getChildByName("lbl_title"), !chosen);
    }
    // The two middle buttons evenly between the first and the last.
    engine::Node* first = node("Panel_UI/btn_chips");
    engine::Node* last = node("Panel_UI/btn_friends");
    if (first && last) {
        // With the ends at 100 and 400 the step is 100 and the middle buttons go to 200 and 300.
        // The ends do not move, so repeated calls give the same places.
        const float step = (last->getPositionX() - first->getPositionX()) / 3;
        if (engine::Node* b = node("Panel_UI/btn_level")) b->setPositionX(first->getPositionX() + step);
        if (engine::Node* b = node("Panel_UI/btn_like")) b->setPositionX(first->getPositionX() + 2 * step);
    }
    setTitleShadow();
}

// Just the button leading to the other list is visible. Changing the list also returns the measure
// to chips.
void LeaderboardNew::setRootBtn(int list) {
    type_1 = list;
    show(node("Panel_UI/btn_players"), list != 1);
    show(node("Panel_UI/btn_freinds"), list == 1);
    setTopBtn(1);
}

void LeaderboardNew::setTopBtn(int measure) {
    // Set first, since both the drawing and the data step read it.
    type_2 = measure;
    drawMeasureButtons();
    getPalyerData();
}

void LeaderboardNew::busy(bool on) {
    // Keeps showLoading and hideLoading paired. getPalyerData may ask for the indicator again
    // during a wait; that neither shows it twice nor extends the timeout.
    if (on == _busy) return;
    _busy = on;
    // Without this, the timeout of an earlier wait could end a later one.
    unschedule(kBusyKey);
    if (!on) {
        kvv::gLoading::hideLoading();
        return;
    }
    kvv::gLoading::showLoading();
    std::weak_ptr<bool> alive = _alive;
    // The timeout just takes the indicator away: the request stays marked as pending, and its
    // answer is still drawn if it comes.
    scheduleOnce(
        [this, alive](float) {
            auto a = alive.lock();
            if (a && *a) busy(false);
        },
        kBusyTimeout, kBusyKey);
}

// A failed request of the measure shown: nothing more will come for it, so the wait ends; the
// next data step asks again.
void LeaderboardNew::requestFailed(int type) {
    // A failure for a measure the user has since left must not end the wait for the one on show.
    if (type == type_2 && type_1 == 1) busy(false);
}

// Runs on each change of list or measure and again on each completion event. It asks just for what
// is missing and not already under way, so repeated calls do not double the requests.
void LeaderboardNew::getPalyerData() {
    busy(true);
    auto& board = kvm::gLeaderboard();
    const int type = type_2;
    if (type_1 == 1) {
        const uint32_t uid = ownUid();
        std::weak_ptr<bool> alive = _alive;
        // Makes the handler for one request. The measure is captured because type_2 may have
        // changed by the time of the reply; what is kept as a bare pointer, so it must be a string
        // literal.
        auto done = [this, alive](const char* what, int t) {
            return [this, alive, what, t](bool ok) {
                // The mark lives in the shared model and is cleared even when this dialog is gone,
                // or a later dialog would take the request for still running and not ask again.
                if (auto* b = kvm::LeaderboardGlobal::find()) b->setPending(what, t, false);
                auto a = alive.lock();
                if (!ok && a && *a) requestFailed(t);
            };
        };
        // The user's own rank is asked for separately, and drawing does not wait for it; the list
        // of top players alone decides.
        if (!board.getBestUserRank(type) && !board.isPending("rank", type)) {
            // Marked before the call, so that a reply given during the call clears the mark and
            // not the other way round.
            board.setPending("rank", type, true);
            kvm::gInfo().getRank(type, uid, done("rank", type));
        }
        const bool haveTop = board.getBestPlayerRank(type) != nullptr;
        if (!haveTop && !board.isPending("range", type)) {
            board.setPending("range", type, true);
            kvm::gInfo().getRange(type, 0, kRangeStop, done("range", type));
        }
        if (!haveTop) return;  // the completion event draws
    } else {
        // The friends ranking needs no request here, so it is drawn in this same call.
        board.initFriendsRank(type);
    }
    setPlayer();
    busy(false);
}

// The event's value is not used: the data step checks for itself whether the measure on show is
// now complete.
void LeaderboardNew::onBestComplete(const engine::Value&) { getPalyerData(); }

void LeaderboardNew::setPlayer() {
    auto& board = kvm::gLeaderboard();
    const uint32_t me = ownUid();
    const kvm::FriendInfoPtr own = type_1 == 1 ? board.getBestUserRank(type_2) : board.getFriendsUserRank(type_2, me);
    // Can be missing while the top list is there, as the two are requested separately; the user's
    // line is then left as it is.
    if (own) {
        showPlayerCard(node("panel_userInfo/Image_Head"), nullptr, own->_icon.value_or(""), "");
        setLayoutText(node("panel_userInfo/font_rank"), std::to_string(own->_rank.value_or(0) + 1));
        setLayoutText(node("panel_userInfo/Text_Name"), own->_name.value_or(""));
        setLayoutText(node("panel_userInfo/Text_Chips"), formatnumberthousands(own->_chips));
        setLayoutText(node("panel_userInfo/Text_Level"), std::to_string(own->_level));
        setLayoutText(node("panel_userInfo/Text_Like"), std::to_string(own->_like_num));
        setLayoutText(node("panel_userInfo/Text_Friends"), std::to_string(own->_friend_num));
    }
    const auto* entries = type_1 == 1 ? board.getBestPlayerRank(type_2) : board.getFriendsRank(type_2);
    if (!entries) return;
    for (int p = 1; p <= 3; ++p) {
        const std::string place = "panel_userInfo/Image_Podium_" + std::to_string(p);
        engine::Node* add = node("panel_userInfo/Button_AddFriend_" + std::to_string(p));
        // A place without an entry shows its add-friend button instead: with two entries, places 1
        // and 2 are filled and place 3 offers the button.
        const bool has = static_cast<size_t>(p) <= entries->size();
        show(add, !has);
        show(node(place), has);
        // 0 marks an empty place; a tap on its head then opens nothing.
        _podiumUids[static_cast<size_t>(p - 1)] = has ? (*entries)[static_cast<size_t>(p - 1)]->_uid : 0;
        if (!has) continue;
        const kvm::FriendInfo& e = *(*entries)[static_cast<size_t>(p - 1)];
        showPlayerCard(node(place + "/Image_Head"), node(place + "/Text_Name"), e._icon.value_or(""),
                       getMyName(e._name.value_or(""), e._uid));
        const int64_t v = valueOf(e, type_2);
        setLayoutText(node(place + "/Text_Chips"), type_2 == 1 ? ovFormatNum2(v) : std::to_string(v));
    }
    // A copy of the list, podium places included, so the table's row count stays fixed until the
    // next draw even if the model's list changes. It must be set before reloadData, whose handlers
    // read it.
    _data = *entries;
    if (_table) _table->reloadData();
    // Sets the shades for the new content without waiting for a scroll.
    if (_table) scrollViewDidScroll(_table);
}

void LeaderboardNew::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    const std::string& name = sender->getName();
    if (name == "btn_head") {
        // The three podium heads share one name, so the place is found by comparing nodes.
        for (int p = 1; p <= 3; ++p)
            if (sender == node("panel_userInfo/Image_Podium_" + std::to_string(p) + "/btn_head")) {
                if (uint32_t uid = _podiumUids[static_cast<size_t>(p - 1)]) ovPushLayer(UserInformation::create(uid));
                return;
            }
        return;
    }
    // A prefix test that matches the buttons of all three places.
    if (name.rfind("Button_AddFriend_", 0) == 0) {
        ovPushLayer(FriendsUI::create());
        return;
    }
    press(name);
}

void LeaderboardNew::press(const std::string& name) {
    if (name == "Button_Close") {
        // Sent while the dialog is still on the stack.
        EventCenter().sendEvent(EventType::EVT_UI_CLOSED);
        if (auto* stack = DialogStackGlobal::find()) stack->close(this);
    } else if (name == "btn_players") {
        // A press on the list or measure already shown does nothing, so it neither redraws nor
        // asks again.
        if (type_1 != 1) setRootBtn(1);
    } else if (name == "btn_freinds") {
        if (type_1 != 2) setRootBtn(2);
    } else {
        // The index gives the measure: btn_like is the third name, so it calls setTopBtn(3). An
        // unknown name matches nothing.
        for (int m = 1; m <= 4; ++m)
            if (name == kMeasureButtons[m - 1] && type_2 != m) setTopBtn(m);
    }
}

}  // namespace kv
