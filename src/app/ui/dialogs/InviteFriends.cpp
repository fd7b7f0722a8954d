/*
 * Fills a two-column list of friends, keeps track of the selected ones and sends the invitations.
 * A position is 1-based and is the tag of its cell; the parallel vectors _userInfos, _cells,
 * _checkBoxs, _cellState and _lastOnline hold its data at position - 1. initFriendList rebuilds
 * all of them through insertUser, for the whole list or for a search result. toggle and toggleAll
 * then change the selection and end in afterSelection, which brings the Invite button and the
 * select-all mark into line. Online answers come later through evtOnline and are matched by uid.
 */
#include "app/ui/dialogs/InviteFriends.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroImage.h"
#include "app/GameConfig.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_slots.h"
#include "app/ui/dialogs/EditBoxOver.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "engine/figure/Figure.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {
// The touch and edit handlers call this before their early returns, so a touch that selects
// nothing sends the event as well.
void retime() { EventCenter().sendEvent(EventType::EVT_MACHINE_RETIME); }

// Keeps look and touch together: a dimmed button takes no taps. A null node or one that is not a
// widget is skipped.
void setBright(engine::Node* n, bool on) {
    auto* b = dynamic_cast<engine::Widget*>(n);
    if (!b) return;
    b->setBright(on);
    b->setTouchEnabled(on);
    b->setColor(on ? engine::Color3B{255, 255, 255} : engine::Color3B{145, 145, 145});
}
}  // namespace

InviteFriends::InviteFriends() {
    _NAME = kName;
    _has3D = true;
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    setBright(node("Button_Invite"), true);
    // This box just shows the state; btn_selectAll takes the tap and afterSelection sets the mark.
    if (auto* all = dynamic_cast<engine::Widget*>(node("CheckBox_Select_All"))) all->setTouchEnabled(false);
    if (engine::Node* field = node("Image_Search_Bar/TextField_Search")) {
        _searchBox = editBoxOver(field, "EditBox_Search", 22, "Search for friends", 20,
                                 [this](const std::string& e, engine::EditBox* b) { onEditBox(e, b); });
    }
    if (engine::Node* clear = node("Image_Search_Bar/Button_Close_Search")) clear->setVisible(false);
    if (engine::ListView* l = list()) {
        // The layout's first row becomes the model before the list is emptied; in the other order
        // there would be no row to copy, and insertUser adds nothing without a model.
        if (engine::Widget* tmpl = l->getItem(0)) l->setItemModel(tmpl);
        l->removeAllItems();
    }
    // Registered before initFriendList, which asks for the online states, so that no answer is
    // missed.
    EventCenter().addEventListener(EventType::EVT_INFO_ONLINE, &InviteFriends::evtOnline, this);
    for (const char* name : {"Button_Close", "Button_Invite", "Image_Search_Bar/Button_Close_Search"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onButton(s, t); });
    if (auto* all = dynamic_cast<engine::Widget*>(node("btn_selectAll"))) {
        all->setTouchEnabled(true);
        // Tag 0 lies outside the cell positions, which begin at 1, and toggle rejects it.
        all->setTag(0);
        all->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onSelect(s, t); });
    }
    initFriendList();
}

InviteFriends::~InviteFriends() { teardown(); }

void InviteFriends::onExit() {
    teardown();
    BaseUI::onExit();
}

void InviteFriends::teardown() {
    if (_torndown) return;
    _torndown = true;
    if (auto* centre = EventCenterGlobal::find())
        centre->removeEventListener(EventType::EVT_INFO_ONLINE, &InviteFriends::evtOnline, this);
}

// Paths are relative to the board; an empty path gives the board itself, as setNoFriends needs
// when it adds the figure.
engine::Node* InviteFriends::node(std::string_view pathInBoard) const {
    engine::Node* board = layoutNode(root(), "Image_purple_board");
    return pathInBoard.empty() ? board : layoutNode(board, pathInBoard);
}

engine::ListView* InviteFriends::list() const { return dynamic_cast<engine::ListView*>(node("ListView_Friends")); }

// Position 0 and positions past the end give null.
engine::Node* InviteFriends::cell(size_t p) const { return p >= 1 && p <= _cells.size() ? _cells[p - 1] : nullptr; }
engine::CheckBox* InviteFriends::checkBox(size_t p) const {
    return p >= 1 && p <= _checkBoxs.size() ? _checkBoxs[p - 1] : nullptr;
}

// A null argument means the whole friend list, an empty vector a search without hits. Each rebuild
// selects everyone listed, so a selection made before a search is not carried over.
void InviteFriends::initFriendList(const std::vector<std::shared_ptr<kvm::FriendInfo>>* found) {
    _selectedFriends.clear();
    _selectedCount = 0;
    _userInfos.clear();
    // Cells and boxes are raw pointers into the rows, so they are dropped together with the rows
    // removed below.
    _cells.clear();
    _checkBoxs.clear();
    _cellState.clear();
    _lastOnline.clear();
    if (engine::ListView* l = list()) l->removeAllItems();
    _friendsIndex = 0;
    if (kvm::gFriends().getFriendsNum() == 0) {
        setNoFriends(true);
        return;
    }
    const auto& source = found ? *found : kvm::gFriends().getFriends();
    _onlineNum = 0;
    auto* slots = kvm::SlotsGlobal::find();
    const std::string own = GlobalVar().g_userId;
    for (const auto& f : source) {
        // The user's own id is held as text, hence the comparison as strings.
        if (std::to_string(f->_uid) == own) continue;
        // Friends already in the room are left out; without a user list for the room nobody is
        // filtered here.
        if (slots && slots->hasListUser() && slots->getListUser(f->_uid)) continue;
        insertUser(*f);
        ++_selectedCount;
        // Right after the insert the size is the new friend's 1-based position: 1 for the first, 2
        // for the second.
        _selectedFriends.push_back(_userInfos.size());
    }
    setNoFriends(_selectedCount == 0);
}

// Empty means that nobody is listed, which also happens when a search finds no one or all friends
// are in the room. Otherwise everyone starts selected, so select-all starts on.
void InviteFriends::setNoFriends(bool empty) {
    setBright(node("Button_Invite"), !empty);
    if (auto* all = dynamic_cast<engine::CheckBox*>(node("CheckBox_Select_All"))) all->setSelected(!empty);
    _selectAllState = !empty;
    if (engine::Node* t = node("BitmapFontLabel_23")) t->setVisible(empty);
    // The figure is created the first time the list is empty and after that just shown or hidden.
    if (!_person3D && empty) {
        engine::Node* mark = node("Image_3dnode");
        const GameConfigTable* config = GameConfigGlobal::find();
        const kvm::User* user = kvm::UserGlobal::find();
        _person3D = ov_Born_person3D(user ? user->getAvatar() : 1, mark ? mark->getPosition() : engine::Vec2{}, 3.0f,
                                     config ? config->kAnimHuishou : std::string("huishou"));
        if (engine::Node* board = node("")) board->addChild(_person3D);
    }
    if (_person3D) _person3D->setVisible(empty);
}

void InviteFriends::insertUser(const kvm::FriendInfo& f) {
    engine::ListView* l = list();
    if (!l || !l->getItemModel()) return;
    // n counts the friends placed so far. n = 0 adds a row and fills its first cell as position 1;
    // n = 1 takes row 1 / 2 = 0 and fills the second cell as position 2; n = 2 adds the next row.
    const int n = _friendsIndex;
    engine::Node* row = nullptr;
    if (n % 2 == 0) {
        l->pushBackDefaultItem();
        row = l->getItems().back().get();
        // Hidden until a friend fills it, so an odd number of friends leaves no blank cell at the
        // end.
        if (engine::Node* second = row->getChildByName("Button_Friend_2")) second->setVisible(false);
    } else {
        row = l->getItem(n / 2);
    }
    auto* c = row ? dynamic_cast<engine::Widget*>(row->getChildByName(n % 2 == 0 ? "Button_Friend_1" : "Button_Friend_2"))
                  : nullptr;
    // Returns before anything is pushed, so the parallel vectors stay the same length.
    if (!c) return;
    c->setVisible(true);
    const int p = n + 1;
    auto* box = dynamic_cast<engine::CheckBox*>(c->getChildByName("CheckBox_Select"));
    if (box) {
        box->setTouchEnabled(false);
        box->setTag(p);
        box->setSelected(true);
    }
    c->setTag(p);
    c->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onSelect(s, t); });
    // Shown as offline until an answer says otherwise.
    if (engine::Node* on = c->getChildByName("Image_Online")) on->setVisible(false);
    if (engine::Node* off = c->getChildByName("Image_Offline")) off->setVisible(true);
    ovImageBinding(dynamic_cast<engine::ImageView*>(c->getChildByName("Image_Head")), f._icon.value_or(""));
    setLayoutText(c->getChildByName("Text_Nickname"), f._name ? ovCheckNameLen(*f._name, 15) : std::string());
    _userInfos.push_back(f._uid);
    _cells.push_back(c);
    // Pushed even when null, to keep the indexes aligned; users of the vector test for null.
    _checkBoxs.push_back(box);
    _cellState.push_back(true);
    _lastOnline.push_back(-1);
    // Asked after the uid is stored, so an answer given during the call finds its position.
    kvm::gInfo().getFriendOnline(f._uid);
    ++_friendsIndex;
}

void InviteFriends::toggleAll() {
    const size_t n = _userInfos.size();
    // A partly selected list has this state off, so the tap selects everyone first and a second
    // tap clears.
    if (_selectAllState) {
        _selectAllState = false;
        for (size_t i = 0; i < n; ++i) {
            if (_checkBoxs[i]) _checkBoxs[i]->setSelected(false);
            _cellState[i] = false;
        }
        _selectedFriends.clear();
        _selectedCount = 0;
    } else {
        _selectAllState = true;
        // Selecting all replaces the order of earlier taps with the list order 1 to n.
        _selectedFriends.clear();
        for (size_t i = 0; i < n; ++i) {
            _selectedFriends.push_back(i + 1);
            if (_checkBoxs[i]) _checkBoxs[i]->setSelected(true);
            _cellState[i] = true;
        }
        _selectedCount = n;
    }
    afterSelection();
}

void InviteFriends::toggle(size_t p) {
    // The tag arrives cast to an unsigned type, so a negative one becomes huge and is rejected
    // here too.
    if (p < 1 || p > _userInfos.size()) return;
    const size_t i = p - 1;
    if (_cellState[i]) {
        _cellState[i] = false;
        // Deselecting closes the gap and selecting again appends: from 1, 2, 3, two taps on 2 give
        // 1, 3 and then 1, 3, 2. invite sends in that order.
        auto it = std::find(_selectedFriends.begin(), _selectedFriends.end(), p);
        if (it != _selectedFriends.end()) _selectedFriends.erase(it);
        if (_checkBoxs[i]) _checkBoxs[i]->setSelected(false);
        --_selectedCount;
    } else {
        _cellState[i] = true;
        _selectedFriends.push_back(p);
        if (_checkBoxs[i]) _checkBoxs[i]->setSelected(true);
        ++_selectedCount;
    }
    afterSelection();
}

void InviteFriends::afterSelection() {
    setBright(node("Button_Invite"), _selectedCount > 0);
    auto* all = dynamic_cast<engine::CheckBox*>(node("CheckBox_Select_All"));
    // The count must be above zero, or an empty list would pass as fully selected. With three
    // friends, 3 selected turns the mark on and 2 turns it off.
    const bool every = _selectedCount > 0 && _selectedCount == _userInfos.size();
    if (all) all->setSelected(every);
    _selectAllState = every;
}

void InviteFriends::onSelect(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    retime();
    if (phase != engine::Widget::TouchEventType::ENDED) return;
    if (sender == node("btn_selectAll")) toggleAll();
    else toggle(static_cast<size_t>(sender->getTag()));
}

void InviteFriends::invite() {
    // With nothing selected the dialog stays open; otherwise the layer is popped after the last
    // invitation is sent.
    if (_selectedCount == 0) return;
    for (size_t p : _selectedFriends)
        if (p >= 1 && p <= _userInfos.size()) kvm::gFriend().invite(_userInfos[p - 1]);
    ovPopLayer();
}

void InviteFriends::onButton(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    if (!onClickercallBackFather(sender, phase)) return;
    if (sender == node("Button_Close")) {
        ovPopLayer();
    } else if (sender == node("Button_Invite")) {
        invite();
    } else if (sender == node("Image_Search_Bar/Button_Close_Search")) {
        // The kept text and the box are both cleared before the full list is rebuilt.
        _text.clear();
        if (_searchBox) _searchBox->setText("");
        initFriendList();
        sender->setVisible(false);
    }
}

void InviteFriends::onEditBox(const std::string& event, engine::EditBox* box) {
    retime();
    searchBoxEvent(event, box, node("Image_Search_Bar/Button_Close_Search"), _text, [this](const std::string& t) { search(t); });
}

void InviteFriends::search(const std::string& text) {
    retime();
    if (text.empty()) {
        initFriendList();
        return;
    }
    // Searches the whole friend list and not the rows on show, so a second search is not narrowed
    // by the first. initFriendList still leaves out the user and those in the room.
    std::vector<std::shared_ptr<kvm::FriendInfo>> found;
    for (const auto& f : kvm::gFriends().getFriends())
        if (friendMatches(text, f->_uid, f->_name ? &*f->_name : nullptr)) found.push_back(f);
    initFriendList(&found);
}

void InviteFriends::evtOnline(const engine::Value& param) {
    auto a = readOnlineAnswer(param);
    if (!a) return;
    for (size_t i = 0; i < _userInfos.size(); ++i) {
        if (_userInfos[i] != a->uid) continue;
        if (engine::Node* on = _cells[i]->getChildByName("Image_Online")) on->setVisible(a->online);
        if (engine::Node* off = _cells[i]->getChildByName("Image_Offline")) off->setVisible(!a->online);
        _lastOnline[i] = a->online ? 1 : 0;
    }
    // Counted afresh from the stored answers, so a repeated answer is not added twice. States 1, 0
    // and -1 give "Online Friends: 1/3".
    _onlineNum = static_cast<int>(std::count(_lastOnline.begin(), _lastOnline.end(), 1));
    setLayoutText(node("BitmapFontLabel_Online"),
                  "Online Friends: " + std::to_string(_onlineNum) + "/" + std::to_string(_userInfos.size()));
}

}  // namespace kv
