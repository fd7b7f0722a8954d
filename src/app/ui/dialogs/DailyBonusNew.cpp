/*
 * Draws a season calendar of day buttons, collects the current day's chips and walks a figure to
 * that day. The constructor copies the items from the reply, picks the panel that fits the number
 * of days and calls drawDays, which repaints from _progress and _cooldown. A tap leads to collect;
 * the answer comes back as an event to onReply, which moves _progress and, after the walk, runs
 * arrive to celebrate, repaint and credit. The sale offer lives in the global g_dailyBonusBoxInfo,
 * which onReply fills and both updateSaleButton and award read.
 */
#include "app/ui/dialogs/DailyBonusNew.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroFigure.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/game/SlotHelper.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_effectSupport.h"
#include "app/model/kvm_bonus.h"
#include "app/model/kvm_service.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/DailyBonusSale.h"
#include "engine/actions/ActionEase.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

using T = engine::Widget::TouchEventType;
constexpr engine::Color3B kGrey{145, 145, 145};

// Returns a reference, so the fallback is a static empty string that outlives the call when no
// sound configuration exists.
const std::string& shared(std::string_view key) {
    static const std::string none;
    const auto* sounds = SoundConfigGlobal::find();
    return sounds ? sounds->sound(999, key) : none;
}

}  // namespace

// The path snakes through rows of seven: days 8, 15, 22 and 29 step into a new row (2), and the
// days within a row alternate between 4 and 3. Day 12 gives 3 and day 18 gives 4.
int DailyBonusNew::walkDirection(int day) {
    if (day == 8 || day == 15 || day == 22 || day == 29) return 2;
    if (day <= 7) return 4;
    if (day >= 9 && day <= 14) return 3;
    if (day >= 16 && day <= 21) return 4;
    if (day >= 23 && day <= 28) return 3;
    return 4;
}

// One coin per full 5000 chips, at most 50: 12000 chips give 2, 4999 give none, 250000 or more
// give 50. Clamping happens in 64 bits, before the cast to int can cut a large amount.
int DailyBonusNew::coinCount(int64_t chips) { return static_cast<int>(std::clamp<int64_t>(chips / 5000, 0, 50)); }

// Numbers the box pictures from the end of the season backwards: the last box still ahead gets 4,
// the one before it 3, and so on down to 1, which then repeats. With boxes on days 7, 14, 21 and
// 28 and progress 10, day 28 gets 4, day 21 gets 3 and day 14 gets 2. Day 7 is past and stays 0,
// which means no box picture.
std::vector<int> DailyBonusNew::boxFrames(const std::vector<bool>& boxDays, int progress) {
    std::vector<int> frames(boxDays.size(), 0);
    int counter = 4;
    for (int i = static_cast<int>(boxDays.size()); i >= 1; --i) {
        if (i <= progress || !boxDays[static_cast<size_t>(i - 1)]) continue;
        frames[static_cast<size_t>(i - 1)] = counter;
        counter = std::max(1, counter - 1);
    }
    return frames;
}

DailyBonusNew::DailyBonusNew(const pb::bonus::DailyBonus& reply) {
    _NAME = kName;
    _has3D = true;
    for (const auto& item : reply.items()) _items.push_back(item);
    // The layouts hold 31 days; a longer season shows its first 31.
    if (_items.size() > static_cast<size_t>(kMaxDays)) _items.resize(kMaxDays);
    // Clamped after the list is cut, so _progress - 1 is a valid index whenever _progress is above
    // 0. A progress of 35 in a season of 31 days becomes 31.
    _progress = std::clamp(reply.progress(), 0, days());
    _cooldown = reply.cooldown();
    _seasonExpire = reply.season_expire();

    // Drops the record an earlier dialog may have left, then stores the last collected day again
    // if it was a box day. _bonus_expire is left alone here, and updateSaleButton needs both keys
    // before it shows the offer.
    auto& box = GlobalVar().g_dailyBonusBoxInfo;
    box.erase("_boxInfo");
    if (_progress > 0 && _items[static_cast<size_t>(_progress - 1)].type() > 0)
        box["_boxInfo"] = kvm::service::messageRecord(_items[static_cast<size_t>(_progress - 1)]);

    DailyBonusSale::loadAtlases();
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    _rootNode = root();
    // Must be set before the lookups below: node() searches under _imgBg and returns null without
    // it.
    _imgBg = root() ? root()->getChildByPath("Panel_public/Image_daily_bg") : nullptr;
    _btnCollect = dynamic_cast<engine::Button*>(node("Button_collect"));
    _btnBack = dynamic_cast<engine::Button*>(node("Button_backtogame"));
    _btnSale = dynamic_cast<engine::Button*>(node("Button_sale"));
    if (_btnBack) _btnBack->setVisible(false);
    // Whole days left, rounded down and not below 0: 36 hours before the end shows 1.
    setLayoutText(node("BitmapFontLabel_mid"),
                  std::to_string(std::max<int64_t>(0, (_seasonExpire - ovGetTime()) / (3600 * 24))));
    if (auto* amount = node("BitmapFontLabel_chips")) {
        amount->setScale(0.5f);
        amount->setVisible(false);
    }
    const int n = days();
    auto* p28 = node("Panel_days_28");
    auto* p30 = node("Panel_days_30");
    // Keeps one of the two panels and removes the other, so _days is where the day buttons are
    // looked up from here on. The larger panel is built for 31 days and loses the buttons and path
    // pieces past the season's end; with 31 days nothing is taken out.
    if (n <= 28) {
        if (p30) p30->removeFromParent();
        _days = p28;
    } else {
        if (p28) p28->removeFromParent();
        _days = p30;
        if (_days) {
            std::vector<const char*> gone;
            if (n == 29) gone = {"Image_way_to_30", "Image_way_to_31", "Button_day_30", "Button_day_31"};
            if (n == 30) gone = {"Image_way_to_31", "Button_day_31"};
            for (const char* g : gone)
                if (auto* x = _days->getChildByName(g)) x->removeFromParent();
        }
    }
    // A season shorter than the panel's days hides the buttons it has no day for.
    if (_days)
        for (int d = n + 1; d <= 28; ++d)
            if (auto* b = _days->getChildByName("Button_day_" + std::to_string(d))) b->setVisible(false);
    if (auto* stars = dynamic_cast<engine::Sprite*>(node("Sprite_stars_light"))) stars->setBlendFunc(engine::BlendFunc::additive());

    const kvm::User* user = kvm::UserGlobal::find();
    auto figure = PlayerPerson::create();
    figure->changePerson(user ? user->getAvatar() : 1);
    figure->turnDirection(2);
    _figure = figure.get();
    if (_imgBg) _imgBg->addChild(figure, 5);
    // The figure starts on the last collected day. With no day collected yet it stands one button
    // width to the left of day 1.
    if (_progress > 0) {
        figure->setPos(dayPosition(_progress));
    } else if (auto* first = dayButton(1)) {
        figure->setPos(dayPosition(1) - engine::Vec2{first->getContentSize().width, 0});
    }

    // One handler serves the three fixed buttons; drawDays attaches the same handler to the day
    // that can be collected.
    for (engine::Button* b : {_btnCollect, _btnBack, _btnSale})
        if (b) b->addTouchEventListener([this](engine::Widget* s, T t) { onClickCallback(s, t); });
    drawDays();
    auto& dispatcher = engine::Director::getInstance().getEventDispatcher();
    // Both listeners capture this and are kept in members so that onExit can remove them from the
    // dispatcher.
    _showListener = engine::EventListenerCustom::create(EventType::EVT_SHOW_LAST_3D_PERSON, [this](engine::EventCustom*) {
        if (!_figure) return;
        _figure->setPersonVisiable(true);
        _figure->turnDirection(2);
        _figure->runAnim("pose", 1);
    });
    dispatcher.addEventListenerWithFixedPriority(_showListener, 1);
    _replyListener = engine::EventListenerCustom::create(EventType::EVT_BONUS_PLAY_DAILY_BONUS, [this](engine::EventCustom* e) {
        if (auto r = pushMessage<pb::bonus::DailyBonusResponse>(e->getUserData())) onReply(*r);
    });
    dispatcher.addEventListenerWithFixedPriority(_replyListener, 1);
    genShowGuideWithType(g_GuideType::type_daily, this, "", {});
}

DailyBonusNew::~DailyBonusNew() { *_alive = false; }

engine::Node* DailyBonusNew::node(const std::string& path) const { return _imgBg ? _imgBg->getChildByPath(path) : nullptr; }

// Null for a day outside the season as well as for a button the layout lacks. Callers rely on this
// when they ask for _progress + 1 after the last day.
engine::Button* DailyBonusNew::dayButton(int day) const {
    if (!_days || day < 1 || day > days()) return nullptr;
    return dynamic_cast<engine::Button*>(_days->getChildByName("Button_day_" + std::to_string(day)));
}

// Day buttons sit in the _days panel, while the figure, coins and amount are placed in _imgBg, so
// the position goes through world space. Without the button or the background the result is the
// origin.
engine::Vec2 DailyBonusNew::dayPosition(int day) const {
    auto* b = dayButton(day);
    if (!b || !_imgBg) return {};
    return _imgBg->convertToNodeSpace(b->getParent()->convertToWorldSpace(b->getPosition()));
}

// True while there is nothing to collect: the cooldown is 0 or still lies ahead. With a cooldown
// of 1000 it is true at time 999 and false from 1000 on.
bool DailyBonusNew::hasGetAward() const { return !(_cooldown != 0 && ovGetTime() >= _cooldown); }

// Repaints the whole calendar from _progress and _cooldown, and can run again at any time: it runs
// on opening, after a refused reply and on arrival.
void DailyBonusNew::drawDays() {
    std::vector<bool> boxDays;
    for (const auto& item : _items) boxDays.push_back(item.type() > 0);
    const auto boxes = boxFrames(boxDays, _progress);
    constexpr auto plist = engine::Widget::TextureResType::PLIST;
    for (int i = days(); i >= 1; --i) {
        engine::Button* b = dayButton(i);
        if (!b) continue;
        // Resets the plain icon first; a box day ahead replaces it further down.
        b->loadTextures("daily_icon_purple.png", "daily_icon_purple.png", "", plist);
        auto* tick = b->getChildByName("Image_gou");
        auto* amount = b->getChildByName("BitmapFontLabel_chips");
        const bool done = i <= _progress;
        b->setEnabled(!done);
        // Touch is off for all days here; only the next collectable day gets it back below.
        b->setTouchEnabled(false);
        b->setBright(!done);
        if (tick) tick->setVisible(done);
        if (amount) amount->setVisible(!done);
        if (done) continue;
        setLayoutText(amount, ovFormatNum2(engine::Value(_items[static_cast<size_t>(i - 1)].chips())));
        if (int box = boxes[static_cast<size_t>(i - 1)]) {
            const std::string frame = "daily_icon_box_" + std::to_string(box) + ".png";
            b->loadTextures(frame, frame, "", plist);
        }
    }
    auto* glow = _days ? _days->getChildByName("Sprite_icon_light") : nullptr;
    auto* stars = node("Sprite_stars_light");
    engine::Button* next = dayButton(_progress + 1);
    // After the last day next is null, so the else branch also covers a finished season.
    if (!hasGetAward() && next) {
        next->setTouchEnabled(true);
        next->addTouchEventListener([this](engine::Widget* s, T t) { onClickCallback(s, t); });
        // Index _progress is day _progress + 1, the one in next; next being non-null proves the
        // index is in range.
        const bool box = _items[static_cast<size_t>(_progress)].type() > 0;
        if (glow) {
            // The glow is a child of the same panel as the button and takes its position directly;
            // the stars are looked up from _imgBg and need dayPosition.
            glow->setPosition(next->getPosition());
            glow->setVisible(true);
            glow->setScale(box ? 1.4f : 1.2f);
            // Stops the loop of an earlier repaint, which would otherwise run alongside the new
            // one.
            glow->stopAllActions();
            glow->runAction(engine::RepeatForever::create(
                engine::Sequence::create(engine::FadeIn::create(0.4f), engine::FadeOut::create(0.8f))));
        }
        if (stars) {
            stars->setPosition(dayPosition(_progress + 1));
            stars->setVisible(true);
            stars->stopAllActions();
            stars->runAction(engine::RepeatForever::create(genAniSinInterval("daily_icon_star_", 1, 10, 0.07f)));
        }
    } else {
        for (engine::Node* n : {glow, stars})
            if (n) n->stopAllActions(), n->setVisible(false);
    }
    // Exactly one of the collect and back buttons shows, depending on whether a day is waiting; a
    // finished season counts as nothing to collect.
    const bool nothingToCollect = hasGetAward() || _progress >= days();
    if (_btnCollect) {
        if (nothingToCollect) _btnCollect->setColor(kGrey);
        _btnCollect->setVisible(!nothingToCollect);
    }
    if (_btnBack) _btnBack->setVisible(nothingToCollect);
    updateSaleButton();
}

// Starts from a hidden button and a stopped countdown, then shows the offer only while no day is
// waiting, a box record exists and its expiry lies ahead.
void DailyBonusNew::updateSaleButton() {
    if (_saleCountdown) unschedule("sale");
    _saleCountdown = false;
    if (_btnSale) _btnSale->setVisible(false);
    const auto& box = GlobalVar().g_dailyBonusBoxInfo;
    const auto& expire = box["_bonus_expire"];
    if (!hasGetAward() || box["_boxInfo"].isNil() || expire.isNil() || expire.asInt(0) <= ovGetTime() || !_btnSale) return;
    _btnSale->setVisible(true);
    _saleCountdown = true;
    // Reads the expiry from the global on each run, since it can be erased or replaced while the
    // countdown runs. A missing value counts as -1 and ends the countdown.
    auto tick = [this] {
        const auto& e = GlobalVar().g_dailyBonusBoxInfo["_bonus_expire"];
        const int64_t left = e.isNil() ? -1 : e.asInt(0) - ovGetTime();
        if (left < 0 || e.asString() == "0") {
            unschedule("sale");
            _saleCountdown = false;
            _btnSale->setVisible(false);
            return;
        }
        setLayoutText(_btnSale->getChildByName("BitmapFontLabel_left_time"), ovFormatNum3(static_cast<double>(left), ":"));
    };
    // The first run fills the label at once. It may also end the countdown, so the flag is checked
    // before scheduling; interval 0 means once per frame.
    tick();
    if (_saleCountdown) schedule([tick](float) { tick(); }, 0, "sale");
}

void DailyBonusNew::onClickCallback(engine::Widget* sender, engine::Widget::TouchEventType type) {
    if (!kvv::effect::greyLook(sender, static_cast<int>(type))) return;
    ovPlayEffect(kClickSound);
    genShowClickAni(sender);
    if (sender == _btnBack) return ovPopLayer();
    if (sender == _btnCollect) {
        if (!hasGetAward()) collect();
        return;
    }
    if (sender == _btnSale) return ovPushLayer(DailyBonusSale::create());
    // Whatever reaches this point is the day button from drawDays, since the three fixed buttons
    // have returned above.
    sender->setEnabled(false);
    collect();
}

// Both the collect button and the day button lead here, so _collecting keeps a second tap from
// sending another request before onReply clears it.
void DailyBonusNew::collect() {
    if (hasGetAward() || _collecting) return;
    _collecting = true;
    if (_btnCollect) {
        _btnCollect->setColor(kGrey);
        _btnCollect->setEnabled(false);
    }
    if (auto* next = dayButton(_progress + 1)) next->setEnabled(false);
    kvm::gBonus().playDailyBonus();
}

void DailyBonusNew::onReply(const pb::bonus::DailyBonusResponse& reply) {
    // A reply that arrives after the dialog has left the scene changes nothing here.
    if (_exited) return;
    _collecting = false;
    _cooldown = reply.cooldown();
    const int next = reply.progress();
    // A day outside the season is neither walked to nor read nor credited: the calendar stays
    // where it was, with the reply's cooldown.
    if (next < 1 || next > days()) {
        logERROR("daily bonus: the collect reply names day " + std::to_string(next) + " of " + std::to_string(days()));
        drawDays();
        return;
    }
    // Set before the walk because dayPosition, arrive and award all read the new day from it. The
    // calendar itself is repainted only on arrival, so the old state stays visible during the
    // walk.
    _progress = next;
    auto& box = GlobalVar().g_dailyBonusBoxInfo;
    // Erases both keys first, so an offer from an earlier day can't survive; they are set again
    // together, and only when the reply carries an expiry.
    box.erase("_boxInfo");
    box.erase("_bonus_expire");
    if (reply.bonus_expire() > 0) {
        box["_boxInfo"] = kvm::service::messageRecord(_items[static_cast<size_t>(_progress - 1)]);
        box["_bonus_expire"] = std::to_string(reply.bonus_expire());
    }
    // Without a figure there is no walk to wait for, so the award follows at once.
    if (!_figure) return arrive();
    _figure->turnDirection(walkDirection(_progress));
    _figure->runAnim("run", 1000);
    _figure->runAction(engine::Sequence::create(engine::MoveTo::create(1.0f, dayPosition(_progress)),
                                                engine::CallFunc::create([this] { arrive(); })));
}

// Needs _progress between 1 and days(), which onReply has checked. The chips credited to the user
// are the calendar item's, the same number that award shows.
void DailyBonusNew::arrive() {
    award();
    drawDays();
    if (auto* user = kvm::UserGlobal::find()) user->addChips(_items[static_cast<size_t>(_progress - 1)].chips());
    if (hasGetAward() && _btnCollect) _btnCollect->setColor(kGrey);
}

void DailyBonusNew::award() {
    const int64_t chips = _items[static_cast<size_t>(_progress - 1)].chips();
    if (_figure) {
        _figure->turnDirection(2);
        _figure->runAnim("huojiang", 1);
    }
    ovPlayEffect(shared("daily_avatar"));
    ovPlayEffect(shared("daily_jackpot"));
    engine::Button* day = dayButton(_progress);
    if (day && _imgBg) {
        const engine::Vec2 start = dayPosition(_progress);
        const auto bounds = day->getBoundingBox();
        const float h = bounds.size.height, w = bounds.size.width;
        auto& rnd = engine::random();
        const int coins = coinCount(chips);
        for (int i = 1; i <= coins; ++i) {
            // Coins are added at depth 10, above the figure at 5, and each removes itself at the
            // end of its sequence.
            auto coin = engine::Sprite::createWithSpriteFrameName("token_" + std::to_string(rnd.nextInt(1, 6)) + ".png");
            coin->setScale(0.4f);
            coin->setPosition(start);
            coin->setName("daily_coin");
            _imgBg->addChild(coin, 10);
            const float d = rnd.nextInt(0, 1) ? 1.0f : -1.0f;
            // Lands 0.1 to 1.0 button widths to the left or right of the day, at the same height.
            const engine::Vec2 target{start.x + 0.1f * static_cast<float>(rnd.nextInt(1, 10)) * w * d, start.y};
            // Six flips of 0.1 seconds fill the 0.6 seconds of the first jump.
            auto flip = engine::Repeat::create(
                engine::Sequence::create(engine::ScaleTo::create(0.05f, 0, 0.4f), engine::ScaleTo::create(0.05f, 0.4f, 0.4f)), 6);
            const float d2 = rnd.nextInt(0, 1) ? 1.0f : -1.0f;
            coin->runAction(engine::Sequence::create(
                engine::DelayTime::create(0.01f * static_cast<float>(i - 1)),
                engine::Spawn::create(engine::JumpTo::create(0.6f, target, h, 1), flip),
                engine::JumpTo::create(0.5f, target, h * 0.1f * static_cast<float>(rnd.nextInt(1, 3)),
                                       static_cast<int>(rnd.nextInt(2, 3))),
                engine::Spawn::create(engine::FadeOut::create(1.0f), engine::RotateBy::create(1.0f, 90 * d2),
                                      engine::MoveBy::create(1.0f, {0.2f * w * d2, 0})),
                engine::RemoveSelf::create()));
        }
        if (auto* amount = node("BitmapFontLabel_chips")) {
            setLayoutText(amount, "+" + ovFormatNum2(engine::Value(chips)));
            // An earlier run leaves the label faded out, so full opacity is restored before it is
            // shown again.
            amount->setOpacity(255);
            amount->setVisible(true);
            amount->setLocalZOrder(10);
            amount->setPosition(start.x, start.y + h / 2);
            amount->stopAllActions();
            amount->runAction(engine::Sequence::create(
                engine::Spawn::create(engine::EaseIn::create(engine::MoveBy::create(3.0f, {0, 1.1f * h}), 5),
                                      engine::EaseIn::create(engine::FadeOut::create(3.0f), 5)),
                engine::CallFunc::create([this] {
                    if (_btnCollect) _btnCollect->setVisible(false);
                    if (_btnBack) _btnBack->setVisible(true);
                })));
        }
    }
    // onReply leaves a record only when the reply had an expiry, so the sale dialog opens by
    // itself just for those days.
    if (!GlobalVar().g_dailyBonusBoxInfo["_boxInfo"].isNil()) ovPushLayer(DailyBonusSale::create());
}

void DailyBonusNew::onExit() {
    // The flag makes the teardown run once and also tells onReply to ignore late replies. The base
    // class is called on each exit.
    if (!_exited) {
        _exited = true;
        // Asks for the director through instance() and checks it, so the listeners are left alone
        // when there is no director.
        if (auto* d = engine::Director::instance()) {
            if (_showListener) d->getEventDispatcher().removeEventListener(_showListener);
            if (_replyListener) d->getEventDispatcher().removeEventListener(_replyListener);
        }
        unschedule("sale");
    }
    BaseUI::onExit();
}

}  // namespace kv
