#include "app/game/machine/OlderPickGames.h"

#include <algorithm>

#include "app/AppMacro.h"
#include "app/AppMacroScene.h"
#include "app/ShortCode.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/events/EventDispatcher.h"
#include "engine/events/EventListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Widget.h"
#include "update/LoginLayout.h"

namespace kv {

namespace {

// A listener on the layer that takes every touch, so nothing below reacts.
void swallowTouches(engine::Node* layer) {
    auto listener = engine::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(listener, layer);
}

engine::Widget* widgetAt(engine::Node* root, const std::string& name) {
    return root ? dynamic_cast<engine::Widget*>(root->findChildByName(name)) : nullptr;
}

engine::Sprite* spriteAt(engine::Node* root, const std::string& name) {
    return root ? dynamic_cast<engine::Sprite*>(root->findChildByName(name)) : nullptr;
}

// Disables the named button for good; false when it was already (a card or tile turns once).
bool takeButton(engine::Node* root, const std::string& name) {
    engine::Widget* button = widgetAt(root, name);
    if (!button) return true;
    if (!button->isEnabled()) return false;
    button->setEnabled(false);
    button->setTouchEnabled(false);
    return true;
}

std::string levelIcon(int level, const char* tail) { return "fireM_icon_level" + std::to_string(level) + tail; }

}  // namespace

// ---- the card pick -----------------------------------------------------------------------------

std::array<int, 3> BonusPick::outcomesFor(int level, int draw) {
    if (level > 0) return {1, 1, 1};
    switch (draw) {
    case 1: return {1, 0, 0};
    case 2: return {1, 1, 0};
    default: return {0, 0, 0};
    }
}

std::string BonusPick::freeGamesText(int games) {
    return std::to_string(games) + (games == 1 ? " FREE GAME" : " FREE GAMES");
}

engine::RefPtr<BonusPick> BonusPick::create(int level) {
    auto pick = engine::make<BonusPick>(level);
    pick->build();
    return pick;
}

BonusPick::BonusPick(int level) : _level(level), _outcomes(outcomesFor(level, static_cast<int>(engine::random().nextInt(0, 2)))) {}

void BonusPick::build() {
    _layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(_layout);
    for (int i = 1; i <= kCards; ++i) {
        if (engine::Widget* b = widgetAt(_layout.get(), "btn_card_" + std::to_string(i))) {
            b->setOpacity(0);
            b->addTouchEventListener([this, i](engine::Widget*, engine::Widget::TouchEventType t) {
                if (t == engine::Widget::TouchEventType::ENDED) pickCard(i);
            });
        }
    }
    for (int i = 1; i <= 3; ++i)
        if (engine::Node* m = _layout->findChildByName("fireM_bigBonusCard" + std::to_string(i))) m->setOpacity(0);
    if (engine::Node* m = _layout->findChildByName("fireM_FreeGamesCard")) m->setOpacity(0);
    swallowTouches(this);
}

void BonusPick::turn(engine::Node* node, std::function<void()> atEdge, std::function<void()> atEnd) {
    if (!node) {
        if (atEdge) atEdge();
        if (atEnd) atEnd();
        return;
    }
    const float sx = node->getScaleX(), sy = node->getScaleY();
    node->runAction(engine::Sequence::create(engine::ScaleTo::create(kHalfTurn, 0, sy), engine::CallFunc::create([atEdge] {
                                                 if (atEdge) atEdge();
                                             }),
                                             engine::ScaleTo::create(kHalfTurn, sx, sy), engine::CallFunc::create([atEnd] {
                                                 if (atEnd) atEnd();
                                             })));
}

void BonusPick::pickCard(int i) {
    if (i < 1 || i > kCards || _opened || _index > 3) return;
    if (!takeButton(_layout.get(), "btn_card_" + std::to_string(i))) return;
    engine::Sprite* card = spriteAt(_layout.get(), "Sprite_Card_" + std::to_string(i));
    engine::RefPtr<BonusPick> self(this);
    // The card takes its outcome when it is touched, so that cards turned together never read the
    // same one (which could use up the six cards before the third big-bonus card).
    const int at = _index;
    const bool bigCard = _outcomes[static_cast<std::size_t>(at - 1)] == 1;
    if (bigCard) ++_index;
    turn(card, [self, card, at, bigCard] {
        if (bigCard) {
            if (card) card->setSpriteFrame("fireM_bigBonusCard.png");
            engine::Node* mark = self->_layout->findChildByName("fireM_bigBonusCard" + std::to_string(at));
            if (mark) mark->setOpacity(255);
            self->turn(mark, {}, [self, at] {
                if (at < 3 || self->_opened) return;
                self->_opened = true;
                // The big bonus takes the pick's place on its parent.
                if (engine::Node* parent = self->getParent()) {
                    auto game = BigBonusGame::create(self->_level);
                    game->setPrize(self->_prize);
                    parent->addChild(game, kBigBonusZOrder);
                    self->removeFromParent();
                }
            });
            return;
        }
        if (card) card->setSpriteFrame("fireM_FreeGamesCard.png");
        engine::Node* mark = self->_layout->findChildByName("fireM_FreeGamesCard");
        if (mark) mark->setOpacity(255);
        self->turn(mark, {}, {});
        if (!self->_freeGames) {
            self->_freeGames = true;
            if (engine::Node* t = self->_layout->findChildByName("Text_FreeGames")) {
                setLayoutText(t, freeGamesText(self->_freeGameCount));
                t->setVisible(true);
            }
            if (self->_onFreeGames) self->_onFreeGames();
        }
    }, {});
}

// ---- the big bonus -----------------------------------------------------------------------------

std::vector<int> BigBonusGame::drawOrderFor(int level, engine::Random& rnd) {
    std::vector<int> flags = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, level};
    std::vector<int> rest;
    for (int l = 1; l <= 5; ++l)
        if (l != level) rest.push_back(l);
    auto draw = [&rnd](std::vector<int> pool) {
        std::vector<int> out;
        while (!pool.empty()) {
            const auto at = static_cast<std::size_t>(rnd.nextInt(0, static_cast<int64_t>(pool.size()) - 1));
            out.push_back(pool[at]);
            pool.erase(pool.begin() + static_cast<long>(at));
        }
        return out;
    };
    std::vector<int> order = draw(flags);
    for (int f : draw(rest)) order.push_back(f);
    return order;
}

engine::RefPtr<BigBonusGame> BigBonusGame::create(int level) {
    auto game = engine::make<BigBonusGame>(level);
    game->build();
    return game;
}

BigBonusGame::BigBonusGame(int level) : _level(std::clamp(level, 1, 5)), _order(drawOrderFor(_level, engine::random())) {}

BigBonusGame::~BigBonusGame() = default;

int BigBonusGame::lit(int level) const { return level >= 1 && level <= 5 ? _lit[static_cast<std::size_t>(level)] : 0; }

void BigBonusGame::build() {
    _layout = engine::LayoutLoader::createNode(kLayoutFile);
    addChild(_layout);
    if (engine::Node* over = _layout->findChildByName("Node_Over")) over->setVisible(false);
    for (int i = 1; i <= kTiles; ++i) {
        if (engine::Widget* b = widgetAt(_layout.get(), "Button_Select_" + std::to_string(i))) {
            b->setOpacity(0);
            b->addTouchEventListener([this, i](engine::Widget*, engine::Widget::TouchEventType t) {
                if (t == engine::Widget::TouchEventType::ENDED) pickTile(i);
            });
        }
    }
    swallowTouches(this);
    _timeline = engine::LayoutLoader::createTimeline(kLayoutFile);
    if (_timeline) {
        _layout->runAction(_timeline);
        _timeline->gotoFrameAndPlay(85, 100, false);
    }
}

void BigBonusGame::pickTile(int i) {
    if (!_picking || i < 1 || i > kTiles) return;
    if (!takeButton(_layout.get(), "Button_Select_" + std::to_string(i))) return;
    engine::Sprite* tile = spriteAt(_layout.get(), "Sprite_Select_" + std::to_string(i));
    engine::RefPtr<BigBonusGame> self(this);
    auto done = engine::CallFunc::create([self, i] { self->reveal(i); });
    if (tile) tile->runAction(engine::Sequence::create(genAniSin("untitled", kTileFrames, kTileFrame), done));
    else runAction(engine::Sequence::create(engine::DelayTime::create(kTileFrames * kTileFrame), done));
}

void BigBonusGame::reveal(int tile) {
    // Tiles show the flags in the order their turns end.
    if (!_picking || _revealed >= static_cast<int>(_order.size())) return;
    const int flag = _order[static_cast<std::size_t>(_revealed++)];
    const std::string bright = levelIcon(flag, "_bri.png");
    if (engine::Sprite* s = spriteAt(_layout.get(), "Sprite_Select_" + std::to_string(tile))) s->setSpriteFrame(bright);
    int& lit = _lit[static_cast<std::size_t>(flag)];
    if (lit < 3) {
        ++lit;
        if (engine::Sprite* icon = spriteAt(_layout.get(), levelIcon(flag, "_dark_") + std::to_string(lit))) icon->setSpriteFrame(bright);
    }
    if (flag == _level && ++_levelHits >= 3) finish();
}

void BigBonusGame::finish() {
    _picking = false;
    if (_timeline) _timeline->gotoFrameAndPlay(70, 85, false);
    engine::RefPtr<BigBonusGame> self(this);
    const int level = _level;
    auto lightCoins = engine::CallFunc::create([self, level] {
        for (int i = 1; i <= level; ++i) {
            self->runAction(engine::Sequence::create(engine::DelayTime::create(0.5f * static_cast<float>(i)), engine::CallFunc::create([self, i, level] {
                                                         if (engine::Sprite* coin = spriteAt(self->_layout.get(), "zs_right_laBackDark_" + std::to_string(i))) {
                                                             coin->setSpriteFrame("zs_right_laBackBri.png");
                                                             coin->setScale(1.2f);
                                                         }
                                                         // Each coin lit adds its share of the prize.
                                                         setLayoutText(self->_layout->findChildByName("BitmapFontLabel_Win"),
                                                                       ovFormatNum1(self->_prize * i / level));
                                                     })));
        }
    });
    auto end = engine::CallFunc::create([self] {
        self->_over = true;
        ovEvtDispatcher(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW);
        self->removeFromParent();
    });
    auto showResult = engine::CallFunc::create([self] {
        setLayoutText(self->_layout->findChildByName("BitmapFontLabel_Win"), ovFormatNum1(0));
        if (engine::Node* game = self->_layout->findChildByName("Node_Game")) game->setVisible(false);
        if (engine::Node* over = self->_layout->findChildByName("Node_Over")) over->setVisible(true);
        if (self->_timeline) self->_timeline->gotoFrameAndPlay(85, 110, false);
    });
    runAction(engine::Sequence::create(engine::DelayTime::create(1.5f), showResult, engine::DelayTime::create(1.0f), lightCoins,
                                       engine::DelayTime::create(2.0f * static_cast<float>(level)), end));
}

}  // namespace kv
