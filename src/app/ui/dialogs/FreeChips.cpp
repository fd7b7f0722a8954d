/*
 * Runs a dialog with two tabs: one lists gifts received and accepts them through the server, the
 * other lists friends who have had no gift today and sends to the ticked ones. _gifts normally
 * points at the list held by FacebookTools, so accepted gifts leave both at once. On the send tab
 * a friend's tag is its place in _allFriends plus one, and it links the check boxes with the
 * selection; whenever _allFriends changes, the rows must be built again. _initSendGift records
 * whether they are current. Answers arriving late test _alive before they touch the dialog.
 */
#include "app/ui/dialogs/FreeChips.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroImage.h"
#include "app/DialogStack.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_service.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/utils/FacebookTools.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/TextField.h"
#include "facebook.pb.h"
#include "main.pb.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

using T = engine::Widget::TouchEventType;

// Does nothing where the native wrappers are absent.
void nativeSpinner(bool show) {
    if (!cpphelper::NativeWrappers::find()) return;
    if (show) PlatformHelper::getInstance().showLoading();
    else PlatformHelper::getInstance().hideLoading();
}

// Changes the letters a to z alone; other bytes, such as accented letters in UTF-8, stay as they
// are and so match in the same case only.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void setShown(engine::Node* n, bool shown) {
    if (n) n->setVisible(shown);
}

// An empty uid or "0" counts as no account, and the view then keeps the picture it has.
void bindPicture(engine::Node* view, const std::string& fbUid) {
    auto* image = dynamic_cast<engine::ImageView*>(view);
    if (!image || fbUid.empty() || fbUid == "0" || !cpphelper::NativeWrappers::find()) return;
    if (auto address = FbHelper::getInstance().getFbUserIconUrl(fbUid)) ovImageBinding(image, *address);
}

// Acts on the end of a touch alone, so a press that is cancelled does nothing. A node that is
// missing or no widget is passed over.
void onRelease(engine::Node* n, std::function<void()> action) {
    auto* w = dynamic_cast<engine::Widget*>(n);
    if (!w) return;
    w->addTouchEventListener([action = std::move(action)](engine::Widget*, T t) {
        if (t == T::ENDED) action();
    });
}

}  // namespace

// Takes out the candidates already on today's record. The walk goes from the end, so an erase does
// not shift the places still to be visited.
std::vector<FacebookFriendEntry> FreeChips::sendList(std::vector<FacebookFriendEntry> candidates,
                                                     const engine::Value& sentToday) {
    std::vector<engine::Value> sent(sentToday.items().begin(), sentToday.items().end());
    for (size_t c = candidates.size(); c-- > 0;) {
        const engine::Value uid(candidates[c].uid);
        // Stops at index 1: entry 0 of the record is not compared as a uid. With a record of {x,
        // 12, 15} and candidates 11, 12 and 15, only 11 is left.
        for (size_t s = sent.size(); s-- > 1;) {
            // The fallbacks differ, so two values that both lack a number do not count as the same
            // friend.
            if (sent[s].asReal(-1) != uid.asReal(-2)) continue;
            candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(c));
            // A record entry is used up by its match: if 12 is recorded once but is a candidate
            // twice, the earlier candidate stays.
            sent.erase(sent.begin() + static_cast<std::ptrdiff_t>(s));
            break;
        }
    }
    return candidates;
}

bool FreeChips::matches(const std::string& search, const FacebookFriendEntry& f) {
    if (search.empty()) return true;
    // A uid is matched as typed and a name without regard to case, both anywhere inside: "an"
    // finds "Dana".
    return f.uid.find(search) != std::string::npos || upper(f.name).find(upper(search)) != std::string::npos;
}

FreeChips::FreeChips() {
    _NAME = kName;
    _has3D = true;
    // A pointer and not a copy, so changes to the shared list show here the next time the tab is
    // drawn.
    _gifts = &FacebookTools::instance().getGifts();
    _allFriends = sendList(FacebookTools::instance().getGiftFriends(), ov_getHasSendGiftFriendToday());
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    _board = root() ? root()->getChildByName("Panel_Bg") : nullptr;
    if (auto* list = dynamic_cast<engine::ListView*>(node("Panel_CollectChips/ListView_Collect"))) {
        // The model row is an item of the list itself, so it has to be taken and held before the
        // list is emptied.
        _collectRowModel = list->getChildByName("panel_Friend_Bar");
        list->removeAllItems();
    }
    if (auto* list = dynamic_cast<engine::ListView*>(node("Panel_SendChips/ListView_SendChips"))) {
        _sendRowModel = list->getChildByName("Panel_Template");
        list->removeAllItems();
    }
    if (engine::Node* field = node("Panel_SendChips/Image_Search_Bar_Bg/TextField_Search")) {
        auto edit = engine::EditBox::create(field->getContentSize());
        edit->setPosition(field->getPosition());
        edit->setAnchorPoint(field->getAnchorPoint());
        edit->setPlaceHolder("Search for friends");
        edit->setMaxLength(20);
        edit->setFont("Paint Boy", 20);
        edit->setReturnType(engine::EditBox::KeyboardReturnType::DONE);
        edit->setName("EditBox_Search");
        field->getParent()->addChild(edit);
        field->setVisible(false);
        // A raw pointer: the parent the box was added to keeps it.
        _edit = edit.get();
        edit->registerEditBoxHandler([this](const std::string& event, engine::EditBox* box) {
            auto* clear = node("Panel_SendChips/Image_Search_Bar_Bg/Button_Cancel");
            if (event == "began") setShown(clear, true);
            else if (event == "changed") search(box->getText());
            else if (event == "return") {
                // Stores the text without a new search; the changes before it have already
                // filtered the list.
                _text = box->getText();
                if (_text.empty()) setShown(clear, false);
            }
        });
    }
    setShown(node("Panel_SendChips/Image_Search_Bar_Bg/Button_Cancel"), false);
    // Binds a button by its path; the action runs when onClickercallBackFather accepts the touch.
    // A path that leads to no widget is skipped.
    auto pressed = [this](const char* path, std::function<void()> action) {
        if (auto* w = dynamic_cast<engine::Widget*>(node(path)))
            w->addTouchEventListener([this, action = std::move(action)](engine::Widget* s, T t) {
                if (onClickercallBackFather(s, t)) action();
            });
    };
    pressed("Button_Close", [this] { close(); });
    pressed("Panel_CollectChips/Button_SendChips", [this] { showSendTab(); });
    pressed("Panel_CollectChips/Panel_None/Button_ClickHere", [this] { showSendTab(); });
    pressed("Panel_CollectChips/Panel_None/Button_SendChips", [this] { showSendTab(); });
    pressed("Panel_CollectChips/Button_Collect_All", [this] { collectAll(); });
    pressed("Panel_SendChips/Button_CollectChips", [this] { showCollectTab(); });
    pressed("Panel_SendChips/Button_SendChips", [this] { send(); });
    pressed("Panel_SendChips/Image_Search_Bar_Bg/Button_Cancel", [this] {
        if (_edit) _edit->setText("");
        setShown(node("Panel_SendChips/Image_Search_Bar_Bg/Button_Cancel"), false);
        // Called directly, so refilling the list does not depend on setText() raising a "changed"
        // event.
        search("");
    });
    if (auto* box = dynamic_cast<engine::CheckBox*>(node("Panel_SendChips/INVITE_FRIENDS_sduik/CheckBox_SelectAll")))
        box->addEventListener([this](engine::Widget*, engine::CheckBox::EventType e) {
            selectAll(e == engine::CheckBox::EventType::SELECTED);
        });
    // This button has no tick of its own, so it flips _state, the last known answer to whether
    // everyone is selected.
    onRelease(node("Panel_SendChips/INVITE_FRIENDS_sduik/btn_selectAll"), [this] { selectAll(!_state); });
    // Comes last because it needs the row model and the gift list. The send rows are not built
    // until their tab is first shown.
    showCollectTab();
}

FreeChips::~FreeChips() { *_alive = false; }

engine::Node* FreeChips::node(const std::string& path) const { return _board ? _board->getChildByPath(path) : nullptr; }

engine::CheckBox* FreeChips::rowCheckBox(int tag) const {
    auto it = _checkBoxs.find(tag);
    return it == _checkBoxs.end() ? nullptr : it->second;
}

// The figure is created the first time and kept in the caller's reference; later calls just play
// its clip again. Without a "Node_Avatar" it stands at the panel's origin.
void FreeChips::showNone(engine::Node* panel, engine::RefPtr<engine::Node>& hostess) {
    setShown(panel, true);
    if (!panel) return;
    if (!hostess) {
        engine::Node* place = panel->getChildByName("Node_Avatar");
        auto figure = ov_Born_person3D(999, place ? place->getPosition() : engine::Vec2{}, 5, "IntroKiss");
        hostess = figure;
        panel->addChild(figure);
        return;
    }
    if (auto* person = dynamic_cast<PlayerPerson*>(hostess.get())) person->runAnim("IntroKiss", 1);
}

// Draws the tab afresh from _gifts on each call, so it also serves as the refresh after a gift has
// been collected.
void FreeChips::showCollectTab() {
    _collectTab = true;
    setShown(node("Panel_CollectChips"), true);
    setShown(node("Panel_SendChips"), false);
    auto* list = dynamic_cast<engine::ListView*>(node("Panel_CollectChips/ListView_Collect"));
    auto* all = node("Panel_CollectChips/Button_Collect_All");
    auto* none = node("Panel_CollectChips/Panel_None");
    if (_gifts->empty()) {
        setShown(all, false), setShown(list, false);
        showNone(none, _collectHostess);
        return;
    }
    setShown(all, true), setShown(list, true), setShown(none, false);
    if (!list) return;
    list->removeAllItems();
    auto* model = dynamic_cast<engine::Widget*>(_collectRowModel.get());
    for (size_t i = 0; model && i < _gifts->size(); ++i) {
        const auto& g = (*_gifts)[i];
        auto row = model->clone();
        bindPicture(row->getChildByName("Image_Head"), g.senderUid);
        setLayoutText(row->getChildByName("Text_Name"), g.senderName);
        setLayoutText(row->getChildByName("Text_Description"), g.message);
        setShown(row->getChildByName("Button_Cancel"), false);
        // The row remembers the request id and not its index, because indexes shift when gifts
        // leave: once gift 0 is gone, gift 2 is found at 1. An id no longer listed does nothing.
        const std::string requestId = g.requestId;
        if (auto* b = dynamic_cast<engine::Widget*>(row->getChildByName("Button_Collect")))
            b->addTouchEventListener([this, requestId](engine::Widget* s, T t) {
                if (!onClickercallBackFather(s, t)) return;
                for (size_t k = 0; k < _gifts->size(); ++k)
                    if ((*_gifts)[k].requestId == requestId) return collectOne(k);
            });
        list->pushBackCustomItem(row);
    }
}

void FreeChips::showSendTab() {
    _collectTab = false;
    setShown(node("Panel_CollectChips"), false);
    setShown(node("Panel_SendChips"), true);
    const bool any = !_allFriends.empty();
    for (const char* p : {"Panel_SendChips/ListView_SendChips", "Panel_SendChips/Button_SendChips",
                          "Panel_SendChips/INVITE_FRIENDS_sduik", "Panel_SendChips/font_KavoriaFriends",
                          "Panel_SendChips/Image_Search_Bar_Bg"})
        setShown(node(p), any);
    if (!any) return showNone(node("Panel_SendChips/Panel_None"), _sendHostess);
    setShown(node("Panel_SendChips/Panel_None"), false);
    // Rows that are still current are kept, so going to the other tab and back does not lose the
    // ticks.
    if (!_initSendGift) buildSendRows();
}

// Lays the friends out two to a row: even places start a new row in "Image_Bar_1" and odd ones
// fill "Image_Bar_2" of the same row. Three friends give two rows, the second with its right half
// hidden.
void FreeChips::buildSendRows() {
    auto* list = dynamic_cast<engine::ListView*>(node("Panel_SendChips/ListView_SendChips"));
    auto* model = dynamic_cast<engine::Widget*>(_sendRowModel.get());
    // The map holds raw pointers to boxes inside the rows, so it is emptied before the rows go.
    _checkBoxs.clear();
    if (list) list->removeAllItems();
    engine::RefPtr<engine::Widget> row;
    for (size_t i = 0; i < _allFriends.size(); ++i) {
        const int tag = static_cast<int>(i) + 1;
        if (i % 2 == 0) {
            if (!model || !list) break;
            row = model->clone();
            list->pushBackCustomItem(row);
            setShown(row->getChildByName("Image_Bar_2"), false);
        }
        engine::Node* cell = row->getChildByName(i % 2 == 0 ? "Image_Bar_1" : "Image_Bar_2");
        if (!cell) continue;
        cell->setVisible(true);
        bindPicture(cell->getChildByName("Image_Head"), _allFriends[i].uid);
        setLayoutText(cell->getChildByName("Text_Nickname"), _allFriends[i].name);
        if (auto* box = dynamic_cast<engine::CheckBox*>(cell->getChildByName("CheckBox_Select"))) {
            box->setTag(tag);
            _checkBoxs[tag] = box;
            box->addEventListener([this, tag](engine::Widget*, engine::CheckBox::EventType e) {
                rowBox(tag, e == engine::CheckBox::EventType::SELECTED);
            });
        }
    }
    _selectedCount = static_cast<int>(_allFriends.size());
    // A rebuilt list starts fully ticked. Earlier choices cannot be carried over as they are,
    // since their tags name places in the old list.
    tickAll(true);
    _initSendGift = true;
}

// Fills the selection straight from _allFriends and then sets the boxes to agree, together with
// the select-all box and _state.
void FreeChips::tickAll(bool on) {
    _selectedFriends.clear();
    if (on)
        for (size_t i = 0; i < _allFriends.size(); ++i) _selectedFriends.push_back({static_cast<int>(i) + 1, _allFriends[i].uid});
    for (auto& [tag, box] : _checkBoxs) box->setSelected(on);
    if (auto* all = dynamic_cast<engine::CheckBox*>(node("Panel_SendChips/INVITE_FRIENDS_sduik/CheckBox_SelectAll")))
        all->setSelected(on);
    _state = on;
}

void FreeChips::selectAll(bool on) { tickAll(on); }

// Keeps the selection and the select-all box in step with one row. Of three friends, unticking tag
// 2 leaves 1 and 3 and clears select-all; ticking it again gives 1, 3, 2, which reaches
// _selectedCount and sets select-all once more.
void FreeChips::rowBox(int tag, bool ticked) {
    auto* all = dynamic_cast<engine::CheckBox*>(node("Panel_SendChips/INVITE_FRIENDS_sduik/CheckBox_SelectAll"));
    if (ticked) {
        // Tags start at 1, so the friend is at tag - 1; a tag outside the present list is ignored.
        if (tag < 1 || static_cast<size_t>(tag) > _allFriends.size()) return;
        _selectedFriends.push_back({tag, _allFriends[static_cast<size_t>(tag - 1)].uid});
        if (static_cast<int>(_selectedFriends.size()) == _selectedCount) {
            if (all) all->setSelected(true);
            _state = true;
        }
        return;
    }
    auto it = std::find_if(_selectedFriends.begin(), _selectedFriends.end(), [tag](const Selected& s) { return s.tag == tag; });
    if (it != _selectedFriends.end()) _selectedFriends.erase(it);
    if (all) all->setSelected(false);
    _state = false;
}

// Starts from the complete friend list each time, not from the last result, so a shorter search
// text brings friends back. It leaves the rows alone: the caller has to have them rebuilt.
void FreeChips::rebuildSendList() {
    auto list = sendList(FacebookTools::instance().getGiftFriends(), ov_getHasSendGiftFriendToday());
    std::erase_if(list, [this](const FacebookFriendEntry& f) { return !matches(_text, f); });
    _allFriends = std::move(list);
}

// _text must be set first, as rebuildSendList() filters by it. The rebuilt rows replace the old
// selection with everyone found.
void FreeChips::search(const std::string& text) {
    _text = text;
    _initSendGift = false;
    rebuildSendList();
    buildSendRows();
}

void FreeChips::send() {
    if (_selectedFriends.empty()) return ovPushLayer(MessageUI::create(1, kSelectAFriend));
    std::vector<std::string> uids;
    for (const auto& s : _selectedFriends) uids.push_back(s.fid);
    auto alive = _alive;
    FacebookTools::instance().sendGifts(uids, [this, alive, uids] {
        // Recorded before the test of _alive, so the gifts count as sent today even if the dialog
        // has closed. It must also come before rebuildSendList(), which uses the record to leave
        // these friends out.
        for (const auto& uid : uids) ov_addHasSendGiftFriendToday(uid);
        if (!*alive) return;
        // Makes showSendTab() build new rows; if no friend is left it shows the empty panel
        // instead.
        _initSendGift = false;
        rebuildSendList();
        showSendTab();
    });
}

void FreeChips::collectOne(size_t index) {
    if (index >= _gifts->size()) return;
    const std::string requestId = (*_gifts)[index].requestId;
    nativeSpinner(true);
    auto alive = _alive;
    // Remembers which list the gift came from, because collectAll() may have switched _gifts
    // before the answer arrives.
    auto* gifts = _gifts;
    kvm::service::socket().send(
        "facebook.accept", kvm::service::fields({{"request_id", requestId}}),
        [this, alive, gifts, requestId](const MessagePtr& reply, const std::string& error) {
            nativeSpinner(false);
            // Only a booked gift leaves the list: a lost answer or a refusal keeps it to try again.
            // A gift the server booked before (its answer was lost) leaves with nothing credited.
            const auto* r = kvm::service::okReply<pb::facebook::AcceptResponse>(reply, error);
            if (!r && error != kAlreadyCollected) return;
            auto drop = [&](std::vector<FacebookGiftEntry>& list) {
                std::erase_if(list, [&](const FacebookGiftEntry& g) { return g.requestId == requestId; });
            };
            auto* tools = FacebookToolsGlobal::find();
            if (tools) drop(tools->getGifts());
            // The list may be _emptied, a member of this dialog, so it is used only while the
            // dialog lives. When it is the shared list, the gift has just been taken out above.
            if (*alive && (!tools || gifts != &tools->getGifts())) drop(*gifts);
            // Credits the bonus named in the reply, also when the dialog has closed meanwhile. An
            // already collected gift has no reply here and adds nothing.
            if (r)
                if (auto* user = kvm::UserGlobal::find()) user->addChips(r->bonus());
            if (*alive) showCollectTab();
        });
}

// Sends one request per gift and lets the last answer finish the job, whichever gift it belongs
// to.
void FreeChips::collectAll() {
    if (_gifts->empty()) return;
    nativeSpinner(true);
    // Shared by the callbacks, so they count together: with three gifts the first two answers
    // return early and the third goes on to hide the spinner.
    auto answered = std::make_shared<size_t>(0);
    const size_t total = _gifts->size();
    auto alive = _alive;
    for (const auto& g : *_gifts)
        kvm::service::socket().send(
            "facebook.accept", kvm::service::fields({{"request_id", g.requestId}}),
            [this, alive, answered, total](const MessagePtr& reply, const std::string& error) {
                // A failed answer credits nothing but is still counted below; otherwise the
                // spinner would stay.
                if (const auto* r = kvm::service::okReply<pb::facebook::AcceptResponse>(reply, error))
                    if (auto* user = kvm::UserGlobal::find()) user->addChips(r->bonus());
                if (++*answered < total) return;
                nativeSpinner(false);
                if (auto* tools = FacebookToolsGlobal::find()) tools->updateGifts();
                if (!*alive) return;
                _emptied.clear();
                // The dialog turns to an empty list of its own and shows the panel for no gifts,
                // while the shared list is left to the update asked for above.
                _gifts = &_emptied;
                showCollectTab();
            });
}

void FreeChips::close() {
    // Asks for an update when gifts are still listed; after collectAll() has emptied the view,
    // that update has already been requested.
    if (!_gifts->empty()) FacebookTools::instance().updateGifts();
    ovPopLayer();
}

// Announces the gift number event if the event centre still exists, then takes down both hostess
// figures and drops the references, so a later showNone() would create new ones.
void FreeChips::onExit() {
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_SHOW_FRIENDUI_GIFT_NUMBER, true);
    for (auto* h : {&_collectHostess, &_sendHostess})
        if (*h) {
            // A PlayerPerson leaves through its own removeMe(); another kind of node is simply
            // taken from its parent.
            if (auto* person = dynamic_cast<PlayerPerson*>(h->get())) person->removeMe();
            else (*h)->removeFromParent();
            *h = nullptr;
        }
    BaseUI::onExit();
}

}  // namespace kv
