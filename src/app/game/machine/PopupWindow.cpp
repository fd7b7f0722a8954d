/*
 * Builds a machine's pop-up from a table of kinds and runs it until its button or a delay ends it.
 * create looks the kind up and calls build, which puts the layout on the host, starts sound and
 * text, and hands the object to the button's listener; press then credits, announces the close and
 * takes the nodes down. The jackpot adds a per-frame count and a touch layer, both holding weak
 * references. Separate from all this, the last part keeps a three-node overlay in one shared
 * table.
 */
#include "app/game/machine/PopupWindow.h"

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_user.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/Widget.h"
#include "update/LoginLayout.h"

namespace kv {
namespace {

constexpr char kCountKey[] = "popup_jackpot_count";

// One row per kind that has a pop-up. openEnd is the frame where the opening animation stops; a
// null buttonPath means there is no button to wire. credits is just half of the condition: press
// also asks for the opener's _credit.
struct PopupKind {
    const char* kind;
    const char* layout;
    int openEnd;
    const char* buttonPath;
    bool credits;
};

// Null means that the kind has no pop-up. The table is static, so the returned row stays valid
// after the call.
const PopupKind* kindOf(std::string_view kind) {
    static const PopupKind kinds[] = {
        {PopupWindowType::FREE_SPIN, "FreeSpin.csb", 20, "Sprite_FreeSpin/Button_Start", true},
        {PopupWindowType::FREE_SPIN_OVER, "FreeSpinIncome.csb", 20, "Sprite_FreeSpin/Button_Collect", false},
        {PopupWindowType::JACK_POT, "Jackpot.csb", 40, "jack_pot_dlg/collectBtn", true},
        {PopupWindowType::FIVE_OF_KIND, "5ofKind.csb", 20, nullptr, false},
    };
    for (const PopupKind& s : kinds)
        if (kind == s.kind) return &s;
    return nullptr;
}

// Takes the member to read, so that callers need no check of their own: without a sound table the
// name comes back empty.
std::string sound(std::string SoundConfigTable::*name) {
    const SoundConfigTable* s = SoundConfigGlobal::find();
    return s ? s->*name : std::string();
}

}  // namespace

PopupWindow::PopupWindow(engine::Node* host, int64_t amount, std::string_view kind)
    : _host(host), _kind(kind), _amount(amount) {}

std::shared_ptr<PopupWindow> PopupWindow::create(engine::Node* host, int64_t amount, std::string_view kind, bool credit) {
    if (!host || !kindOf(kind)) return nullptr;
    auto p = std::make_shared<PopupWindow>(host, amount, kind);
    p->_credit = credit;
    // Building can't move into the constructor: build calls shared_from_this, which needs a
    // shared_ptr that already owns the object.
    p->build();
    return p;
}

engine::Node* PopupWindow::catcher() const { return _catcher.get(); }

void PopupWindow::build() {
    const PopupKind& kind = *kindOf(_kind);
    auto layout = engine::LayoutLoader::createNode(kind.layout);
    _popup = layout.get();
    _host->addChild(layout, kZOrder, kTag);
    auto timeline = engine::LayoutLoader::createTimeline(kind.layout);
    if (timeline) {
        layout->runAction(timeline);
        timeline->gotoFrameAndPlay(0, kind.openEnd, false);
    }

    if (_kind == PopupWindowType::FREE_SPIN) {
        _soundId = ovPlayEffect(sound(&SoundConfigTable::SOUND_TIGER_FREESPIN_START));
    } else if (_kind == PopupWindowType::FREE_SPIN_OVER) {
        ovPlayEffect(sound(&SoundConfigTable::SOUND_TIGER_FREESPIN_WIN));
        setLayoutText(layoutNode(_popup, "Sprite_FreeSpin/BitmapFontLabel_Won"), ovFormatNum1(_amount));
    } else if (_kind == PopupWindowType::JACK_POT) {
        _soundId = ovPlayEffect(sound(&SoundConfigTable::SOUND_SLOTS_BIGWIN));
        // At most 99 steps: the amount over 99, rounded up.
        _step = _amount > 0 ? (_amount + 98) / 99 : 0;
        _counter = 0;
        _counting = true;
        std::weak_ptr<PopupWindow> weak = shared_from_this();
        // Interval 0 ticks on every frame. The weak reference keeps the timer from prolonging the
        // object's life, and the key lets stopCount cancel this timer alone.
        _popup->schedule([weak](float) {
            if (auto self = weak.lock()) self->countStep();
        }, 0, kCountKey);
        buildCatcher();
    } else if (_kind == PopupWindowType::FIVE_OF_KIND) {
        ovPlayEffect(sound(&SoundConfigTable::SOUND_SLOTS_5OFKIND));
        if (timeline) {
            engine::Node* popup = _popup;
            // A frame event in the opening animation starts a second timeline on the same node,
            // which then repeats frames 20 to 90.
            timeline->setFrameEventCallFunc([popup, file = std::string(kind.layout)](const engine::FrameEvent&) {
                auto loop = engine::LayoutLoader::createTimeline(file);
                if (!loop) return;
                popup->runAction(loop);
                loop->gotoFrameAndPlay(20, 90, true);
            });
        }
        engine::Node* host = _host;
        // The closing step captures the host and not this object: five of a kind has no button
        // listener to hold the object, so it may be gone before the three seconds are over. The
        // pop-up is found by its tag; if it has already left, just the event goes out.
        _host->runAction(engine::Sequence::create(
            engine::DelayTime::create(3.0f), engine::CallFunc::create([host] {
                if (engine::Node* p = host->getChildByTag(kTag)) p->removeFromParent();
                ovEvtDispatcher(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW);
            })));
    }

    if (kind.buttonPath) {
        if (auto* b = dynamic_cast<engine::Widget*>(layoutNode(_popup, kind.buttonPath))) {
            // A strong reference on purpose: it keeps the object alive with the button after the
            // opener drops what create returned. A weak one here would leave the button without an
            // object to press.
            auto self = shared_from_this();
            b->addTouchEventListener([self](engine::Widget*, engine::Widget::TouchEventType t) {
                if (t == engine::Widget::TouchEventType::ENDED) self->press();
            });
        }
    }
}

// Lies under the pop-up and swallows the touches that reach it, so they don't go on to the room. A
// touch works in two halves: its start freezes the count, its end writes the full amount.
void PopupWindow::buildCatcher() {
    _catcher = engine::Layer::create();
    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    std::weak_ptr<PopupWindow> weak = shared_from_this();
    listener->onTouchBegan = [weak](engine::Touch*, engine::Event*) {
        if (auto self = weak.lock()) self->stopCount();
        return true;
    };
    listener->onTouchEnded = [weak](engine::Touch*, engine::Event*) {
        if (auto self = weak.lock()) self->showFullAmount();
    };
    engine::Director::getInstance().getEventDispatcher().addEventListenerWithSceneGraphPriority(listener, _catcher.get());
    _host->addChild(_catcher, kCatcherZOrder);
}

void PopupWindow::countStep() {
    if (!_counting || !_popup) return;
    engine::Node* label = layoutNode(_popup, "jack_pot_dlg/BitmapFontLabel_1");
    if (_counter < _amount) {
        // The last step may pass the amount: 1000 counts in steps of 11 and shows 1001 on the 91st
        // tick. The next tick finds the counter no longer below the amount, stops the timer and
        // writes exactly 1000.
        _counter += _step;
        setLayoutText(label, ovFormatNum1(_counter));
        return;
    }
    stopCount();
    setLayoutText(label, ovFormatNum1(_amount));
    // A completed count leaves counter() at 0, while one cut short by a touch keeps the value it
    // had reached.
    _counter = 0;
}

// May be called repeatedly and for kinds that don't count: the touch, the final tick and press all
// come here, and without a running count it does nothing.
void PopupWindow::stopCount() {
    if (!_counting) return;
    _counting = false;
    if (_popup) _popup->unschedule(kCountKey);
}

void PopupWindow::showFullAmount() {
    if (_popup) setLayoutText(layoutNode(_popup, "jack_pot_dlg/BitmapFontLabel_1"), ovFormatNum1(_amount));
}

std::string PopupWindow::spinsWonText(int spins) {
    return std::to_string(spins) + (spins == 1 ? " FREE SPIN" : " FREE SPINS");
}

// Does nothing for other kinds, or after press, which clears _popup.
void PopupWindow::showSpinsWon(int spins) {
    if (_popup && _kind == PopupWindowType::FREE_SPIN)
        setLayoutText(layoutNode(_popup, "Sprite_FreeSpin/BitmapFontLabel_Num"), spinsWonText(spins));
}

void PopupWindow::press() {
    if (_closed) return;
    // Set before anything else, so that a second touch, or a listener of the close event that
    // calls press again, can't credit twice.
    _closed = true;
    // Removing the pop-up can destroy the button listener that holds the last reference; this one
    // keeps the object valid to the end of the method.
    auto keep = shared_from_this();
    ovPlayEffect(sound(&SoundConfigTable::SOUND_CLICK));
    const PopupKind* kind = kindOf(_kind);
    // The row and the opener must both agree. FREE_SPIN_OVER has credits false, so its Collect
    // adds no chips here even when credit is true. Crediting comes before the event, so its
    // listeners run after the chips were added.
    if (kind && kind->credits && _credit)
        if (auto* user = kvm::UserGlobal::find()) user->addChips(_amount);
    stopCount();
    // Set for the free-spin and jackpot sounds; the other kinds keep no id, so their sounds aren't
    // cut off here.
    if (_soundId >= 0) {
        ovStopEffect(_soundId);
        _soundId = -1;
    }
    // The listeners run while the pop-up is still on the host.
    if (auto* centre = EventCenterGlobal::find()) centre->sendEvent(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW);
    if (_catcher) {
        _catcher->removeFromParent();
        _catcher = nullptr;
    }
    if (_host)
        if (engine::Node* p = _host->getChildByTag(kTag)) p->removeFromParent();
    _popup = nullptr;
}

// A missing node, child or box leaves the flag as it is. The box's state isn't read here either:
// the flag stays true until the first event from the box.
void PopupWindow::setShareCheckBox(engine::Node* node, const std::string& childName) {
    if (!node) return;
    engine::Node* child = node->getChildByName(childName);
    auto* box = child ? dynamic_cast<engine::CheckBox*>(child->getChildByName("CheckBox_Share")) : nullptr;
    if (!box) return;
    std::weak_ptr<PopupWindow> weak = shared_from_this();
    box->addEventListener([weak, box](engine::Widget*, engine::CheckBox::EventType) {
        ovPlayEffect(sound(&SoundConfigTable::SOUND_CLICK));
        if (auto self = weak.lock()) self->_share = box->isSelected();
    });
}

// ---- the older big-win overlay -----------------------------------------------------------------

struct ShowBigWin::Table {
    engine::RefPtr<engine::Node> mask, image, label;
};

std::shared_ptr<ShowBigWin::Table>& ShowBigWin::table() {
    static std::shared_ptr<Table> shared = std::make_shared<Table>();
    return shared;
}

ShowBigWin ShowBigWin::create() { return ShowBigWin(table()); }

engine::Node* ShowBigWin::mask() const { return _table ? _table->mask.get() : nullptr; }
engine::Node* ShowBigWin::image() const { return _table ? _table->image.get() : nullptr; }
engine::Node* ShowBigWin::label() const { return _table ? _table->label.get() : nullptr; }

// Clears the references as well as the parents, so a second call finds nothing to do. Every handle
// shares the table, so its three getters then give null.
void ShowBigWin::remove() {
    if (!_table) return;
    for (auto* part : {&_table->mask, &_table->image, &_table->label}) {
        if (*part) (*part)->removeFromParent();
        *part = nullptr;
    }
}

void CreateShowBigWin(engine::Node* node) {
    if (!node) return;
    const engine::Vec2 centre = ovGetVisiablePosition(0.5f, 0.5f);
    auto& t = *ShowBigWin::table();
    // Takes down the earlier overlay first, even one on another host, as the table has room for
    // one set of nodes.
    ShowBigWin::create().remove();
    auto mask = engine::Sprite::createWithSpriteFrameName("2048_two1.png");
    mask->setColor({0, 0, 0});
    mask->setOpacity(200);
    mask->setPosition(centre);
    // The mask covers the visible area whatever the frame's size.
    const engine::Size vis = ovGetVisiableSize();
    const engine::Size m = mask->getContentSize();
    // Each axis has its own factor: a 64 by 64 frame over a visible area of 1280 by 720 is scaled
    // by 20 and 11.25. The check avoids a division by zero for an empty frame.
    if (m.width > 0 && m.height > 0) mask->setScale(vis.width / m.width, vis.height / m.height);
    node->addChild(mask, 890);
    auto image = engine::Sprite::createWithSpriteFrameName("bigWin_back.png");
    image->setPosition(centre);
    node->addChild(image, 1000);
    auto label = engine::LabelBMFont::create("1,222,222", "res/gold_zi.fnt");
    label->setPosition(centre);
    node->addChild(label, 1102);
    t.mask = mask;
    t.image = image;
    t.label = label;
}

}  // namespace kv
