/*
 * Fills a grid of avatar cells from the config table and the player's level, then turns taps into
 * a selection and OK into a change of the user's avatar. The constructor loads the layout and
 * clones one template row per line of the grid, and dealWithItem prepares each cell. `_cells` is
 * shared by setup, taps and OK; a cell's index is its avatar id minus 1. Touches arrive in
 * onClickCallback, which acts once the base class reports a finished touch. destroy releases the
 * figures and is reached from both onExit and the destructor.
 */
#include "app/ui/dialogs/AvatarNew.h"

#include "app/GameConfig.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_service.h"
#include "app/ui/dialogs/SocialAtlas.h"
#include "app/utils/InfoTools.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/ListView.h"
#include "info.pb.h"
#include "update/LoginLayout.h"

namespace kv {

AvatarNew::AvatarNew() {
    _NAME = kName;
    _has3D = true;
    loadSurface();
    for (const char* name : {"Button_ok", "Button_close"})
        if (auto* b = dynamic_cast<engine::Widget*>(node(name)))
            b->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
}

AvatarNew::~AvatarNew() { destroy(); }

void AvatarNew::onExit() {
    destroy();
    BaseUI::onExit();
}

// Runs once, whichever of onExit and the destructor comes first. The figures are detached while
// `_cells` still refers to them, and resetting `_selectedItem` keeps selectedId from indexing the
// emptied vector.
void AvatarNew::destroy() {
    if (_destroyed) return;
    _destroyed = true;
    for (auto& c : _cells)
        if (c._person) c._person->removeMe();
    _cells.clear();
    _selectedItem = -1;
    if (engine::ListView* l = list()) l->removeAllItems();
}

engine::Node* AvatarNew::node(std::string_view pathInBoard) const {
    engine::Node* board = layoutNode(root(), "Panel_public/Image_purple_board");
    return pathInBoard.empty() ? board : layoutNode(board, pathInBoard);
}

engine::ListView* AvatarNew::list() const { return dynamic_cast<engine::ListView*>(node("ListView_avatarmenu")); }

int AvatarNew::selectedId() const { return _selectedItem < 0 ? 0 : _cells[static_cast<size_t>(_selectedItem)]._avatarId; }

void AvatarNew::loadSurface() {
    loadSocialAtlas();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    engine::ListView* l = list();
    if (!l) return;
    if (auto* tmpl = dynamic_cast<engine::Widget*>(l->getChildByName("Panel_temp"))) {
        tmpl->setTouchEnabled(true);
        // The template becomes the item model before removeAllItems drops it from the list; in the
        // other order there would be nothing left to clone.
        l->setItemModel(tmpl);
    }
    l->removeAllItems();
    if (!l->getItemModel()) return;
    // Sized before the first cell is filled, so dealWithItem can index it directly. A button
    // missing from the layout leaves a default cell with id 0, locked, which tapCell ignores.
    _cells.resize(kRows * kPerRow);
    for (int r = 1; r <= kRows; ++r) {
        l->pushBackDefaultItem();
        engine::Node* row = l->getItems().back().get();
        for (int i = 1; i <= kPerRow; ++i)
            dealWithItem(dynamic_cast<engine::Widget*>(row->getChildByName("Button_avatar" + std::to_string(i))),
                         (r - 1) * kPerRow + i);
    }
}

// Ids run on from row to row: row 2, button 3 gives (2 - 1) * 4 + 3 = 7, kept at index 6.
void AvatarNew::dealWithItem(engine::Widget* item, int avatarId) {
    if (!item) return;
    Cell& c = _cells[static_cast<size_t>(avatarId - 1)];
    c.button = item;
    engine::Node* selected = item->getChildByName("Image_selected");
    engine::Node* name = item->getChildByName("Label_name");
    engine::Node* gray = item->getChildByName("Image_gray");
    const GameConfigTable* config = GameConfigGlobal::find();
    const AvatarRecord* row = config ? config->avatar(avatarId) : nullptr;
    if (!row) {
        for (engine::Node* n : {selected, name, gray})
            if (n) n->setVisible(false);
        item->setEnabled(false);
        item->setBright(false);
        item->setTouchEnabled(false);
        return;
    }
    c._avatarId = avatarId;
    c._person = PlayerPerson::create();
    item->addChild(c._person, 1);
    c._person->changePerson(avatarId);
    c._person->setScale(kFigureScale);
    if (engine::Node* mark = item->getChildByName("Image_avatar")) c._person->setPos(mark->getPosition());
    c._person->turnDirection(0);
    setLayoutText(name, row->name);
    const auto& user = kvm::gUser();
    c.unlocked = row->require_level <= user.getLevel();
    if (gray) gray->setVisible(!c.unlocked);
    if (c.unlocked) {
        // A factor of 1 keeps the cell's scale unchanged under the press feedback. The tag set
        // next carries the avatar id to onClickCallback.
        BaseUI::setPressFactor(item, 1);
        item->setTag(avatarId);
        item->addTouchEventListener([this](engine::Widget* s, engine::Widget::TouchEventType t) { onClickCallback(s, t); });
    } else {
        item->setTouchEnabled(false);
        if (gray) setLayoutText(gray->getChildByName("Label_unlockLevel"), lockText(row->require_level));
    }
    const bool current = avatarId == user.getAvatar();
    if (selected) selected->setVisible(current);
    // Also set when the current avatar is locked, so OK without a tap finds the id unchanged and
    // sends nothing.
    if (current) _selectedItem = avatarId - 1;
}

// Tapping the selected cell again moves no mark but replays the animation. The old mark is hidden
// before `_selectedItem` changes, since that index is the way to find it.
void AvatarNew::tapCell(int avatarId) {
    if (avatarId < 1 || avatarId > kRows * kPerRow) return;
    Cell& c = _cells[static_cast<size_t>(avatarId - 1)];
    if (!c.unlocked || !c.button) return;
    if (_selectedItem != avatarId - 1) {
        if (_selectedItem >= 0)
            if (engine::Widget* old = _cells[static_cast<size_t>(_selectedItem)].button)
                if (engine::Node* mark = old->getChildByName("Image_selected")) mark->setVisible(false);
        _selectedItem = avatarId - 1;
        if (engine::Node* mark = c.button->getChildByName("Image_selected")) mark->setVisible(true);
    }
    const GameConfigTable* config = GameConfigGlobal::find();
    if (c._person) c._person->runAnim(config ? config->kAnimHuishou : std::string("huishou"), 1);
}

// With no selection or an unchanged one this just closes. Otherwise the request goes out and the
// model is changed without waiting for the reply. The callbacks capture the id and not the dialog,
// so they can run after it has closed.
void AvatarNew::pressOk() {
    const int id = selectedId();
    auto& user = kvm::gUser();
    if (id > 0 && id != user.getAvatar()) {
        kvm::service::socket().send("info.set_avatar", kvm::service::fields({{"avatar", id}}),
                                    [id](const MessagePtr&, const std::string& error) {
                                        logINFO("info.set_avatar " + std::to_string(id) + (error.empty() ? " ok" : " " + error));
                                        if (error.empty()) return;
                                        // Refused or lost: the server's own record puts the avatar back.
                                        auto* own = kvm::UserGlobal::find();
                                        if (!own) return;
                                        InfoTools::instance().syncUserInfoWithUid(own->getUid(), [id](const InfoTools::UserInfoPtr& info) {
                                            // The record has already set the model; the event moves the figures.
                                            auto* u = kvm::UserGlobal::find();
                                            // The model already holds the new id from the
                                            // setAvatar below, so it is touched again only when
                                            // the server's record differs.
                                            if (info && u && info->avatar() != id) u->setAvatar(info->avatar());
                                        });
                                    });
        user.setAvatar(id);
        const uint32_t uid = user.getUid();
        // A cached record is edited only if it already has an avatar above 0.
        if (auto own = InfoTools::instance().getUserInfoWithUid(uid); own && own->avatar() > 0)
            InfoTools::editCachedUserInfo(uid, [id](pb::info::UserInfo& r) { r.set_avatar(id); });
    }
    pressClose();
}

void AvatarNew::pressClose() {
    if (auto* stack = DialogStackGlobal::find()) stack->close(this);
}

void AvatarNew::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType phase) {
    // Past this test the touch has ended and `sender` is not null, so its name and tag can be
    // read.
    if (!onClickercallBackFather(sender, phase)) return;
    if (sender->getName() == "Button_ok") pressOk();
    else if (sender->getName() == "Button_close") pressClose();
    else tapCell(sender->getTag());
}

}  // namespace kv
