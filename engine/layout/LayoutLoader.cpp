/*
 * Turns layout text into node trees and timelines. A node load runs from loadFile, which tries the
 * copies of a file in search order, through loadCopy and loadDocument to buildNode; that calls the
 * factory of the type, applies the common keys and recurses into the children, and a sub-layout
 * enters loadFile again with a context of its own. parseTimeline reads the timeline from the same
 * document. Beyond one load live the message handler, the factory table and the set of damaged
 * copies, while a thread-local pointer lets number checks deep inside a factory refuse the file
 * being read.
 */
#include "engine/layout/LayoutLoader.h"

#include "engine/base/MissingMedia.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "engine/layout/LayoutTypes.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {

// ---------------------------------------------------------------- messages

namespace {
LayoutLoader::MessageHandler& messageHandler() {
    static LayoutLoader::MessageHandler handler;
    return handler;
}

void emit(const std::string& line) {
    if (auto& h = messageHandler()) h(line);
    else std::cerr << line << std::endl;
}

// The table of node types by name. The built-in types go in on the first call, before the caller
// touches the table, so registerNodeType can replace a built-in one and is not overwritten by it
// later.
std::map<std::string, LayoutLoader::Factory, std::less<>>& factories() {
    static std::map<std::string, LayoutLoader::Factory, std::less<>> table;
    static bool builtins = false;
    if (!builtins) {
        builtins = true;
        registerBuiltinLayoutTypes([](const std::string& name, LayoutLoader::Factory f) { table[name] = std::move(f); });
    }
    return table;
}
}  // namespace

void LayoutLoadContext::warn(const std::string& message) const { emit("[WARNING] " + file + ": " + message); }
void LayoutLoadContext::error(const std::string& message) const { emit("[ERROR] " + file + ": " + message); }
// Keeps the first reason; later bad numbers in the same file leave it as it is. Building goes on
// to its end, and loadCopy or the FromText methods look at the refusal afterwards.
void LayoutLoadContext::refuse(const std::string& why) {
    if (refusal.empty()) refusal = why;
}

void LayoutLoader::setMessageHandler(MessageHandler handler) { messageHandler() = std::move(handler); }
void LayoutLoader::registerNodeType(const std::string& type, Factory factory) { factories()[type] = std::move(factory); }
bool LayoutLoader::hasNodeType(const std::string& type) { return factories().count(type) > 0; }

// ---------------------------------------------------------------- values

namespace {
// The load in progress on this thread, told of numbers no layout has (a damaged or hostile file).
thread_local LayoutLoadContext* tLoading = nullptr;

// Points tLoading at a context for one scope and puts the previous one back on exit. Sub-layouts
// nest these, so a bad number inside a sub-layout refuses that file and not the one that includes
// it.
struct Loading {
    LayoutLoadContext* outer;
    explicit Loading(LayoutLoadContext& ctx) : outer(tLoading) { tLoading = &ctx; }
    ~Loading() { tLoading = outer; }
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;
};

// A number is taken only when finite and within the limit; anything else refuses the file, since
// such a value (a size of 1e39, say) would overflow the arithmetic and allocations it feeds.
bool usable(double d) {
    if (std::isfinite(d) && std::fabs(d) <= LayoutLoader::kMaxMagnitude) return true;
    if (tLoading) tLoading->refuse("a number beyond " + std::to_string(static_cast<long>(LayoutLoader::kMaxMagnitude)));
    return false;
}
}  // namespace

namespace layoutvalue {
// A value that is not a number gives def and nothing more; a number beyond the limit gives def
// and, during a load, also refuses the file through usable.
double number(const Value& v, double def) {
    if (!v.isNumber()) return def;
    double d = v.asReal(def);
    return usable(d) ? d : def;
}

bool pair(const Value& v, float& a, float& b) {
    if (!v.isList() || v.size() != 2 || !v.at(0).isNumber() || !v.at(1).isNumber()) return false;
    double x = v.at(0).asReal(), y = v.at(1).asReal();
    if (!usable(x) || !usable(y)) return false;
    a = static_cast<float>(x);
    b = static_cast<float>(y);
    return true;
}

bool size(const Value& v, Size& out) {
    float w, h;
    // pair runs first, so w and h are set by the time they are compared. A negative side is a
    // wrong shape and not a refusal: [-5, 10] returns false and the load goes on.
    if (!pair(v, w, h) || w < 0 || h < 0) return false;
    out = {w, h};
    return true;
}

bool vec(const Value& v, Vec2& out) { return pair(v, out.x, out.y); }

bool rect(const Value& v, Rect& out) {
    if (!v.isList() || v.size() != 4) return false;
    float f[4];
    for (size_t i = 0; i < 4; ++i) {
        if (!v.at(i).isNumber()) return false;
        double d = v.at(i).asReal();
        if (!usable(d)) return false;
        f[i] = static_cast<float>(d);
    }
    out = {f[0], f[1], f[2], f[3]};
    return true;
}

bool color3(const Value& v, Color3B& out) {
    if (!v.isList() || v.size() != 3) return false;
    uint8_t c[3];
    for (size_t i = 0; i < 3; ++i) {
        if (!v.at(i).isNumber()) return false;
        double d = v.at(i).asReal();
        // The range is tested here and not by usable, so a component such as 300 or 1e9 spoils
        // this colour alone and does not refuse the file. Fractions round to the nearest: 127.5
        // becomes 128.
        if (!std::isfinite(d) || d < 0 || d > 255) return false;
        c[i] = static_cast<uint8_t>(std::lround(d));
    }
    out = {c[0], c[1], c[2]};
    return true;
}
}  // namespace layoutvalue

using namespace layoutvalue;

// ---------------------------------------------------------------- placeholder

LayoutPlaceholder::LayoutPlaceholder(std::string label) : _label(std::move(label)) {
    setContentSize({kSide, kSide});
    setCascadeOpacityEnabled(true);
    setCascadeColorEnabled(true);
}

void LayoutPlaceholder::draw(Renderer& renderer, const Affine& world) {
    drawPlaceholder(mediaOf(*this), renderer, world, _contentSize, _label, getDisplayedOpacity());
}

// ---------------------------------------------------------------- reading

namespace {

// The copies of a layout file to try, in search order: a downloaded copy that turns out damaged
// gives way to the bundled one.
std::vector<std::string> layoutCopies(const std::string& file) {
    if (FileUtils* fu = FileUtilsGlobal::find()) {
        std::vector<std::string> paths = fu->fullPathsForFilename(file);
        if (paths.empty()) fu->fullPathForFilename(file);  // the usual "not found" notice
        return paths;
    }
    return {file};
}

std::optional<std::string> readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

// Copies found damaged in this run, so that a timeline asked for later comes from the copy the
// node tree came from.
std::set<std::string>& damagedCopies() {
    static std::set<std::string> paths;
    return paths;
}

RefPtr<Node> placeholderFor(const std::string& label, const std::string& name) {
    auto p = LayoutPlaceholder::create(label);
    p->setName(name);
    return p;
}

// Common keys, in an order that lets later keys see earlier ones (ignoreSize before size).
void applyCommon(Node* node, const Value& d, LayoutLoadContext& ctx) {
    // The messages take the name from the node, so buildNode has to set it before calling here.
    auto bad = [&](const char* key) { ctx.warn(std::string("ignored \"") + key + "\" of " + node->getName()); };
    if (d.has("tag")) {
        if (d["tag"].isInt()) node->setTag(static_cast<int>(std::clamp<int64_t>(d["tag"].asInt(), INT32_MIN, INT32_MAX)));
        else bad("tag");
    }
    auto* widget = dynamic_cast<Widget*>(node);
    if (widget && d.has("ignoreSize")) {
        if (d["ignoreSize"].isBool()) widget->ignoreContentAdaptWithSize(d["ignoreSize"].asBool());
        else bad("ignoreSize");
    }
    Vec2 v;
    Size s;
    if (d.has("anchor")) {
        if (vec(d["anchor"], v)) node->setAnchorPoint(v);
        else bad("anchor");
    }
    if (d.has("size")) {
        if (size(d["size"], s)) node->setContentSize(s);
        else bad("size");
    }
    if (d.has("position")) {
        if (vec(d["position"], v)) node->setPosition(v);
        else bad("position");
    }
    if (d.has("scale")) {
        const Value& sc = d["scale"];
        float sx, sy;
        if (sc.isNumber()) node->setScale(static_cast<float>(number(sc, 1)));
        else if (pair(sc, sx, sy)) node->setScale(sx, sy);
        else bad("scale");
    }
    if (d.has("rotation")) {
        if (d["rotation"].isNumber()) node->setRotation(static_cast<float>(number(d["rotation"], 0)));
        else bad("rotation");
    }
    if (d.has("visible")) {
        if (d["visible"].isBool()) node->setVisible(d["visible"].asBool());
        else bad("visible");
    }
    // These two are set on each node that comes through here, and an absent key counts as true, so
    // they override what a factory chose.
    node->setCascadeOpacityEnabled(d["cascadeOpacity"].asBool(true));
    node->setCascadeColorEnabled(d["cascadeColor"].asBool(true));
    if (d.has("opacity")) {
        // The default -1 lies outside the range, so a value that is not a number ends in the same
        // warning as 300. Accepted fractions round: 127.5 gives 128.
        double o = number(d["opacity"], -1);
        if (o >= 0 && o <= 255) node->setOpacity(static_cast<uint8_t>(std::lround(o)));
        else bad("opacity");
    }
    Color3B c;
    if (d.has("color")) {
        if (color3(d["color"], c)) node->setColor(c);
        else bad("color");
    }
    if (d.has("globalZ")) node->setGlobalZOrder(static_cast<float>(number(d["globalZ"], 0)));
    if (d.has("userData")) node->setUserData(d["userData"]);
    if (widget) {
        if (d.has("flipX")) widget->setFlippedX(d["flipX"].asBool());
        if (d.has("flipY")) widget->setFlippedY(d["flipY"].asBool());
        if (d.has("touch")) widget->setTouchEnabled(d["touch"].asBool());
        if (d.has("swallow")) widget->setSwallowTouches(d["swallow"].asBool(true));
        if (d.has("enabled")) widget->setEnabled(d["enabled"].asBool(true));
        if (d.has("bright")) widget->setBright(d["bright"].asBool(true));
    }
}

RefPtr<Node> loadDocument(const Value& doc, LayoutLoadContext& ctx);
RefPtr<Node> loadFile(const std::string& file, LayoutLoadContext& ctx, RefPtr<TimelineData>* timeline);

// Loads the file a ProjectNode names and returns its root, which buildNode then renames and
// adjusts with the keys of the including node. Problems with the file give a placeholder, so the
// result is not null.
RefPtr<Node> buildSubLayout(const Value& d, LayoutLoadContext& ctx, const std::string& name) {
    const Value& f = d["file"];
    if (!f.isText() || f.text().empty()) {
        ctx.error("sub-layout " + name + " names no file");
        return placeholderFor(name, name);
    }
    const std::string& file = f.text();
    // ctx.files holds the chain of files being read, the current one last, so A including B
    // including A stops at the second A. Two siblings naming the same file are both loaded,
    // because a finished file has left the chain.
    if (std::find(ctx.files.begin(), ctx.files.end(), file) != ctx.files.end()) {
        ctx.error("sub-layout " + name + " includes " + file + ", which is already being read");
        return placeholderFor(file, name);
    }
    // The outermost file is in the list as well: at size 16 a sixteenth nested level is still
    // read, at size 17 the next one becomes a placeholder.
    if (static_cast<int>(ctx.files.size()) > LayoutLoader::kMaxSubLayoutDepth) {
        ctx.error("sub-layouts nested deeper than " + std::to_string(LayoutLoader::kMaxSubLayoutDepth) + " at " + name);
        return placeholderFor(file, name);
    }
    LayoutLoadContext inner;
    inner.file = file;
    inner.files = ctx.files;
    // The count travels into the sub-layout and back, so kMaxNodes covers the whole tree of a
    // load, while the nesting depth starts again at 0 in each file and a refusal stays with the
    // inner one.
    inner.nodes = ctx.nodes;
    RefPtr<TimelineData> data;
    RefPtr<Node> node = loadFile(file, inner, &data);
    ctx.nodes = inner.nodes;
    // data is null for a placeholder or a malformed timeline. The including node can switch the
    // playing off with its own "autoPlay": false, and nothing is started on a node without a
    // director.
    if (data && data->autoPlay && d["autoPlay"].asBool(true) && node->getDirector()) {
        auto tl = Timeline::create(data);
        tl->setTag(Timeline::kAutoPlayTag);
        node->runAction(tl);
        tl->gotoFrameAndPlay(0, data->duration, data->loop);
    }
    return node;
}

}  // namespace

// Builds one node and, by recursion, its children. The steps depend on each other: the factory
// makes the node, the name follows because messages use it, then come the common keys, the
// children, and finishLayoutNode last, when the children are in place. The result is not null,
// since each failure yields a placeholder.
RefPtr<Node> LayoutLoader::buildNode(const Value& d, LayoutLoadContext& ctx) {
    if (!d.isMap()) {
        ctx.error("a node description is not an object");
        return placeholderFor("?", "");
    }
    const std::string name = d["name"].asString();
    // The count goes up before the test, so node 100001 logs the error and later ones become
    // placeholders in silence. Their children are not read, since this returns before the loop.
    if (++ctx.nodes > kMaxNodes) {
        if (ctx.nodes == kMaxNodes + 1) ctx.error("more than " + std::to_string(kMaxNodes) + " nodes; the rest is left out");
        return placeholderFor(name, name);
    }
    // depth is 0 at the root of a file, so 128 levels are built, 0 to 127, and a node at depth 128
    // is cut off with its subtree.
    if (ctx.depth >= kMaxNodeDepth) {
        ctx.error("nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " at " + name);
        return placeholderFor(name, name);
    }
    const std::string type = d["type"].asString("Node");
    RefPtr<Node> node;
    // Handled ahead of the table, so a factory registered under this name is not reached.
    if (type == "ProjectNode") {
        node = buildSubLayout(d, ctx, name);
    } else {
        auto& table = factories();
        auto it = table.find(type);
        if (it == table.end()) {
            ctx.error("unknown node type \"" + type + "\" of " + name);
            // There is no return here: the placeholder still gets the common keys and children of
            // the description, so it sits where the real node would and keeps its subtree.
            node = placeholderFor(type + " " + name, name);
        } else {
            node = it->second(d, ctx);
            if (!node) {
                ctx.error("type \"" + type + "\" made nothing for " + name);
                node = placeholderFor(type + " " + name, name);
            }
        }
    }
    node->setName(name);
    applyCommon(node.get(), d, ctx);

    const Value& kids = d["children"];
    if (!kids.isNil() && !kids.isList()) ctx.warn("\"children\" of " + name + " is not a list");
    ++ctx.depth;
    for (const Value& k : kids.items()) {
        RefPtr<Node> child = buildNode(k, ctx);
        int z = static_cast<int>(std::clamp<double>(number(k["z"], child->getLocalZOrder()), INT32_MIN, INT32_MAX));
        addLayoutChild(node.get(), child.get(), z);
    }
    --ctx.depth;
    finishLayoutNode(node.get(), d, ctx);
    return node;
}

namespace {

RefPtr<Node> loadDocument(const Value& doc, LayoutLoadContext& ctx) {
    if (!doc.isMap() || !doc["root"].isMap()) {
        ctx.error("not a layout file (no \"root\" object)");
        return nullptr;
    }
    return LayoutLoader::buildNode(doc["root"], ctx);
}

// One copy of a file: its node tree, or nullptr (the reason logged) when the copy is not a layout.
RefPtr<Node> loadCopy(const std::string& path, LayoutLoadContext& ctx, RefPtr<TimelineData>* timeline) {
    auto text = readWhole(path);
    if (!text) {
        ctx.error("layout file cannot be read");
        return nullptr;
    }
    if (text->size() > LayoutLoader::kMaxFileSize) {
        ctx.error("refused: larger than " + std::to_string(LayoutLoader::kMaxFileSize >> 20) + " MiB");
        return nullptr;
    }
    bool ok = false;
    Value doc = Value::parse(*text, &ok);
    if (!ok) {
        ctx.error("layout file is not valid JSON");
        return nullptr;
    }
    // Covers the node tree and the timeline, so a number beyond the limit in either part refuses
    // the copy.
    Loading loading(ctx);
    ctx.files.push_back(ctx.file);
    RefPtr<Node> root = loadDocument(doc, ctx);
    ctx.files.pop_back();
    if (!root) return nullptr;
    std::string error;
    RefPtr<TimelineData> data = LayoutLoader::parseTimeline(doc, &error);
    // Tested after both parts are read, as building does not stop at a bad number. The finished
    // tree is then dropped, and loadFile turns to the next copy.
    if (!ctx.refusal.empty()) {
        ctx.error("refused: " + ctx.refusal);
        return nullptr;
    }
    // A malformed timeline does not cost the nodes: it is logged, the tree is returned, and the
    // null data tells buildSubLayout not to play. In a good one, a path that finds no node is only
    // a warning, and an empty path is not looked up.
    if (!data) ctx.error("timeline: " + error);
    else
        for (auto& t : data->tracks)
            if (!t.path.empty() && !root->getChildByPath(t.path)) ctx.warn("timeline track names no node: " + t.path);
    if (timeline) *timeline = data;
    return root;
}

RefPtr<Node> loadFile(const std::string& file, LayoutLoadContext& ctx, RefPtr<TimelineData>* timeline) {
    ctx.file = file;
    const std::vector<std::string> copies = layoutCopies(file);
    if (copies.empty()) {
        ctx.error("layout file not found");
        MissingMedia::report("layout", file);
        return placeholderFor(file, file);
    }
    for (size_t i = 0; i < copies.size(); ++i) {
        // Each copy starts from the caller's state, so nodes counted or a refusal raised in a
        // damaged copy do not carry over to the next. The count is handed back only on success.
        LayoutLoadContext attempt = ctx;
        if (RefPtr<Node> root = loadCopy(copies[i], attempt, timeline)) {
            ctx.nodes = attempt.nodes;
            damagedCopies().erase(copies[i]);
            return root;
        }
        damagedCopies().insert(copies[i]);
        if (i + 1 < copies.size()) ctx.warn("the copy " + copies[i] + " is damaged; reading " + copies[i + 1]);
    }
    MissingMedia::report("layout", file);
    return placeholderFor(file, file);
}

}  // namespace

RefPtr<Node> LayoutLoader::createNode(const std::string& file) {
    LayoutLoadContext ctx;
    return loadFile(file, ctx, nullptr);
}

RefPtr<Node> LayoutLoader::createNodeFromText(std::string_view text, const std::string& name) {
    LayoutLoadContext ctx;
    ctx.file = name;
    bool ok = false;
    Value doc = Value::parse(text, &ok);
    if (!ok) {
        ctx.error("layout file is not valid JSON");
        return placeholderFor(name, name);
    }
    Loading loading(ctx);
    ctx.files.push_back(name);
    RefPtr<Node> root = loadDocument(doc, ctx);
    // There is no second copy to fall back on here. The timeline part of the text is not read, so
    // only numbers in the node tree can refuse it.
    if (root && !ctx.refusal.empty()) {
        ctx.error("refused: " + ctx.refusal);
        root = nullptr;
    }
    return root ? root : placeholderFor(name, name);
}

// Takes the first readable copy that no node load has marked as damaged. The marks come from
// loadFile, so createNode has to run first when both must come from one copy. A copy that reads
// but does not parse ends the search: createTimelineFromText then logs the reason and gives an
// empty timeline.
RefPtr<Timeline> LayoutLoader::createTimeline(const std::string& file) {
    for (const std::string& path : layoutCopies(file)) {
        if (damagedCopies().count(path)) continue;
        if (auto text = readWhole(path)) return createTimelineFromText(*text, file);
    }
    LayoutLoadContext ctx;
    ctx.file = file;
    ctx.error("layout file not found (no timeline)");
    MissingMedia::report("layout", file);
    return Timeline::create(make<TimelineData>());
}

RefPtr<Timeline> LayoutLoader::createTimelineFromText(std::string_view text, const std::string& name) {
    LayoutLoadContext ctx;
    ctx.file = name;
    bool ok = false;
    Value doc = Value::parse(text, &ok);
    std::string error = "not valid JSON";
    Loading loading(ctx);
    RefPtr<TimelineData> data = ok ? parseTimeline(doc, &error) : nullptr;
    if (data && !ctx.refusal.empty()) {
        error = "refused: " + ctx.refusal;
        data = nullptr;
    }
    if (!data) {
        ctx.error("timeline: " + error);
        data = make<TimelineData>();
    }
    return Timeline::create(data);
}

// ---------------------------------------------------------------- timeline

namespace {

// Each part reads one entry of the timeline and returns what is wrong with it (empty: nothing),
// and raises `maxFrame` to the last frame the entry uses.

bool frameOf(const Value& v, int& out) {
    // A frame is an integer from 0 to 10000000. One outside that range makes its entry invalid,
    // which fails the timeline but does not refuse the file.
    if (!v.isInt()) return false;
    int64_t f = v.asInt();
    if (f < 0 || f > 10'000'000) return false;
    out = static_cast<int>(f);
    return true;
}

// The "value" of a key, in the shape its track's property takes.
bool keyValue(TrackProperty property, const Value& v, TimelineKey& key) {
    float a = 0, b = 0;
    Color3B c;
    switch (property) {
        case TrackProperty::Position:
        case TrackProperty::Anchor:
            if (!pair(v, a, b)) return false;
            key.a = a;
            key.b = b;
            return true;
        case TrackProperty::Scale:
            if (v.isNumber()) {
                key.a = key.b = number(v, 1);
                return true;
            }
            if (!pair(v, a, b)) return false;
            key.a = a;
            key.b = b;
            return true;
        case TrackProperty::Rotation:
        case TrackProperty::ZOrder:
            // A finite number beyond the limit still returns true here with 0 stored; during a
            // load, number has raised the refusal by then, and that discards the timeline.
            key.a = number(v, 0);
            return v.isNumber() && std::isfinite(v.asReal());
        case TrackProperty::Opacity:
            key.a = number(v, 255);
            return v.isNumber() && v.asReal() >= 0 && v.asReal() <= 255;
        case TrackProperty::Visible:
            key.a = v.asBool() ? 1 : 0;
            return v.isBool();
        case TrackProperty::Color:
            if (!color3(v, c)) return false;
            key.a = c.r;
            key.b = c.g;
            key.c = c.b;
            return true;
        case TrackProperty::SpriteFrame:
            key.text = v.asString();
            return v.isText();
    }
    return false;
}

std::string parseTrack(const Value& tr, TimelineTrack& track, int& maxFrame) {
    if (!tr.isMap()) return "a track is not an object";
    if (!tr["node"].isNil() && !tr["node"].isText()) return "a track's \"node\" is not a text";
    track.path = tr["node"].asString();
    // The property has to be known before the keys, since keyValue picks the shape of each value
    // by it.
    if (!trackPropertyFromName(tr["property"].asString(), track.property))
        return "unknown track property \"" + tr["property"].asString() + "\"";
    if (!tr["keys"].isList()) return "a track has no \"keys\" list";
    for (const Value& k : tr["keys"].items()) {
        TimelineKey key;
        if (!k.isMap() || !frameOf(k["frame"], key.frame)) return "a key has no valid \"frame\"";
        if (k.has("tween") && !tweenFromName(k["tween"].asString(), key.tween))
            return "unknown tween \"" + k["tween"].asString() + "\"";
        if (!keyValue(track.property, k["value"], key))
            return std::string("a ") + trackPropertyName(track.property) + " key has a bad \"value\"";
        maxFrame = std::max(maxFrame, key.frame);
        track.keys.push_back(std::move(key));
    }
    // Stable, so keys on one frame keep their file order, which the pass below relies on. Frames
    // 10, 0, 10 become 0, 10, 10, and the second 10 replaces the first; the result has strictly
    // rising frames.
    std::stable_sort(track.keys.begin(), track.keys.end(), [](auto& x, auto& y) { return x.frame < y.frame; });
    // Two keys on one frame: the later one in the file wins.
    std::vector<TimelineKey> unique;
    for (auto& k : track.keys) {
        if (!unique.empty() && unique.back().frame == k.frame) unique.back() = k;
        else unique.push_back(k);
    }
    track.keys = std::move(unique);
    return {};
}

std::string parseEvent(const Value& e, TimelineEventInfo& info, int& maxFrame) {
    if (!e.isMap() || !frameOf(e["frame"], info.frame)) return "an event has no valid \"frame\"";
    if (!e["name"].isText()) return "an event has no \"name\"";
    info.name = e["name"].text();
    info.path = e["node"].asString();
    maxFrame = std::max(maxFrame, info.frame);
    return {};
}

std::string parseAnimation(const Value& a, AnimationInfo& info, int& maxFrame) {
    if (!a.isMap() || !a["name"].isText() || !frameOf(a["start"], info.start) || !frameOf(a["end"], info.end) ||
        info.end < info.start)
        return "an animation needs a \"name\" and frames \"start\" <= \"end\"";
    info.name = a["name"].text();
    maxFrame = std::max(maxFrame, info.end);
    return {};
}

// Reads the list `t[key]` (absent: nothing) with `part`, appending to `out`.
template <class Item, class Part>
std::string parseList(const Value& t, const char* key, std::vector<Item>& out, int& maxFrame, Part part) {
    const Value& list = t[key];
    if (list.isNil()) return {};
    if (!list.isList()) return std::string("\"") + key + "\" is not a list";
    for (const Value& v : list.items()) {
        Item item;
        // The first bad entry ends the reading, and parseTimeline then gives up the whole timeline
        // instead of keeping the good entries.
        if (std::string why = part(v, item, maxFrame); !why.empty()) return why;
        out.push_back(std::move(item));
    }
    return {};
}

}  // namespace

RefPtr<TimelineData> LayoutLoader::parseTimeline(const Value& doc, std::string* error) {
    auto fail = [&](const std::string& m) -> RefPtr<TimelineData> {
        if (error) *error = m;
        return nullptr;
    };
    auto data = make<TimelineData>();
    if (!doc.isMap()) return fail("the file is not an object");
    const Value& t = doc["timeline"];
    if (t.isNil()) return data;
    if (!t.isMap()) return fail("\"timeline\" is not an object");

    // Shared by the three lists as the length used when "duration" is absent: a last key at 40, an
    // event at 55 and an animation ending at 50 give 55.
    int maxFrame = 0;
    if (auto why = parseList(t, "tracks", data->tracks, maxFrame, parseTrack); !why.empty()) return fail(why);
    if (auto why = parseList(t, "events", data->events, maxFrame, parseEvent); !why.empty()) return fail(why);
    std::stable_sort(data->events.begin(), data->events.end(), [](auto& x, auto& y) { return x.frame < y.frame; });
    if (auto why = parseList(t, "animations", data->animations, maxFrame, parseAnimation); !why.empty()) return fail(why);

    if (t.has("duration")) {
        if (!frameOf(t["duration"], data->duration)) return fail("\"duration\" is not a frame number");
    } else {
        data->duration = maxFrame;
    }
    if (t.has("fps")) {
        // The default 0 fails the test below, so a value that is not a number is reported like an
        // fps of 0. Without the key, the value that TimelineData starts with stays.
        double fps = number(t["fps"], 0);
        if (!(fps > 0 && fps <= 1000)) return fail("\"fps\" must lie in (0, 1000]");
        data->fps = static_cast<float>(fps);
    }
    if (t.has("speed")) {
        double sp = number(t["speed"], -1);
        if (!(sp > 0 && sp <= 1000)) return fail("\"speed\" must lie in (0, 1000]");
        data->speed = static_cast<float>(sp);
    }
    data->autoPlay = t["autoPlay"].asBool(false);
    data->loop = t["loop"].asBool(true);
    return data;
}

}  // namespace engine
