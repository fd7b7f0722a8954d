/*
 * Runs a walkable tile map: it loads a layout, turns the meta tile layer into walk data, places
 * the players' figures and carries taps through path finding to buildings, treasures or exits. A
 * tap reaches move, which starts the own figure's walk and reports it to the server; at the end of
 * the walk moveOverLogic opens the entry or leaves the map. Server pushes drive the other figures
 * and the treasures through the same walk and slot functions. The surface must be loaded before
 * the tile data is read, and both before the own figure is placed. destroy undoes the
 * registrations once.
 */
#include "app/ui/scenes/HallMapLayer.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "app/AppMacroFigure.h"
#include "app/AppMacroScene.h"
#include "app/DeviceInfo.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "app/SoundConfig.h"
#include "app/event_type.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_log.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_hall.h"
#include "app/ui/dialogs/BuildingTips.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "engine/actions/ActionInstant.h"
#include "engine/actions/ActionInterval.h"
#include "engine/audio/AudioEngine.h"
#include "engine/base/Random.h"
#include "engine/events/Event.h"
#include "engine/events/EventDispatcher.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Button.h"
#include "hall.pb.h"
#include "info.pb.h"

namespace kv {

namespace {

using engine::TileCoord;
using engine::Vec2;
using T = engine::Widget::TouchEventType;

constexpr engine::Color3B kGrey{145, 145, 145};
constexpr const char kClick[] = "effect_click.mp3";
constexpr const char kCoins[] = "effect_coins.mp3";
// Marks enter the panel at kMarkZ, but the resetZOrder call in init and each later one set them to
// kMarkDepth, so the second value is the one in force once the map is built.
constexpr int kMarkZ = 900000000;
constexpr int kMarkDepth = 30000000;

const HallGroupRecord* entryOf(const std::optional<std::string>& key) {
    if (!key) return nullptr;
    auto* cfg = GameConfigGlobal::find();
    return cfg ? cfg->hallGroup(*key) : nullptr;
}

Vec2 worldOrigin(const engine::Node* n) { return n->convertToWorldSpace({0, 0}); }

// Reads a point as the list [x, y], the form moveOverLogic stores in gHallQueue, or as a map with
// x and y. Anything else gives no point, and loadMySelf then chooses a start tile itself.
std::optional<Vec2> pointOf(const engine::Value& v) {
    if (v.isList() && v.size() >= 2 && v[0].isNumber() && v[1].isNumber())
        return Vec2{static_cast<float>(v[0].asReal()), static_cast<float>(v[1].asReal())};
    if (v.isMap() && v["x"].isNumber() && v["y"].isNumber())
        return Vec2{static_cast<float>(v["x"].asReal()), static_cast<float>(v["y"].asReal())};
    return std::nullopt;
}

void playEffect(const std::string& file) { ovPlayEffect(file); }

}  // namespace

// ---------------------------------------------------------------- construction

HallMapLayer::HallMapLayer(const std::optional<std::string>& config, engine::Node* host)
    : _hallScene(host), _configKey(resolveConfig(config, &_position)) {
    // resolveConfig has already written _position from the initialiser list, so _position must be
    // declared before _configKey in the class; in the other order its own initialisation would
    // come later and lose the stored position.
    setName(kName);
    // The per-tick timer runs from here on, also before the map is in a scene.
    _update = shortCode().scheduler.schedule([this](float dt) { update(dt); }, engine::TimerTarget(this), kTick, false,
                                             "hallmap_update");
    init();
}

HallMapLayer::~HallMapLayer() {
    destroy();
    if (_update) shortCode().scheduler.unschedule(_update);
}

// A non-empty config wins and leaves gHallQueue untouched. Without one the newest way-back record
// is taken off the queue, so a player who walked from the city into a hall gets the city and his
// old position back. A record that has a position but no usable config name still hands over the
// position, together with kCity.
std::string HallMapLayer::resolveConfig(const std::optional<std::string>& config, std::optional<Vec2>* position) {
    if (config && !config->empty()) return *config;
    if (auto* gv = GlobalVarGlobal::find(); gv && !gv->gHallQueue.empty()) {
        engine::Value last = gv->gHallQueue.popright();
        if (position && last.isMap()) *position = pointOf(last["position"]);
        if (last.isMap() && last["config"].isText() && !last["config"].text().empty()) return last["config"].text();
    }
    return kCity;
}

const HallGroupRecord* HallMapLayer::config() const { return entryOf(_configKey); }

std::string HallMapLayer::configType() const {
    const HallGroupRecord* c = config();
    return c && !c->type.empty() ? c->type : std::string("city");
}

// g_userId counts only when the whole text is a decimal number: for "12a" the parse stops at the
// "a" and the uid comes from the user module instead. With neither source the result is 0.
uint32_t HallMapLayer::ownUid() const {
    if (auto* gv = GlobalVarGlobal::find(); gv && !gv->g_userId.empty()) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(gv->g_userId.c_str(), &end, 10);
        if (end && *end == 0) return static_cast<uint32_t>(v);
    }
    auto* user = kvm::UserGlobal::find();
    return user ? user->getUid() : 0;
}

void HallMapLayer::init() {
    initTouches();
    loadSurface();
    prepareData();
    resetZOrder();
    loadMySelf();
    registerEvent();
    // addPerson already listed the own uid during loadMySelf, but that was before initHall ran;
    // entering it again afterwards keeps the own player listed whatever initHall does to the list.
    if (auto* players = kvm::HallPlayerGlobal::find()) {
        players->initHall();
        players->addPlayerHall(ownUid());
    }
}

void HallMapLayer::initTouches() {
    _touchListener = engine::EventListenerTouchAllAtOnce::create();
    _touchListener->onTouchesBegan = [this](const std::vector<engine::Touch*>& t, engine::Event*) { onTouchesBegan(t); };
    _touchListener->onTouchesMoved = [this](const std::vector<engine::Touch*>& t, engine::Event*) { onTouchesMoved(t); };
    _touchListener->onTouchesEnded = [this](const std::vector<engine::Touch*>& t, engine::Event*) { onTouchesEnded(t); };
    _touchListener->onTouchesCancelled = [this](const std::vector<engine::Touch*>& t, engine::Event*) {
        onTouchesCancelled(t);
    };
    shortCode().eventDispatcher.addEventListenerWithSceneGraphPriority(_touchListener, this);
}

void HallMapLayer::loadSurface() {
    const HallGroupRecord* cfg = config();
    const std::string csb = cfg && !cfg->csb.empty() ? cfg->csb : std::string("CityMap.csb");
    // A layout that does not load is replaced by an empty node. The lookups below then find
    // nothing, and methods such as move, addPerson and moveMap test the null members instead of
    // failing.
    engine::RefPtr<engine::Node> root = engine::LayoutLoader::createNode(csb);
    if (!root) {
        logERROR("the hall map cannot load " + csb);
        root = engine::Node::create();
    }
    _rootNode = root.get();
    addChild(root);
    _panelMap = dynamic_cast<engine::Widget*>(_rootNode->getChildByName("Panel_Map"));
    engine::Node* panel = _panelMap ? static_cast<engine::Node*>(_panelMap) : _rootNode;
    _tmxMap = dynamic_cast<engine::TileMap*>(panel->getChildByName("Map_BigWorld"));
    _panelBuilding = panel->getChildByName("Panel_Building");
    _panelTips = panel->getChildByName("Panel_Tips");
    if (_tmxMap) _metaLayer = _tmxMap->getLayer("meta");
    // The meta layer only carries tile marks for prepareData, so it is hidden from the player; its
    // tile ids are still read from it afterwards.
    if (_metaLayer) _metaLayer->setVisible(false);
    if (_panelBuilding) _indicator = _panelBuilding->getChildByName("ProjectNode_Indicator");
    if (_indicator) _indicator->setVisible(false);

    auto* gameConfig = GameConfigGlobal::find();
    if (_panelBuilding && gameConfig) {
        // A child becomes a building only if its name is a key of the hall configuration and it
        // has a Button_Touch widget. That name is kept as the key a walk carries to moveOverLogic,
        // so renaming a node in the layout cuts it off from its entry.
        for (auto& child : _panelBuilding->getChildren()) {
            const HallGroupRecord* entry = gameConfig->hallGroup(child->getName());
            if (!entry) continue;
            auto* button = dynamic_cast<engine::Widget*>(child->getChildByName("Button_Touch"));
            if (!button) continue;
            engine::Node* select = child->getChildByName("Sprite_Selected");
            if (select) select->setVisible(false);
            button->addTouchEventListener([this](engine::Widget* b, T t) { onClickCallback(b, t); });
            _btnGroup.push_back({button, child->getName(), entry, select, child.get()});
            // Greying needs is_open to equal false, while entering in moveOverLogic needs it to
            // equal true; the two tests are separate and must be changed together.
            if (entry->is_open == false) {
                child->stopAllActions();
                child->setColor(kGrey);
                if (engine::Node* anim = child->getChildByName("Sprite_Animate")) anim->setVisible(false);
            }
        }
    }
    // _panelMapPosition is the panel's lower left corner in its parent, not its anchor position: a
    // panel 2000 wide at x = 0 with anchor 0.5 and scale 1 has its corner at -1000. The pinch code
    // computes its anchor from this corner, so whatever moves or scales the panel has to update
    // it.
    if (_panelMap) _panelMapPosition = _panelMap->getPosition() - Vec2{_panelMap->getContentSize().width * _panelMap->getAnchorPoint().x * _panelMap->getScaleX(),
                                                                      _panelMap->getContentSize().height * _panelMap->getAnchorPoint().y * _panelMap->getScaleY()};

    const std::string type = configType();
    if (type == "city") {
        addCommingsoon("ProjectNode_MGM", "city_comming_qiqiu.csb", 2.8f, -0.3f, 1.5f, 240);
        addCommingsoon("ProjectNode_Egypt", "city_comming.csb", 2, -0.1f, 0.3f, 87);
        addCommingsoon("ProjectNode_Volcano", "city_comming.csb", 2, -0.1f, 0.4f, 87);
    } else if (type == "hall") {
        // The visible guests are settled first because randomTipsAction puts its bubbles only on
        // guests that are visible. The repeated sequence acts at once and then waits 14 seconds
        // before the next round.
        randomPerson();
        runAction(engine::RepeatForever::create(engine::Sequence::create(
            engine::CallFunc::create([this] { randomTipsAction(); }), engine::DelayTime::create(14))));
        addOtherPerson();
    }
}

// ---------------------------------------------------------------- tiles

void HallMapLayer::prepareData() {
    // Sorts the cells by their meta tile. An empty cell becomes a treasure slot, and the slot's
    // number is simply its place in the loop's order, column by column. On a map 2 wide and 3 high
    // without meta tiles the server's slot 3 is tile (1, 0); swapping the two loops would move the
    // treasures to other tiles.
    _bornCoords.clear();
    _treasure.clear();
    _mw = _tmxMap ? _tmxMap->getMapWidth() : 0;
    _mh = _tmxMap ? _tmxMap->getMapHeight() : 0;
    _tw = _tmxMap ? _tmxMap->getTileSize().width : 1;
    _th = _tmxMap ? _tmxMap->getTileSize().height : 1;
    const size_t cells = static_cast<size_t>(_mw) * _mh;
    _outCoords.assign(cells, 0);
    _deadCoords.assign(cells, 0);
    _grid = native::BlockedTileMap(_mw, _mh);
    for (int x = 0; x < _mw; ++x) {
        for (int y = 0; y < _mh; ++y) {
            const uint32_t gid = _metaLayer ? _metaLayer->getTileGIDAt({x, y}) : 0;
            if (gid == 0) {
                _treasure.push_back({{x, y}, false, nullptr});
                continue;
            }
            // A gid other than 0 can only come from _metaLayer, which was itself taken from
            // _tmxMap, so the map pointer needs no test here.
            const engine::Value& props = _tmxMap->getPropertiesForGID(gid);
            const std::string type = props.isMap() ? props["type"].asString() : std::string();
            const size_t i = static_cast<size_t>(y) * _mw + x;
            if (type == "born_coord") _bornCoords.push_back({x, y});
            else if (type == "out_coord") _outCoords[i] = 1;
            else if (type == "dead_coord") {
                // Dead tiles are kept twice, in _deadCoords for the checks of this class and in
                // _grid for the path finder. If the two differed, a walk could be aimed at a tile
                // that the finder refuses.
                _deadCoords[i] = 1;
                _grid.setBlocked({x, y}, true);
            }
        }
    }
}

// Gives the centre of a diamond tile; growing x leads right and down, growing y left and down.
// With 10 x 10 tiles of 100 x 50, tile (0, 0) lies at (500, 475), just under the top edge at 500,
// and tile (1, 0) at (550, 450).
Vec2 HallMapLayer::coords2Pos(TileCoord t) const {
    return {_tw / 2 * (_mw + t.x - t.y), _th / 2 * (2.0f * _mh - t.x - t.y - 1)};
}

// The inverse of coords2Pos: on the same 10 x 10 map the point (500, 475) gives a = 5 and b = 0.5,
// hence tile (0, 0). A point beside the map is clamped to a border tile, so callers may index with
// the result whenever the map has tiles; without a map it is (0, 0).
TileCoord HallMapLayer::tileOf(Vec2 p) const {
    if (_mw <= 0 || _mh <= 0) return {0, 0};
    const double a = p.x / _tw, b = _mh - p.y / _th;
    const int x = static_cast<int>(std::floor(b + a - _mw / 2.0));
    const int y = static_cast<int>(std::floor(b - a + _mw / 2.0));
    return {std::clamp(x, 0, _mw - 1), std::clamp(y, 0, _mh - 1)};
}

Vec2 HallMapLayer::pos2Coords(Vec2 point) const {
    const TileCoord t = tileOf(point);
    return {static_cast<float>(t.x), static_cast<float>(t.y)};
}

// A tile outside the map counts as not dead. The range test guards the index, and it also ends the
// loops in updateFigures that run along a dead block up to the map's edge.
bool HallMapLayer::isDeadCoords(TileCoord t) const {
    return t.x >= 0 && t.y >= 0 && t.x < _mw && t.y < _mh && _deadCoords[static_cast<size_t>(t.y) * _mw + t.x];
}

bool HallMapLayer::isOutCoords(TileCoord t) const {
    return t.x >= 0 && t.y >= 0 && t.x < _mw && t.y < _mh && _outCoords[static_cast<size_t>(t.y) * _mw + t.x];
}

bool HallMapLayer::isOutCoords(Vec2 coords) const {
    return isOutCoords(TileCoord{static_cast<int>(coords.x), static_cast<int>(coords.y)});
}

TileCoord HallMapLayer::getNearUnDeadCoords(TileCoord t) const {
    if (!isDeadCoords(t)) return t;
    // Breadth first from t, neighbours in the order (x, y+1), (x, y-1), (x-1, y), (x+1, y); only
    // tiles of the map count, so the answer is always a tile the path finder knows.
    auto inside = [this](TileCoord c) { return c.x >= 0 && c.y >= 0 && c.x < _mw && c.y < _mh; };
    std::vector<uint8_t> seen(static_cast<size_t>(_mw) * _mh, 0);
    std::vector<TileCoord> frontier{t};
    if (inside(t)) seen[static_cast<size_t>(t.y) * _mw + t.x] = 1;
    while (!frontier.empty()) {
        std::vector<TileCoord> next;
        for (TileCoord c : frontier) {
            for (TileCoord n : {TileCoord{c.x, c.y + 1}, TileCoord{c.x, c.y - 1}, TileCoord{c.x - 1, c.y},
                                TileCoord{c.x + 1, c.y}}) {
                if (!inside(n)) continue;
                uint8_t& s = seen[static_cast<size_t>(n.y) * _mw + n.x];
                if (s) continue;
                // Marked when queued, not when expanded, so a tile reached from two sides enters
                // the next ring once and the search ends even on a map made only of dead tiles.
                s = 1;
                if (!isDeadCoords(n)) return n;
                next.push_back(n);
            }
        }
        frontier = std::move(next);
    }
    if (!_bornCoords.empty()) return _bornCoords.front();
    return t;
}

// Draw order follows the tile a child stands on, so it has to be computed again whenever something
// is added or moved, as after a new treasure or a moved indicator. Figures get a value here too,
// which updateFigures replaces on its next tick.
void HallMapLayer::resetZOrder() {
    if (!_panelBuilding) return;
    for (auto& child : _panelBuilding->getChildren()) {
        const bool mark = std::find(_marks.begin(), _marks.end(), child.get()) != _marks.end();
        child->setLocalZOrder(mark ? kMarkDepth : zorderWithCoords(tileOf(child->getPosition())));
    }
}

// ---------------------------------------------------------------- figures

void HallMapLayer::loadMySelf() {
    // A position from the way-back record wins. Otherwise a player whose guide step is below 4
    // starts on the fixed guide tile of the city or hall, and others on a random born tile, or on
    // (0, 0) if the map has none.
    if (!_position) {
        TileCoord tile{0, 0};
        // A missing guide module counts as step 4, past the guide, whereas a guide without a value
        // for this type counts as step 0 and leads to the guide tile.
        const std::optional<int> guide = kvm::GuideGlobal::find() ? kvm::gGuide().get_guide_type("type_new_player")
                                                                   : std::optional<int>(4);
        const std::string type = configType();
        if (guide.value_or(0) < 4 && type == "city") tile = kGuideCityTile;
        else if (guide.value_or(0) < 4 && type == "hall") tile = kGuideHallTile;
        else if (!_bornCoords.empty())
            tile = _bornCoords[static_cast<size_t>(engine::random().nextInt(0, static_cast<int64_t>(_bornCoords.size()) - 1))];
        _position = coords2Pos(tile);
    }
    _person = addPerson(ownUid(), *_position);
    centerPerson(ownUid());
}

PlayerPerson* HallMapLayer::addPerson(uint32_t uid, Vec2 point) {
    // A uid has at most one figure here. A second call returns the existing one and ignores the
    // point, so a user list that arrives after a move push does not throw a walking figure back.
    if (auto it = _persons.find(uid); it != _persons.end()) return it->second.get();
    auto figure = PlayerPerson::create(uid, this);
    figure->turnDirection(0);
    figure->setPos(point);
    figure->setScale(configType() == "city" ? 1.5f : 1.4f);
    if (_panelBuilding) _panelBuilding->addChild(figure);
    _persons[uid] = figure;
    _personUids.push_back(uid);
    // A figure that arrives while the others are hidden has to be hidden as well, or it would
    // stand alone on the map.
    if (_allPersonIsHidden) figure->setPersonVisiable(false);
    if (auto* players = kvm::HallPlayerGlobal::find()) players->addPlayerHall(uid);
    if (uid == ownUid()) _my3DPerson = figure.get();
    return figure.get();
}

void HallMapLayer::removePerson(uint32_t uid) {
    if (auto* players = kvm::HallPlayerGlobal::find()) players->leaveHall(uid);
    auto it = _persons.find(uid);
    if (it == _persons.end()) return;
    // This reference keeps the figure alive after the map entry is erased, so it can still be
    // compared with the own figure and told to remove itself. The raw pointers _person and
    // _my3DPerson are cleared before that removal.
    engine::RefPtr<PlayerPerson> figure = it->second;
    _persons.erase(it);
    std::erase(_personUids, uid);
    if (figure.get() == _my3DPerson) _my3DPerson = _person = nullptr;
    figure->removeMe();
}

PlayerPerson* HallMapLayer::person(uint32_t uid) const {
    auto it = _persons.find(uid);
    return it == _persons.end() ? nullptr : it->second.get();
}

void HallMapLayer::setAllPersonsHidden(bool hidden) {
    for (uint32_t uid : _personUids) {
        PlayerPerson* p = person(uid);
        if (!p || !p->_sprite3d) continue;
        p->setPersonVisiable(!hidden);
        _allPersonIsHidden = hidden;
        if (!hidden) p->runAnim(GameConfigGlobal::find() ? GameConfig().kAnimHuxi : std::string("huxi"), 1000);
    }
}

// ---------------------------------------------------------------- decorations

void HallMapLayer::addCommingsoon(const std::string& building, const std::string& file, float scale, float ox, float oy,
                                  int lastFrame) {
    if (!_panelBuilding) return;
    engine::Node* node = _panelBuilding->getChildByName(building);
    if (!node) return;
    engine::Node* touch = node->getChildByName("Button_Touch");
    engine::RefPtr<engine::Node> mark = engine::LayoutLoader::createNode(file);
    if (!mark) return;
    // The offsets ox and oy are fractions of the touch button's size, added to the building's
    // position: with a button of 200 x 100, the values -0.3 and 1.5 shift the mark by (-60, 150).
    // A building without the button gets its mark right at its own position.
    const engine::Size size = touch ? touch->getBoundingBox().size : engine::Size{};
    mark->setScale(scale);
    mark->setPosition(node->getPosition() + Vec2{size.width * ox, size.height * oy});
    _panelBuilding->addChild(mark, kMarkZ);
    _marks.push_back(mark.get());
    if (auto tl = engine::LayoutLoader::createTimeline(file)) {
        mark->runAction(tl);
        tl->gotoFrameAndPlay(0, lastFrame, true);
    }
}

namespace {
// Machine numbers grouped in rows, which complete the node names built by machineName.
// randomTipsAction draws two different rows and two different machines in each, so a set needs at
// least two rows and a row at least two numbers; with fewer, distinct would not return.
const std::vector<std::vector<int>>& rowsOf(bool lovers) {
    static const std::vector<std::vector<int>> l{{1, 2, 3}, {7, 8, 9, 10}, {13, 17, 18}, {19, 20, 21}};
    static const std::vector<std::vector<int>> t{{1, 2, 3}, {9, 10, 11, 18}, {15, 16, 17}, {22, 23, 24}};
    return lovers ? l : t;
}
std::string machineName(bool lovers, int n) {
    return (lovers ? "ProjectNode_Lovers_" : "ProjectNode_ZiravAzuza_") + std::to_string(n);
}
// The number is padded to two digits because the layout's node names are: guest 3 ends in "_03"
// and guest 10 in "_10".
std::string guestName(int i) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "inner_common_laohujimeinv_renwu_%02d", i);
    return buf;
}
engine::Node* guest(engine::Node* machine, int i) {
    engine::Node* seats = machine ? machine->getChildByName("inner_common_laohujimeinv_laohuji") : nullptr;
    return seats ? seats->getChildByName(guestName(i)) : nullptr;
}
// `count` distinct numbers from lo to hi, drawn one by one (a repeat is drawn again).
std::vector<int> distinct(int count, int lo, int hi) {
    // Repeats are drawn again without limit, so the range must hold at least `count` numbers.
    // Drawing up to 8 from 1 to 10 ends; drawing 2 from 0 to 0 would loop forever.
    std::vector<int> out;
    while (static_cast<int>(out.size()) < count) {
        const int n = static_cast<int>(engine::random().nextInt(lo, hi));
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    }
    return out;
}
}  // namespace

// Each machine shows 4 to 8 of its ten guests, chosen anew for each machine; the others are hidden
// explicitly, so the result does not depend on what the layout had visible.
void HallMapLayer::randomPerson() {
    if (!_panelBuilding) return;
    for (bool lovers : {true, false})
        for (const auto& row : rowsOf(lovers))
            for (int n : row) {
                engine::Node* machine = _panelBuilding->getChildByName(machineName(lovers, n));
                if (!machine) continue;
                const int count = static_cast<int>(engine::random().nextInt(4, 8));
                const std::vector<int> shown = distinct(count, 1, 10);
                for (int i = 1; i <= 10; ++i)
                    if (engine::Node* g = guest(machine, i))
                        g->setVisible(std::find(shown.begin(), shown.end(), i) != shown.end());
            }
}

void HallMapLayer::randomTipsAction() {
    if (!_panelBuilding) return;
    for (bool lovers : {true, false}) {
        const auto& rows = rowsOf(lovers);
        for (int r : distinct(2, 0, static_cast<int>(rows.size()) - 1)) {
            const auto& row = rows[static_cast<size_t>(r)];
            for (int m : distinct(2, 0, static_cast<int>(row.size()) - 1)) {
                engine::Node* machine = _panelBuilding->getChildByName(machineName(lovers, row[static_cast<size_t>(m)]));
                if (!machine) continue;
                // The loop below draws seats until it meets a visible guest, so a machine without
                // one must be skipped first or that loop would not end.
                bool anyVisible = false;
                for (int i = 1; i <= 10; ++i)
                    if (engine::Node* g = guest(machine, i); g && g->isVisible()) anyVisible = true;
                if (!anyVisible) continue;
                engine::Node* seat = nullptr;
                while (!seat) {
                    engine::Node* g = guest(machine, static_cast<int>(engine::random().nextInt(1, 10)));
                    if (g && g->isVisible()) seat = g;
                }
                auto win = engine::Sprite::createWithSpriteFrameName("map_di.png");
                // Without cascading opacity the frame would fade alone while the picture inside it
                // stayed opaque.
                win->setCascadeOpacityEnabled(true);
                auto pic = engine::Sprite::createWithSpriteFrameName(
                    "map_win_" + std::to_string(engine::random().nextInt(1, 4)) + ".png");
                pic->setPosition(win->getContentSize().width / 2, win->getContentSize().height / 2);
                win->addChild(pic);
                auto mood = engine::Sprite::createWithSpriteFrameName(
                    "map_feel_" + std::to_string(engine::random().nextInt(1, 4)) + ".png");
                const Vec2 centre{seat->getContentSize().width / 2, seat->getContentSize().height / 2};
                // A start delay of 0 to 10 seconds in hundredths: a draw of 350 starts the win
                // bubble after 3.5 seconds and the mood bubble after 5.5. Each bubble lasts 2
                // seconds, so the second starts as the first goes. The latest pair ends after 10 +
                // 2 + 2 = 14 seconds, exactly the repeat interval set in loadSurface; a longer
                // delay would let rounds overlap.
                const float wait = static_cast<float>(engine::random().nextInt(0, 1000)) / 100.0f;
                int k = 0;
                for (auto& bubble : {win, mood}) {
                    bubble->setPosition(centre);
                    bubble->setOpacity(0);
                    // The bubbles hang below the machine's node and would take on its scale; the
                    // inverse cancels that, and a scale of 0 falls back to 1 instead of dividing
                    // by zero.
                    bubble->setScaleX(machine->getScaleX() != 0 ? 1 / machine->getScaleX() : 1);
                    bubble->setScaleY(machine->getScaleY() != 0 ? 1 / machine->getScaleY() : 1);
                    seat->addChild(bubble);
                    bubble->runAction(engine::Sequence::create(
                        engine::DelayTime::create(wait + 2.0f * k),
                        engine::Spawn::create(engine::FadeIn::create(0.5f), engine::MoveBy::create(0.5f, {0, 150})),
                        engine::DelayTime::create(1), engine::FadeOut::create(0.5f), engine::RemoveSelf::create()));
                    ++k;
                }
            }
        }
    }
}

// These figures are added straight to layout nodes and not to _persons, so hiding all persons, the
// per-tick visibility test and the hall pushes do not touch them.
void HallMapLayer::addOtherPerson() {
    if (!_panelBuilding) return;
    if (engine::Node* bar = _panelBuilding->getChildByName("tiaojiushi")) {
        auto bartender = ov_Born_person3D(1000, {0, 0}, 2, "huxi");
        bartender->setRotation3D({0, -20, 0});
        bar->addChild(bartender);
    }
    for (int i = 1; i <= 4; ++i)
        if (engine::Node* spot = _panelBuilding->getChildByName("baobiao_" + std::to_string(i)))
            spot->addChild(ov_Born_person3D(1001, {0, 0}, 1.5f, "huxi"));
}

// ---------------------------------------------------------------- walks

void HallMapLayer::move(Vec2 point, const std::optional<std::string>& entryKey, std::optional<int> treasureIndex) {
    const uint32_t own = ownUid();
    centerPerson(own, true);
    // A target on a dead tile is replaced by the centre of the nearest free tile before anything
    // uses it, so the indicator, the walk and the message to the server all name the same
    // reachable point.
    TileCoord t = tileOf(point);
    if (isDeadCoords(t)) {
        t = getNearUnDeadCoords(t);
        point = coords2Pos(t);
    }
    // Treasure walks show the treasure's own highlight instead of the indicator. The indicator has
    // just changed tiles, hence the new draw order before it appears.
    if (!treasureIndex && _indicator) {
        _indicator->setPosition(point);
        resetZOrder();
        _indicator->setVisible(true);
    }
    if (treasureIndex) {
        const int index = *treasureIndex;
        // Treasure indexes count from 1 here and from 0 on the server, so index 5 is picked up as
        // 4. The node goes as soon as the figure arrives; when the server's pickup push follows,
        // removeTreasureNode finds the slot empty and returns.
        personMove(own, point, [this, index] {
            if (auto* hall = kvm::HallGlobal::find()) hall->pickup(index - 1);
            removeTreasureNode(index);
        });
    } else {
        personMove(own, point, [this, entryKey] { moveOverLogic(entryKey); });
    }
    sendMove(point);
}

void HallMapLayer::sendMove(std::optional<Vec2> dest) {
    auto* socket = SocketUtilGlobal::find();
    if (!socket || !_my3DPerson) return;
    engine::Value f = engine::Value::map();
    const Vec2 from = _my3DPerson->getPosition();
    f["from.x"] = static_cast<double>(from.x);
    f["from.y"] = static_cast<double>(from.y);
    // Without a destination only the current position is sent. evtHallJoin uses this form after a
    // join, to report where the own figure stands before any walk.
    if (dest) {
        f["dest.x"] = static_cast<double>(dest->x);
        f["dest.y"] = static_cast<double>(dest->y);
    }
    socket->send("hall.move", f);
}

void HallMapLayer::personMove(uint32_t uid, Vec2 point, std::function<void()> callback) {
    PlayerPerson* figure = person(uid);
    if (!figure) return;
    TileCoord s = tileOf(figure->getPosition());
    // A figure may stand on a dead tile, for instance when its position came from the server; the
    // search then starts from the nearest free tile, as the grid blocks the one below it.
    if (isDeadCoords(s)) s = getNearUnDeadCoords(s);
    const TileCoord d = tileOf(point);
    std::vector<PathNode> list = CoreHelper::getInstance().pathFind(_grid, {s.x, s.y}, {d.x, d.y});
    std::vector<Vec2> path;
    if (!list.empty()) {
        // The first node of the list is replaced by the exact point and the last is left out:
        // nodes n0 to n3 give the point, then the centres of n1 and n2. The walk thus uses the
        // tapped spot itself, not its tile's centre. If no route is found the figure receives an
        // empty path, still with the callback.
        path.push_back(point);
        for (size_t i = 1; i + 1 < list.size(); ++i) path.push_back(coords2Pos({list[i].x, list[i].y}));
    }
    figure->move(std::move(path), std::move(callback));
}

void HallMapLayer::moveOverLogic(const std::optional<std::string>& entryKey) {
    if (_indicator) _indicator->setVisible(false);
    const HallGroupRecord* entry = entryOf(entryKey);
    // Stores this map's key and the figure's position in the form resolveConfig reads back. It
    // runs before the switch or the game starts, because either may replace this layer, and a
    // later map created without a config needs the record.
    auto pushWayBack = [this] {
        auto* gv = GlobalVarGlobal::find();
        if (!gv) return;
        engine::Value e = engine::Value::map();
        e["config"] = _configKey;
        engine::Value pos = engine::Value::list();
        const Vec2 p = _my3DPerson ? _my3DPerson->getPosition() : Vec2{};
        pos.push(static_cast<double>(p.x));
        pos.push(static_cast<double>(p.y));
        e["position"] = pos;
        gv->gHallQueue.pushright(e);
    };
    if (entry) {
        if (entry->type == "hall" && entry->is_open == true) {
            pushWayBack();
            if (_switchHall) _switchHall(*entryKey);
        } else if (entry->type == "slots" && entry->is_open == true) {
            pushWayBack();
            // The injected _enterGame hook comes first, then the lobby if it hosts this map, and
            // enterMachineRoom serves a map with neither.
            if (_enterGame) _enterGame(entry->machine_id, entry->grade_id);
            else if (auto* lobby = dynamic_cast<MainLayer*>(_hallScene)) lobby->enterGame(entry->machine_id, entry->grade_id);
            else enterMachineRoom(entry->grade_id, entry->machine_id);
        }
        return;
    }
    if (entryKey) return;  // a key the configuration does not know: nothing more
    // Reached only by walks without a key, meaning taps on open ground: the map is left if the
    // figure ended on an out tile, and any other tile just ends the walk.
    if (_my3DPerson && isOutCoords(tileOf(_my3DPerson->getPosition())) && _switchHall) _switchHall(std::nullopt);
}

// ---------------------------------------------------------------- the view

void HallMapLayer::centerPerson(const std::string& uid, bool glide, std::function<void()> callback) {
    // Accepts only text that is a decimal number from start to end. For an empty or mixed text
    // nothing moves and the callback is not called.
    char* end = nullptr;
    const unsigned long v = std::strtoul(uid.c_str(), &end, 10);
    if (uid.empty() || !end || *end) return;
    centerPerson(static_cast<uint32_t>(v), glide, std::move(callback));
}

void HallMapLayer::centerPerson(uint32_t uid, bool glide, std::function<void()> callback) {
    PlayerPerson* figure = person(uid);
    if (!figure) return;
    const engine::Size vis = shortCode().director.getVisibleSize();
    // The offset that brings the figure to the middle of the window: in a 1280 x 720 view a figure
    // at (900, 200) gives (-260, 160). moveMap may shorten it at the map's edges, so near a border
    // the figure stays off centre.
    const Vec2 offset = Vec2{vis.width / 2, vis.height / 2} - worldOrigin(figure);
    moveMap(offset, glide ? std::optional<float>(0.1f) : std::nullopt, std::move(callback));
    if (auto* lobby = dynamic_cast<MainLayer*>(_hallScene); lobby && lobby->_btnTrace) lobby->_btnTrace->setVisible(false);
}

// Keeps the panel covering the window. With a width of 2000, anchor 0.5 and a right edge at 1280,
// x stays between 280 and 1000. The lower limit is applied last, so a panel narrower than the
// window is aligned to the right edge, and one that is too low to the top edge.
void HallMapLayer::clampPanel(Vec2& p, float right, float top, float bottom) const {
    const engine::Rect box = _panelMap->getBoundingBox();
    const float w = box.size.width, h = box.size.height;
    const Vec2 a = _panelMap->getAnchorPoint();
    p.x = std::min(p.x, w * a.x);
    p.x = std::max(p.x, right - w + w * a.x);
    p.y = std::min(p.y, bottom + h * a.y);
    p.y = std::max(p.y, top - h + h * a.y);
}

void HallMapLayer::moveMap(Vec2 offset, std::optional<float> duration, std::function<void()> callback) {
    if (!_panelMap) return;
    const engine::Size win = shortCode().director.getWinSize();
    Vec2 target = _panelMap->getPosition() + offset;
    clampPanel(target, win.width, win.height, 0);
    // A new glide stops the one under way, whose callback is then dropped. The callback and
    // setTrace belong to glides only; an immediate move runs neither.
    if (duration) {
        _panelMap->stopAllActions();
        _panelMap->runAction(engine::Sequence::create(engine::MoveTo::create(*duration, target),
                                                      engine::CallFunc::create([this, callback] {
                                                          setTrace();
                                                          if (callback) callback();
                                                      })));
    } else {
        _panelMap->setPosition(target);
    }
    const engine::Rect box = _panelMap->getBoundingBox();
    const Vec2 a = _panelMap->getAnchorPoint();
    // Computed from the target, so during a glide it already holds the corner that the panel is
    // still moving towards.
    _panelMapPosition = target - Vec2{box.size.width * a.x, box.size.height * a.y};
}

void HallMapLayer::updateFigures() {
    const engine::Size vis = shortCode().director.getVisibleSize();
    for (auto& [uid, figure] : _persons) {
        const Vec2 w = worldOrigin(figure.get());
        // A figure is hidden once its origin lies more than 100 units beyond a side, more than 200
        // below the window or above its top, and the depth work is skipped for it.
        if (w.x < -100 || w.x > vis.width + 100 || w.y < -200 || w.y > vis.height) {
            figure->setVisible(false);
            continue;
        }
        figure->setVisible(true);
        const TileCoord f = tileOf(figure->getPosition());
        int z = zorderWithCoords(f);
        // Looks at tiles behind the figure. From each dead one it runs to the end of the block in
        // growing x, then y, and lifts the figure at least to that corner's depth, so a wide
        // building does not cover someone in front of it. For a figure on (5, 5) and a block of x
        // 3 to 6, y 3 to 4, tile (5, 4) leads to corner (6, 4).
        for (TileCoord c : {TileCoord{f.x, f.y - 1}, TileCoord{f.x - 1, f.y}, TileCoord{f.x - 1, f.y - 2},
                            TileCoord{f.x - 2, f.y - 1}}) {
            if (!isDeadCoords(c)) continue;
            while (isDeadCoords({c.x + 1, c.y})) ++c.x;
            while (isDeadCoords({c.x, c.y + 1})) ++c.y;
            z = std::max(z, zorderWithCoords(c));
        }
        figure->setZOrder(z);
    }
}

void HallMapLayer::update(float) {
    updateFigures();
    // The view follows the own figure tick by tick until a touch move sets _moveMap and hands the
    // view to the player's finger.
    if (!_moveMap) centerPerson(ownUid());
    if (_touchBuilding) {
        ++_touchBuildintTime;
        // Counts ticks of a held building. The test is for equality, so the tip opens once per
        // press and not again on each later tick.
        if (_touchBuildintTime == TOUCH_BUILDINB_TIME) {
            const Building* b = buildingOf(_touchBuilding);
            if (b && b->group && b->select && b->group->is_open == true)
                showTip(*b, std::vector<std::string>{"White Tiger", "Heart of Passion"}, std::nullopt, false);
        }
    }
}

// ---------------------------------------------------------------- touches

const HallMapLayer::Building* HallMapLayer::buildingOf(engine::Widget* button) const {
    for (const Building& b : _btnGroup)
        if (b.button == button) return &b;
    return nullptr;
}

std::optional<int> HallMapLayer::treasureOf(engine::Widget* button) const {
    auto it = _treasureButtons.find(button);
    if (it == _treasureButtons.end()) return std::nullopt;
    return it->second;
}

engine::Widget* HallMapLayer::buildingButton(const std::string& key) const {
    for (const Building& b : _btnGroup)
        if (b.key == key) return b.button;
    return nullptr;
}

void HallMapLayer::showTip(const Building& b, std::optional<std::vector<std::string>> machines,
                           std::optional<std::string> text, bool emptyFirst) {
    if (!_panelTips || !b.select) return;
    auto tip = BuildingTips::create(b.group ? b.group->name : b.key, std::move(machines), std::move(text));
    // Dismissing the tip also ends the press, so the next removeTips does not take the old count
    // for a long press.
    tip->setOnDismiss([this] {
        _touchBuilding = nullptr;
        _touchBuildintTime = 0;
    });
    // Placed at the highlight's anchor, moved left and down by what would stick out of the window.
    const Vec2 w = b.select->convertToWorldSpace(
        {b.select->getContentSize().width * b.select->getAnchorPoint().x,
         b.select->getContentSize().height * b.select->getAnchorPoint().y});
    const Vec2 p = _panelTips->convertToNodeSpace(w);
    const engine::Size ts = tip->_rootNode ? tip->_rootNode->getContentSize() : engine::Size{};
    const engine::Size win = shortCode().director.getWinSize();
    // What sticks out to the right is taken back: a tip 300 wide at x = 1100 in a window of 1280
    // moves left by 120. A tip that fits gives 0 and stays at the highlight.
    const float dx = std::max(0.0f, w.x + ts.width - win.width);
    const float dy = std::max(0.0f, w.y + ts.height - win.height);
    tip->setPosition(p - Vec2{dx, dy});
    if (emptyFirst) _panelTips->removeAllChildren();
    _panelTips->addChild(tip, 3000, kTipTag);
}

// Ends the current press and tells whether it had become a long one. True means the release
// belongs to the tip, and onClickCallback then starts no walk. The count has to be compared before
// it is reset, and _touchBuilding must still be set to find the highlight to hide.
bool HallMapLayer::removeTips() {
    if (_treasure_light) {
        _treasure_light->setVisible(false);
        _treasure_light = nullptr;
    }
    if (_touchBuildintTime >= TOUCH_BUILDINB_TIME) {
        _touchBuildintTime = 0;
        if (const Building* b = buildingOf(_touchBuilding)) {
            if (b->select) b->select->setVisible(false);
            if (b->group && b->group->is_open == true && _panelTips && _panelTips->getChildByTag(kTipTag))
                _panelTips->removeChildByTag(kTipTag);
        }
        _touchBuilding = nullptr;
        return true;
    }
    _touchBuildintTime = 0;
    _touchBuilding = nullptr;
    return false;
}

void HallMapLayer::onClickCallback(engine::Widget* button, T type) {
    if (_isLobbyOn || !button) return;
    const Building* building = buildingOf(button);
    switch (type) {
    case T::BEGAN:
        playEffect(kClick);
        if (building) {
            _touchBuilding = button;
            if (building->select) building->select->setVisible(false);
        }
        return;
    case T::MOVED:
        // Once the finger moves, the button stops taking touches; onTouchesEnded enables the
        // buttons again, so that step must stay in place.
        if (building) button->setTouchEnabled(false);
        return;
    case T::CANCELED:
        return;
    case T::ENDED:
        break;
    }
    // A closed building answers with a tip and no walk. This comes before removeTips, so a long
    // press on it gives the same answer as a short one.
    if (building && building->group && building->group->is_open == false) {
        if (building->select) showTip(*building, std::nullopt, std::string(kComingSoon), true);
        return;
    }
    if (removeTips()) return;
    if (std::optional<int> index = treasureOf(button)) {
        engine::Node* node = button->getParent();
        engine::Node* select = node ? node->getChildByName("Sprite_Selected") : nullptr;
        if (select) select->setVisible(true);
        if (_indicator) _indicator->setVisible(false);
        // Set after removeTips, which hides and forgets the previous treasure's highlight. The
        // highlight's position is relative to its treasure node, so the walk's target adds the
        // two.
        _treasure_light = select;
        const Vec2 target = (node ? node->getPosition() : Vec2{}) + (select ? select->getPosition() : Vec2{});
        move(target, std::nullopt, *index);
    }
    _touchBuilding = nullptr;
    _touchBuildintTime = 0;
    // The walk is only noted in the loop and started after it, when the other buildings'
    // highlights are already off. A treasure button matches no building, so the loop then just
    // clears the highlights, and a building without a highlight node starts no walk.
    std::optional<std::pair<Vec2, std::string>> walk;
    for (const Building& b : _btnGroup) {
        if (b.button == button) {
            if (b.select) {
                b.select->setVisible(true);
                walk = std::make_pair(b.node->getPosition() + b.select->getPosition(), b.key);
            }
        } else if (b.select) {
            b.select->setVisible(false);
        }
    }
    if (walk) move(walk->first, walk->second);
}

void HallMapLayer::onTouchesBegan(const std::vector<engine::Touch*>&) {}

void HallMapLayer::onTouchesMoved(const std::vector<engine::Touch*>& touches) {
    if (_isLobbyOn || touches.empty() || !_panelMap) return;
    _moveMap = true;
    const float R = ovGetVisiablePositionX(1), top = ovGetVisiablePositionY(1), B = ovGetVisiablePositionY(0);
    if (touches.size() >= 2) {
        _isMoveMap = true;
        engine::Touch* t1 = touches[0];
        engine::Touch* t2 = touches[1];
        const Vec2 p1 = t1->getLocation(), p2 = t2->getLocation();
        const float d = p1.distance(p2);
        const float d0 = t1->getPreviousLocation().distance(t2->getPreviousLocation());
        const engine::Rect box = _panelMap->getBoundingBox();
        const float w = box.size.width, h = box.size.height;
        const Vec2 o = _panelMapPosition;
        const Vec2 mid = (p1 + p2) * 0.5f;
        // The point between the fingers as a fraction of the panel: with the corner at (-400,
        // -200), a panel of 2000 x 1000 and the midpoint at (600, 300) it is (0.5, 0.5). With this
        // as anchor, placed at the midpoint, scaling keeps the same map spot under the fingers.
        // The next four tests shift it to close gaps at the window's edges.
        const Vec2 anchor{(mid.x - o.x) / w, (mid.y - o.y) / h};
        Vec2 m = mid;
        if (o.x > 0) m.x -= o.x;
        if (o.x < R - w) m.x += R - w - o.x;
        if (o.y > 0) m.y -= o.y;
        if (o.y < top - h) m.y += top - h - o.y;
        _panelMap->setAnchorPoint(anchor);
        _panelMap->setPosition(m);
        // Two fingers on one spot would make this a division by zero. Otherwise the scale follows
        // the distance, so fingers going from 200 to 150 apart multiply it by 0.75, held between
        // 0.5 and 1.
        if (d0 > 0) {
            const float scale = std::clamp(_panelMap->getScaleX() * d / d0, 0.5f, 1.0f);
            _panelMap->setScale(scale);
        }
        // The box is read again because scaling changed its size, and the next pinch step derives
        // its anchor from this corner.
        const engine::Rect nb = _panelMap->getBoundingBox();
        _panelMapPosition = {m.x - nb.size.width * anchor.x, m.y - nb.size.height * anchor.y};
    } else {
        engine::Touch* t = touches[0];
        // A finger still within kTapSlop of its start is no drag yet, and the release may count as
        // a tap. If a drag is already running, returning to the start does not undo it.
        if (t->getLocation().distance(t->getStartLocation()) < kTapSlop) {
            if (_isMoveMap) goto trace;
            return;
        }
        _isMoveMap = true;
        if (const Building* b = buildingOf(_touchBuilding); b && !(b->group && b->group->is_open == false)) {
            removeTips();
            // removeTips has just ended the press and cleared the count. Putting the count at the
            // limit makes the next removeTips report a long press, so a release on the button
            // after a drag starts no walk.
            _touchBuildintTime = TOUCH_BUILDINB_TIME;
        }
        Vec2 p = _panelMap->getPosition() + t->getDelta();
        clampPanel(p, R, top, B);
        _panelMap->setPosition(p);
        const engine::Rect box = _panelMap->getBoundingBox();
        const Vec2 a = _panelMap->getAnchorPoint();
        _panelMapPosition = p - Vec2{box.size.width * a.x, box.size.height * a.y};
    }
trace:
    if (_isMoveMap)
        if (auto* lobby = dynamic_cast<MainLayer*>(_hallScene); lobby && lobby->_btnTrace) lobby->_btnTrace->setVisible(true);
}

void HallMapLayer::onTouchesEnded(const std::vector<engine::Touch*>& touches) {
    if (_isLobbyOn) return;
    // Taken before removeTips below clears _touchBuilding, since the key has to travel with the
    // walk so that moveOverLogic knows which entry was meant.
    const Building* pressed = buildingOf(_touchBuilding);
    const std::optional<std::string> entry = pressed ? std::optional<std::string>(pressed->key) : std::nullopt;
    // Only a single touch without a drag counts as a tap. On Android a tap on a building goes
    // through its button's handler; elsewhere the figure walks to the tapped spot itself and
    // carries the building's key.
    if (touches.size() == 1 && !_isMoveMap) {
        if (_panelTips) _panelTips->removeAllChildren();
        const DeviceInfo* device = DeviceGlobal::find();
        if (device && device->platform == "android" && pressed) {
            onClickCallback(pressed->button, T::ENDED);
        } else if (_panelBuilding) {
            move(_panelBuilding->convertToNodeSpace(touches[0]->getLocation()), entry);
        }
    }
    _isMoveMap = false;
    removeTips();
    for (const Building& b : _btnGroup) {
        b.button->setTouchEnabled(true);
        if (b.select) b.select->setVisible(false);
    }
}

// ---------------------------------------------------------------- the hall on the server

void HallMapLayer::registerEvent() {
    // The handlers registered here hold `this`, so each needs its counterpart in destroy. An
    // avatar change can arrive as a server push or as an event of the user module, and both end in
    // onAvatar.
    if (auto* socket = SocketUtilGlobal::find()) {
        _pushAvatar = socket->registerPush("info.push_avatar", [this](const engine::Value& v) {
            auto m = pushMessage<kv::pb::info::PushAvatar>(v);
            if (m) onAvatar(m->uid(), m->avatar());
        });
    }
    auto& dispatcher = shortCode().eventDispatcher;
    _evtHallJoin = engine::EventListenerCustom::create(EventType::EVT_HALL_JOIN,
                                                       [this](engine::EventCustom* e) { evtHallJoin(e->getUserData()); });
    _evtHallListUsers = engine::EventListenerCustom::create(
        EventType::EVT_HALL_LIST_USERS, [this](engine::EventCustom* e) { evtHallListUsers(e->getUserData()); });
    dispatcher.addEventListenerWithFixedPriority(_evtHallJoin, 1);
    dispatcher.addEventListenerWithFixedPriority(_evtHallListUsers, 1);
    if (auto* user = kvm::UserGlobal::find()) {
        user->addEventListener(
            kvm::User::EVT_USER_UPDATE_AVATAR,
            [this](const engine::Value& v) {
                if (v.isMap()) onAvatar(static_cast<uint32_t>(v["uid"].asInt()), static_cast<int>(v["avatar"].asInt()));
            },
            this);
        _listeningUser = true;
    }
    if (auto* centre = EventCenterGlobal::find()) {
        // A sign-in while a retry waits: try at once, from a fresh back-off.
        centre->addEventListener(
            EventType::EVT_LOGIN_SUCCESS,
            [this](const engine::Value&) {
                if (!_joinRetry) return;
                shortCode().scheduler.unschedule(_joinRetry);
                _joinRetry = 0;
                _joinFailures = 0;
                joinHall();
            },
            this);
    }
}

void HallMapLayer::onAvatar(uint32_t uid, int avatar) {
    if (PlayerPerson* p = person(uid)) p->changePerson(avatar);
}

void HallMapLayer::joinHall() {
    const HallGroupRecord* cfg = config();
    if (auto* hall = kvm::HallGlobal::find()) hall->joinHall(cfg ? cfg->mark : 0);
}

void HallMapLayer::evtHallJoin(const engine::Value& ok) {
    if (_destroyed) return;
    if (!ok.asBool()) {
        _joined = false;
        if (_joinRetry) return;
        // The wait doubles with each failure in a row: 1, 2, 4, 8 seconds and so on up to
        // kJoinRetryMax. The exponent stops at 10 to keep the power bounded however long the
        // failures last. While a retry is pending, further failures neither add a timer nor raise
        // the count.
        const float wait = std::min(kJoinRetryMax, std::ldexp(1.0f, std::min(_joinFailures, 10)));
        ++_joinFailures;
        _joinRetry = shortCode().scheduler.scheduleOnce(
            [this](float) {
                // Cleared before joining, because this timer has fired; a leftover id would make
                // the next failure look as if a retry were still pending, and no new one would be
                // scheduled.
                _joinRetry = 0;
                joinHall();
            },
            engine::TimerTarget(this), wait);
        return;
    }
    _joined = true;
    _joinFailures = 0;
    if (_joinRetry) {
        shortCode().scheduler.unschedule(_joinRetry);
        _joinRetry = 0;
    }
    sendMove(std::nullopt);
    if (auto* hall = kvm::HallGlobal::find()) hall->listUsers();
    registerPush();
}

void HallMapLayer::evtHallListUsers(const engine::Value& reply) {
    if (_destroyed) return;
    auto list = pushMessage<kv::pb::hall::ListUserResponse>(reply);
    if (!list) return;
    const uint32_t own = ownUid();
    // The own entry is skipped because the own figure was placed locally in loadMySelf and its
    // position is the one reported to the server.
    for (const auto& u : list->users())
        if (u.uid() != own) addPerson(u.uid(), {static_cast<float>(u.point().x()), static_cast<float>(u.point().y())});
}

void HallMapLayer::registerPush() {
    auto* socket = SocketUtilGlobal::find();
    // A repeated join finds the list filled and registers nothing, so a push is not handled twice
    // after a reconnect.
    if (!socket || !_registerPushs.empty()) return;
    _registerPushs.push_back(socket->registerPush("hall.push_move", [this](const engine::Value& v) { onPushMove(v); }));
    _registerPushs.push_back(socket->registerPush("hall.push_leave", [this](const engine::Value& v) { onPushLeave(v); }));
    _registerPushs.push_back(
        socket->registerPush("hall.push_treasure", [this](const engine::Value& v) { onPushTreasure(v); }));
    _registerPushs.push_back(socket->registerPush("hall.push_pickup", [this](const engine::Value& v) { onPushPickup(v); }));
}

void HallMapLayer::onPushMove(const engine::Value& v) {
    auto m = pushMessage<kv::pb::hall::PushMove>(v);
    if (!m || m->uid() == ownUid()) return;
    const Vec2 dest{static_cast<float>(m->move().dest().x()), static_cast<float>(m->move().dest().y())};
    // An unknown player appears at the point the server says he started from; a known one walks on
    // from where his figure stands here, even if that differs. The own uid was dropped above
    // because that walk already began in move.
    if (!person(m->uid()))
        addPerson(m->uid(), {static_cast<float>(m->move().from().x()), static_cast<float>(m->move().from().y())});
    personMove(m->uid(), dest);
}

void HallMapLayer::onPushLeave(const engine::Value& v) {
    auto m = pushMessage<kv::pb::hall::PushLeave>(v);
    if (m && m->uid() != ownUid()) removePerson(m->uid());
}

void HallMapLayer::onPushTreasure(const engine::Value& v) {
    auto m = pushMessage<kv::pb::hall::PushTreasure>(v);
    if (m) addTreasureNode(m->pos() + 1);
}

void HallMapLayer::onPushPickup(const engine::Value& v) {
    auto m = pushMessage<kv::pb::hall::PushPickup>(v);
    if (!m) return;
    removeTreasureNode(m->pos() + 1);
    if (PlayerPerson* p = person(m->uid()); p && p->_btnSprite)
        genShowLabelFlyAndHidden("+" + std::to_string(m->win()), p->_btnSprite, 1);
    // The win is credited here and not when the walk ends, so the own balance changes only once
    // the server has confirmed who took the treasure and how much it held.
    if (m->uid() == ownUid()) {
        if (auto* user = kvm::UserGlobal::find()) user->addChips(m->win());
        playEffect(kCoins);
    }
}

HallMapLayer::TreasureSlot* HallMapLayer::treasureSlot(int index) {
    if (index >= 1 && index <= static_cast<int>(_treasure.size())) return &_treasure[static_cast<size_t>(index - 1)];
    auto it = _substitutes.find(index);
    return it == _substitutes.end() ? nullptr : &_treasure[it->second];
}

void HallMapLayer::addTreasureNode(int index) {
    if (index < 1) return;
    TreasureSlot* found = treasureSlot(index);
    if (!found) {
        // A slot number this map does not have: a slot drawn at random stands in for it while
        // its treasure stands.
        if (_treasure.empty()) {
            logERROR("hall treasure for slot " + std::to_string(index - 1) + " on a map without treasure slots");
            return;
        }
        const size_t drawn = static_cast<size_t>(engine::random().nextInt(0, static_cast<int>(_treasure.size()) - 1));
        logERROR("hall treasure for slot " + std::to_string(index - 1) + ", which this map does not have; shown in slot " +
                 std::to_string(drawn));
        if (_treasure[drawn]._has) {
            logERROR("hall treasure for slot " + std::to_string(drawn) + ", which holds one already");
            return;
        }
        // The pair is remembered so that the later removal finds the same slot: on a map of 200
        // slots the server's slot 500 arrives as index 501, and with 37 drawn, index 501 leads to
        // _treasure[37].
        _substitutes[index] = drawn;
        found = &_treasure[drawn];
    }
    TreasureSlot& slot = *found;
    if (slot._has) {
        logERROR("hall treasure for slot " + std::to_string(index - 1) + ", which holds one already");
        return;
    }
    engine::RefPtr<engine::Node> node = engine::LayoutLoader::createNode("NodeTreasureChips.csb");
    if (!node || !_panelBuilding) return;
    slot._has = true;
    node->stopAllActions();
    if (auto tl = engine::LayoutLoader::createTimeline("NodeTreasureChips.csb")) {
        node->runAction(tl);
        tl->gotoFrameAndPlay(0, 50, true);
    }
    if (auto* click = dynamic_cast<engine::Widget*>(node->getChildByName("Button_Click"))) {
        // The button keeps the index that was announced, not the slot drawn in its place, so the
        // pickup sends back the number the server knows.
        _treasureButtons[click] = index;
        click->addTouchEventListener([this](engine::Widget* b, T t) { onClickCallback(b, t); });
    }
    if (engine::Node* select = node->getChildByName("Sprite_Selected")) select->setVisible(false);
    node->setPosition(coords2Pos(slot._pos));
    _panelBuilding->addChild(node);
    slot.treasure = node;
    resetZOrder();
}

void HallMapLayer::removeTreasureNode(int index) {
    TreasureSlot* found = treasureSlot(index);
    // Called both at the end of the own walk and on the server's push, whichever comes first; the
    // later call finds nothing in the slot and leaves without sound or change.
    if (!found || !found->_has || !found->treasure) return;
    TreasureSlot& slot = *found;
    // The slot is free again: whichever treasure index it stood in for is forgotten.
    const size_t at = static_cast<size_t>(&slot - _treasure.data());
    std::erase_if(_substitutes, [at](const auto& e) { return e.second == at; });
    if (auto* sounds = SoundConfigGlobal::find()) playEffect(sounds->HALL_PICKUP_CHIPS);
    slot._has = false;
    // The table is keyed by raw button pointers, so this treasure's entry has to go while its node
    // still exists and can be compared as the button's parent.
    for (auto it = _treasureButtons.begin(); it != _treasureButtons.end();)
        it = it->first->getParent() == slot.treasure.get() ? _treasureButtons.erase(it) : std::next(it);
    if (_treasure_light && _treasure_light->getParent() == slot.treasure.get()) _treasure_light = nullptr;
    slot.treasure->removeFromParent();
    slot.treasure.reset();
    _treasure_light = nullptr;
}

// ---------------------------------------------------------------- lifecycle

void HallMapLayer::onEnter() {
    engine::Layer::onEnter();
    shortCode().audio.stopMusic();
}

void HallMapLayer::onEnterTransitionDidFinish() {
    engine::Layer::onEnterTransitionDidFinish();
    joinHall();
    // onEnter silenced the previous music, so a map whose configuration names none stays without.
    if (const HallGroupRecord* cfg = config(); cfg && !cfg->music.empty()) ovPlayBgmMusic(cfg->music, true);
}

void HallMapLayer::onExit() {
    engine::Layer::onExit();
    destroy();
}

void HallMapLayer::destroy() {
    if (_destroyed) return;
    // Set before the clean-up, so a second call from the destructor after onExit returns at once;
    // the join and user list handlers test it too and ignore late answers.
    _destroyed = true;
    if (auto* hall = kvm::HallGlobal::find(); hall && SocketUtilGlobal::find()) hall->leave();
    // The shared services are looked up through find and tested one by one, so the clean-up does
    // not depend on all of them still existing when the map goes.
    if (auto* sc = ShortCodeGlobal::find()) {
        if (_update) sc->scheduler.unschedule(_update);
        _update = 0;
        if (_joinRetry) sc->scheduler.unschedule(_joinRetry);
        _joinRetry = 0;
        if (_evtHallJoin) sc->eventDispatcher.removeEventListener(_evtHallJoin.get());
        if (_evtHallListUsers) sc->eventDispatcher.removeEventListener(_evtHallListUsers.get());
        if (_touchListener) sc->eventDispatcher.removeEventListener(_touchListener.get());
    }
    if (_listeningUser)
        if (auto* user = kvm::UserGlobal::find()) user->removeEventListener(kvm::User::EVT_USER_UPDATE_AVATAR, ListenerKey{}, this);
    if (auto* centre = EventCenterGlobal::find()) centre->removeEventListener(EventType::EVT_LOGIN_SUCCESS, ListenerKey{}, this);
    if (auto* socket = SocketUtilGlobal::find()) {
        // The push handlers are taken off the socket before the figures are dropped, so no move or
        // pickup can reach a map that has been emptied.
        if (_pushAvatar) socket->unregisterPush(_pushAvatar);
        for (auto& p : _registerPushs) socket->unregisterPush(p);
    }
    _pushAvatar.reset();
    _registerPushs.clear();
    _persons.clear();
    _personUids.clear();
    _person = _my3DPerson = nullptr;
    if (auto* players = kvm::HallPlayerGlobal::find()) players->clear();
    if (auto* account = kvm::AccountGlobal::find()) account->setConnected();
}

}  // namespace kv
