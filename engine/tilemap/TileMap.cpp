/*
 * Reads TMX tile maps, answers questions about their tiles and draws their layers. TileMap::create
 * finds the file and passes its text to createWithXML, where TmxReader fills the map in a fixed
 * order: sizes, tile sets sorted by first gid, layers, content size. Layers copy the sizes and the
 * tile set pointer when they are made, so those must be set by then. A reading error is thrown as
 * TmxError and becomes a null map with a message. When drawn, a layer narrows its cells to the
 * view, finds the tile set of each gid and sends one quad per visible tile.
 */
#include "engine/tilemap/TileMap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <zlib.h>

#include "engine/platform/Base64.h"
#include "engine/platform/ResourceFile.h"
#include "engine/platform/Xml.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Director.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/Texture.h"

namespace engine {

namespace {

constexpr int kMaxSide = 4096;                // tiles along one side
// The side limit alone would let through 4096 x 4096, which is 16,777,216 tiles; this one stops at
// 4,194,304, for example 2048 x 2048.
constexpr int64_t kMaxTiles = 4 * 1024 * 1024;  // tiles of one layer
// Four layers of 1024 x 1024 tiles just fit; a fifth is refused.
constexpr int64_t kMaxTotalTiles = 4 * 1024 * 1024;  // tiles of all layers together
constexpr size_t kInflateStep = 64 * 1024;
constexpr int kMaxTilePixels = 4096;
constexpr size_t kMaxLayers = 256;

// Thrown by the reading helpers and caught in readLayer, which adds the layer's name, and in
// createWithXML, which ends the reading. It does not derive from std::exception, so a handler for
// that type would miss it.
struct TmxError {
    std::string what;
};

// Keeps the closing slash so that a relative name can be appended directly: "maps/a.tmx" gives
// "maps/", and a path without a slash gives an empty folder.
std::string folderOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The whole trimmed text must be the number: " 12 " is read, while "12px", an empty text and a
// value too large for T fail. On false `out` may already hold the digits read so far, so callers
// must not use it.
template <class T>
bool parseNumber(std::string_view s, T& out) {
    s = trim(s);
    if (s.empty()) return false;
    if constexpr (std::is_floating_point_v<T>) {
        // from_chars for floating point is in libstdc++ 11+.
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        // from_chars also accepts "inf" and "nan", which would spoil later arithmetic, hence the
        // finite test.
        return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
    } else {
        auto r = std::from_chars(s.data(), s.data() + s.size(), out);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    }
}

// The range applies to a value that is present; a missing optional attribute returns `fallback`
// unchecked, so a fallback of 0 can mean "not given" even where `lo` is 1. A malformed value
// throws even when the attribute is optional.
int intAttr(const XmlNode& n, const char* name, int fallback, int lo, int hi, bool required = false) {
    auto a = n.attribute(name);
    if (!a) {
        if (required) throw TmxError{"<" + n.name() + "> needs \"" + name + "\""};
        return fallback;
    }
    int v = 0;
    if (!parseNumber(*a, v) || v < lo || v > hi)
        throw TmxError{"<" + n.name() + "> \"" + name + "\" is not a whole number from " + std::to_string(lo) + " to " +
                       std::to_string(hi)};
    return v;
}

double realAttr(const XmlNode& n, const char* name, double fallback) {
    auto a = n.attribute(name);
    if (!a) return fallback;
    double v = 0;
    if (!parseNumber(*a, v)) throw TmxError{"<" + n.name() + "> \"" + name + "\" is not a number"};
    return v;
}

Value readProperties(const XmlNode& owner) {
    Value props = Value::map();
    for (const auto& p : owner.child("properties").elements("property")) {
        auto name = p.attribute("name");
        if (!name) throw TmxError{"a property without a name"};
        const std::string type = p.attribute("type").value_or("string");
        // A property without a value attribute takes the element's text, the form used for texts
        // of several lines.
        const std::string raw = p.attribute("value") ? *p.attribute("value") : p.text();
        Value v;
        if (type == "int") {
            int64_t i = 0;
            if (!parseNumber(raw, i)) throw TmxError{"property \"" + *name + "\" is not an int"};
            v = i;
        } else if (type == "float") {
            double d = 0;
            if (!parseNumber(raw, d)) throw TmxError{"property \"" + *name + "\" is not a float"};
            v = d;
        } else if (type == "bool") {
            if (raw != "true" && raw != "false") throw TmxError{"property \"" + *name + "\" is not a bool"};
            v = raw == "true";
        } else {
            v = raw;  // string, color, file, object and class values stay texts
        }
        props[*name] = std::move(v);
    }
    return props;
}

// Tries the place the description names first, then the bare file name. With folder "maps/" and
// source "../img/t.png" that is "maps/../img/t.png", and if it is not there, "t.png".
std::string resolveImage(const std::string& folder, const std::string& source) {
    if (source.empty()) return {};
    if (source.front() == '/') return source;
    const std::string beside = folder + source;
    if (!locateResource(beside).empty()) return beside;
    return baseName(source);  // found along the search paths, or reported missing when drawn
}

// `folder` must be the folder of the file that holds this element, since image names are relative
// to it. For a tile set in a file of its own that is not the map's folder.
void readTileSetBody(const XmlNode& ts, const std::string& folder, TileSet& set) {
    if (auto n = ts.attribute("name")) set.name = *n;
    set.tileWidth = intAttr(ts, "tilewidth", 0, 1, kMaxTilePixels, true);
    set.tileHeight = intAttr(ts, "tileheight", 0, 1, kMaxTilePixels, true);
    set.spacing = intAttr(ts, "spacing", 0, 0, kMaxTilePixels);
    set.margin = intAttr(ts, "margin", 0, 0, kMaxTilePixels);
    set.tileCount = intAttr(ts, "tilecount", 0, 0, std::numeric_limits<int>::max());
    set.columns = intAttr(ts, "columns", 0, 0, std::numeric_limits<int>::max());
    if (XmlNode off = ts.child("tileoffset"))
        set.tileOffset = {static_cast<float>(realAttr(off, "x", 0)), static_cast<float>(realAttr(off, "y", 0))};
    set.properties = readProperties(ts);
    if (XmlNode img = ts.child("image")) {
        set.image = resolveImage(folder, img.attribute("source").value_or(""));
        set.imageSize = {float(intAttr(img, "width", 0, 0, 1 << 16)), float(intAttr(img, "height", 0, 0, 1 << 16))};
        // Works the column count out from the image when it is not given. The last column has no
        // spacing after it, so one spacing is added back: width 272, margin 1, spacing 2 and 32
        // pixel tiles give (272 - 2 + 2) / 34 = 8. A part of a tile at the edge is dropped, and an
        // image narrower than its margins gives 0.
        if (set.columns == 0 && set.imageSize.width > 0)
            set.columns = std::max(0, (int(set.imageSize.width) - 2 * set.margin + set.spacing) / (set.tileWidth + set.spacing));
    }
    for (const auto& tile : ts.elements("tile")) {
        const uint32_t id = static_cast<uint32_t>(intAttr(tile, "id", 0, 0, int(kTileGidMask), true));
        Value props = readProperties(tile);
        // Tiles without properties get no entry, so a lookup for them ends in nil rather than an
        // empty map.
        if (!props.empty()) set.tileProperties[id] = std::move(props);
        if (XmlNode img = tile.child("image")) set.tileImages[id] = resolveImage(folder, img.attribute("source").value_or(""));
    }
}

// Exactly `count` little-endian gids from the bytes.
std::vector<uint32_t> gidsFromBytes(const std::string& bytes, size_t count) {
    if (bytes.size() != count * 4) throw TmxError{"layer data holds " + std::to_string(bytes.size() / 4) + " tiles, not " + std::to_string(count)};
    std::vector<uint32_t> gids(count);
    for (size_t i = 0; i < count; ++i) {
        // Read as unsigned, since a plain char of 0x80 or more could turn negative and set the
        // higher bits. Putting the number together by shifts gives the same gid on a host of
        // either byte order and needs no alignment.
        const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * i);
        gids[i] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return gids;
}

// Inflates zlib or gzip data into at most `limit` bytes; more is an error. The output grows as it
// is produced, so a small stream that claims a large layer costs only what it really inflates to.
std::string inflateData(const std::string& in, size_t limit) {
    // 15 is zlib's largest window and the added 32 makes it detect a zlib or gzip header by
    // itself, so one path serves both compressions.
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 32) != Z_OK) throw TmxError{"cannot start zlib"};
    std::string out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        // One spare byte past the limit tells a long stream from an exact one.
        const size_t room = std::min(kInflateStep, limit + 1 - out.size());
        // `out` never grows past limit + 1 bytes, so the subtraction above cannot wrap. For 100
        // tiles the limit is 400 and the first step has room for 401; no room left means the spare
        // byte was filled and the stream is too long.
        if (room == 0) break;
        const size_t before = out.size();
        out.resize(before + room);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        // Cuts off the part of the step that inflate did not fill, so the size is again the number
        // of bytes produced.
        out.resize(before + room - zs.avail_out);
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;  // the input ended before the stream
        // No progress, but input remains: go on with fresh room.
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    // Must come before the throws below, because nothing else frees zlib's state when they leave
    // the function.
    inflateEnd(&zs);
    // Tested before the result code: a stream that is too long leaves the loop with Z_OK and would
    // otherwise be reported as invalid.
    if (out.size() > limit) throw TmxError{"layer data inflates to too many tiles"};
    if (rc != Z_STREAM_END) throw TmxError{"layer data is not valid compressed data"};
    return out;
}

// Takes gids as <tile> elements, as CSV or as base64, plain or compressed. CSV and base64 must
// hold exactly `count` tiles; the element form may be shorter, because the layer reads what lies
// past its list as empty.
std::vector<uint32_t> readLayerData(const XmlNode& data, size_t count) {
    const std::string encoding = data.attribute("encoding").value_or("");
    const std::string compression = data.attribute("compression").value_or("");
    if (!data.elements("chunk").empty()) throw TmxError{"chunked (infinite) layer data is not supported"};
    if (encoding.empty()) {
        if (!compression.empty()) throw TmxError{"compressed layer data needs base64 encoding"};
        // Grown as read: tiles left out are empty, and an empty <data/> holds nothing at all.
        std::vector<uint32_t> gids;
        for (const auto& t : data.elements("tile")) {
            if (gids.size() == count) throw TmxError{"layer data holds more tiles than the layer"};
            auto g = t.attribute("gid");
            uint32_t v = 0;
            // A tile without a gid counts as 0, an empty cell, and still takes its place in the
            // order.
            if (g && !parseNumber(*g, v)) throw TmxError{"a tile gid is not a number"};
            gids.push_back(v);
        }
        while (!gids.empty() && gids.back() == 0) gids.pop_back();
        return gids;
    }
    if (encoding == "csv") {
        if (!compression.empty()) throw TmxError{"CSV layer data cannot be compressed"};
        std::vector<uint32_t> gids;
        // Kept in a variable because `rest` and the pieces cut from it are views into this text.
        const std::string text = data.text();
        std::string_view rest = trim(text);
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            uint32_t v = 0;
            if (!parseNumber(rest.substr(0, comma), v)) throw TmxError{"CSV layer data holds something other than gids"};
            if (gids.size() == count) throw TmxError{"layer data holds more tiles than the layer"};
            gids.push_back(v);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
            // Without this test "1,2," would end the loop as if it were a complete list of two
            // tiles.
            if (trim(rest).empty()) throw TmxError{"CSV layer data ends in a comma"};
        }
        if (gids.size() != count) throw TmxError{"layer data holds " + std::to_string(gids.size()) + " tiles, not " + std::to_string(count)};
        return gids;
    }
    if (encoding == "base64") {
        std::string packed;
        // Encoded data is often broken over indented lines, so blanks are dropped before decoding.
        for (char c : data.text())
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') packed.push_back(c);
        auto raw = base64Decode(packed);
        if (!raw) throw TmxError{"layer data is not valid base64"};
        if (compression.empty()) return gidsFromBytes(*raw, count);
        if (compression == "zlib" || compression == "gzip") return gidsFromBytes(inflateData(*raw, count * 4), count);
        throw TmxError{"layer data compression \"" + compression + "\" is not supported"};
    }
    throw TmxError{"layer data encoding \"" + encoding + "\" is not supported"};
}

}  // namespace

// ---------------------------------------------------------------- tile sets

bool TileSet::hasLocalId(uint32_t id) const {
    // A given tile count decides; failing that, the whole rows that fit in the image do: height 64
    // with 32 pixel tiles, no margin and 8 columns gives 2 rows and ids 0 to 15. With neither
    // known, every id is accepted.
    if (tileCount > 0) return id < static_cast<uint32_t>(tileCount);
    if (!image.empty() && columns > 0 && imageSize.height > 0) {
        const int rows = (int(imageSize.height) - 2 * margin + spacing) / (tileHeight + spacing);
        return id < static_cast<uint32_t>(rows * columns);
    }
    return true;
}

// Ids run along the rows from the top left. With 8 columns, 32 pixel tiles, margin 1 and spacing
// 2, id 10 is column 2, row 1, so it starts at x = 1 + 2 * 34 = 69 and y = 1 + 34 = 35. The result
// is empty for a set without a common image.
Rect TileSet::rectForLocalId(uint32_t id) const {
    if (image.empty() || columns <= 0) return {};
    const int col = static_cast<int>(id % static_cast<uint32_t>(columns));
    const int row = static_cast<int>(id / static_cast<uint32_t>(columns));
    return {float(margin + col * (tileWidth + spacing)), float(margin + row * (tileHeight + spacing)), float(tileWidth),
            float(tileHeight)};
}

// ---------------------------------------------------------------- reading

struct TmxReader {
    TileMap& map;
    // Empty or ending in a slash, so names are appended as they are.
    std::string folder;
    int64_t totalTiles = 0;

    void read(std::string_view text) {
        XmlDocument doc;
        if (!doc.load(text)) throw TmxError{"not XML: " + doc.error()};
        XmlNode root = doc.documentElement();
        if (root.name() != "map") throw TmxError{"the root element is not <map>"};
        const std::string orientation = root.attribute("orientation").value_or("orthogonal");
        if (orientation == "isometric") map._orientation = TileMapOrientation::Isometric;
        else if (orientation == "orthogonal") map._orientation = TileMapOrientation::Orthogonal;
        else throw TmxError{"orientation \"" + orientation + "\" is not supported"};
        if (root.attribute("infinite").value_or("0") != "0") throw TmxError{"infinite maps are not supported"};
        map._mapWidth = intAttr(root, "width", 0, 1, kMaxSide, true);
        map._mapHeight = intAttr(root, "height", 0, 1, kMaxSide, true);
        if (int64_t(map._mapWidth) * map._mapHeight > kMaxTiles) throw TmxError{"the map has too many tiles"};
        map._tileWidth = intAttr(root, "tilewidth", 0, 1, kMaxTilePixels, true);
        map._tileHeight = intAttr(root, "tileheight", 0, 1, kMaxTilePixels, true);
        map._properties = readProperties(root);

        for (const auto& ts : root.elements("tileset")) readTileSet(ts);
        // Lookups by gid stop at the first set that starts above the gid, so the list must be in
        // ascending order.
        std::stable_sort(map._tileSets->begin(), map._tileSets->end(),
                         [](const TileSet& a, const TileSet& b) { return a.firstGid < b.firstGid; });
        // After sorting, equal numbers are neighbours. Of two such sets a lookup would find just
        // the later one, so the map is refused.
        for (size_t i = 1; i < map._tileSets->size(); ++i)
            if ((*map._tileSets)[i].firstGid == (*map._tileSets)[i - 1].firstGid) throw TmxError{"two tile sets share a firstgid"};

        readLayers(root, true, 1.0f);

        const float w = float(map._tileWidth), h = float(map._tileHeight);
        const float mw = float(map._mapWidth), mh = float(map._mapHeight);
        // An isometric map is a diamond whose sides both add to its width and height: 10 x 10
        // tiles of 64 x 32 give 20 * 32 = 640 by 20 * 16 = 320.
        if (map._orientation == TileMapOrientation::Isometric) map.setContentSize({(mw + mh) * w / 2, (mw + mh) * h / 2});
        else map.setContentSize({mw * w, mh * h});
    }

    void readTileSet(const XmlNode& ts) {
        TileSet set;
        // The first gid belongs to the map, so it is read from the map's element even when the
        // rest of the set is in another file.
        set.firstGid = static_cast<uint32_t>(intAttr(ts, "firstgid", 1, 1, int(kTileGidMask), true));
        if (auto source = ts.attribute("source")) {
            const std::string path = source->front() == '/' ? *source : folder + *source;
            auto bytes = readResource(path);
            if (!bytes) throw TmxError{"tile set \"" + *source + "\" not found"};
            XmlDocument doc;
            if (!doc.load(*bytes)) throw TmxError{"tile set \"" + *source + "\" is not XML: " + doc.error()};
            XmlNode root = doc.documentElement();
            if (root.name() != "tileset") throw TmxError{"tile set \"" + *source + "\" has no <tileset>"};
            // Uses the folder where the file was actually found, which may lie along a search
            // path, so that the images beside it are found too.
            readTileSetBody(root, folderOf(locateResource(path)), set);
        } else {
            readTileSetBody(ts, folder, set);
        }
        map._tileSets->push_back(std::move(set));
    }

    // Walks groups depth first, so layers arrive in file order, which becomes their drawing order.
    // A hidden group hides everything in it, and opacities multiply: 0.5 inside 0.5 reaches the
    // layer as 0.25. Other kinds of element are passed over.
    void readLayers(const XmlNode& parent, bool visible, float opacity) {
        for (const auto& n : parent.children()) {
            if (!n.isElement()) continue;
            const std::string kind = n.name();
            if (kind == "group") {
                const bool v = visible && n.attribute("visible").value_or("1") != "0";
                readLayers(n, v, opacity * static_cast<float>(realAttr(n, "opacity", 1)));
            } else if (kind == "layer") {
                readLayer(n, visible, opacity);
            }
        }
    }

    void readLayer(const XmlNode& n, bool groupVisible, float groupOpacity) {
        if (map._layers.size() == kMaxLayers) throw TmxError{"too many layers"};
        const std::string name = n.attribute("name").value_or("");
        const int w = intAttr(n, "width", map._mapWidth, 1, kMaxSide);
        const int h = intAttr(n, "height", map._mapHeight, 1, kMaxSide);
        if (w != map._mapWidth || h != map._mapHeight) throw TmxError{"layer \"" + name + "\" is not the size of the map"};
        // Added up before the data is decoded, so a map over the limit is refused without
        // unpacking the layer that exceeds it.
        totalTiles += int64_t(w) * h;
        if (totalTiles > kMaxTotalTiles) throw TmxError{"the map's layers hold too many tiles"};
        XmlNode data = n.child("data");
        if (!data) throw TmxError{"layer \"" + name + "\" has no <data>"};
        std::vector<uint32_t> gids;
        try {
            gids = readLayerData(data, size_t(w) * size_t(h));
        } catch (const TmxError& e) {
            throw TmxError{"layer \"" + name + "\": " + e.what};
        }
        auto layer = make<TileMapLayer>(&map, name, std::move(gids));
        layer->setVisible(groupVisible && n.attribute("visible").value_or("1") != "0");
        // Clamped before the conversion because a file may give values outside 0 to 1, which would
        // not fit in a byte; 0.5 becomes 128.
        const float opacity = std::clamp(groupOpacity * static_cast<float>(realAttr(n, "opacity", 1)), 0.0f, 1.0f);
        layer->setOpacity(static_cast<uint8_t>(std::lround(opacity * 255)));
        // The file measures y downwards and the scene upwards, hence the minus sign.
        layer->setPosition(static_cast<float>(realAttr(n, "offsetx", 0)), -static_cast<float>(realAttr(n, "offsety", 0)));
        layer->setProperties(readProperties(n));
        // The layer's index is its z order, so later layers lie above earlier ones. The child list
        // also has to keep the layer alive, since `_layers` stores a plain pointer.
        map.addChild(layer, static_cast<int>(map._layers.size()));
        map._layers.push_back(layer.get());
    }
};

RefPtr<TileMap> TileMap::createWithXML(std::string_view tmx, const std::string& folder, std::string* error) {
    auto map = make<TileMap>();
    // Lets opacity and colour set on the map reach the layers, which draw with their displayed
    // values.
    map->setCascadeOpacityEnabled(true);
    map->setCascadeColorEnabled(true);
    try {
        std::string f = folder;
        if (!f.empty() && f.back() != '/') f += '/';
        TmxReader reader{*map, f};
        reader.read(tmx);
    } catch (const TmxError& e) {
        // The partly filled map is dropped with its last reference on return, so callers see a
        // complete map or none.
        if (error) *error = e.what;
        return nullptr;
    }
    if (error) error->clear();
    return map;
}

RefPtr<TileMap> TileMap::create(std::string_view tmxFile, std::string* error) {
    const std::string path = locateResource(tmxFile);
    std::optional<std::string> bytes = path.empty() ? std::nullopt : readResource(path);
    if (!bytes) {
        if (error) *error = "tile map \"" + std::string(tmxFile) + "\" not found";
        return nullptr;
    }
    std::string why;
    auto map = createWithXML(*bytes, folderOf(path), &why);
    if (!map && error) *error = std::string(tmxFile) + ": " + why;
    else if (error) error->clear();
    return map;
}

// ---------------------------------------------------------------- queries

const TileSet* TileMap::getTileSetForGID(uint32_t gid) const {
    // The flip flags share the number with the gid and would make it look far too large, so they
    // are masked off first.
    gid &= kTileGidMask;
    if (gid == 0) return nullptr;
    const TileSet* found = nullptr;
    for (const auto& s : *_tileSets) {
        if (s.firstGid > gid) break;
        found = &s;
    }
    // The last set starting at or below the gid may still end before it: with a 16-tile set at 1
    // and the next at 101, gid 50 is local id 49 and belongs to neither.
    if (found && !found->hasLocalId(gid - found->firstGid)) return nullptr;
    return found;
}

const Value& TileMap::getPropertiesForGID(uint32_t gid) const {
    const TileSet* set = getTileSetForGID(gid);
    if (!set) return Value::nil();
    auto it = set->tileProperties.find((gid & kTileGidMask) - set->firstGid);
    return it == set->tileProperties.end() ? Value::nil() : it->second;
}

// When several layers share a name, the lowest one is returned.
TileMapLayer* TileMap::getLayer(std::string_view name) const {
    for (auto* l : _layers)
        if (l->getName() == name) return l;
    return nullptr;
}

// Gives the centre in map space, y up. On a 10 x 10 map of 64 x 32 tiles, tile (0, 0) is at the
// top middle, (320, 304), and tile (3, 1) at 32 * 12 = 384, 16 * 15 = 240. A step in x goes right
// and down, a step in y left and down.
Vec2 isometricTileCenter(TileCoord t, int mw, int mh, float tw, float th) {
    return {tw / 2 * float(mw + t.x - t.y), th / 2 * float(2 * mh - t.x - t.y - 1)};
}

// The inverse of isometricTileCenter. On the same map (384, 240) gives a = 6 and b = 10 - 7.5 =
// 2.5, so x = floor(2.5 + 6 - 5) = 3 and y = floor(2.5 - 6 + 5) = 1. A point off the map is
// clamped to a border tile, so the result alone does not tell whether it was inside.
TileCoord isometricTileAt(Vec2 p, int mw, int mh, float tw, float th) {
    const double a = double(p.x) / tw, b = mh - double(p.y) / th;
    const double fx = std::floor(b + a - mw / 2.0), fy = std::floor(b - a + mw / 2.0);
    auto clampTo = [](double v, int n) { return static_cast<int>(std::clamp(v, 0.0, double(n - 1))); };
    return {clampTo(fx, mw), clampTo(fy, mh)};
}

Vec2 TileMap::positionForTile(TileCoord t) const {
    if (_orientation == TileMapOrientation::Orthogonal)
        return {_tileWidth * (t.x + 0.5f), _tileHeight * (_mapHeight - t.y - 0.5f)};
    return isometricTileCenter(t, _mapWidth, _mapHeight, float(_tileWidth), float(_tileHeight));
}

TileCoord TileMap::tileForPosition(Vec2 p) const {
    if (_orientation == TileMapOrientation::Orthogonal) {
        // Row 0 is at the top while y grows upwards: with 10 rows of 32, y = 304 gives 10 - 9.5 =
        // 0.5, row 0. Clamping happens before the conversion so that a far-off point cannot
        // overflow an int.
        const double x = std::floor(double(p.x) / _tileWidth), y = std::floor(_mapHeight - double(p.y) / _tileHeight);
        return {static_cast<int>(std::clamp(x, 0.0, double(_mapWidth - 1))), static_cast<int>(std::clamp(y, 0.0, double(_mapHeight - 1)))};
    }
    return isometricTileAt(p, _mapWidth, _mapHeight, float(_tileWidth), float(_tileHeight));
}

// ---------------------------------------------------------------- layers

TileMapLayer::TileMapLayer(TileMap* map, std::string name, std::vector<uint32_t> gids)
    : _orientation(map->_orientation),
      _width(map->_mapWidth),
      _height(map->_mapHeight),
      _tileWidth(map->_tileWidth),
      _tileHeight(map->_tileHeight),
      _tileSets(map->_tileSets),
      _gids(std::move(gids)) {
    setName(name);
    // Tiles past the end of the list are empty; the list grows only when a tile is set there.
    if (_gids.size() > size_t(_width) * size_t(_height)) _gids.resize(size_t(_width) * size_t(_height));
}

// Returns the stored number with its flip flags; a cell off the map or past the end of the list
// reads as 0.
uint32_t TileMapLayer::getTileGIDAndFlagsAt(TileCoord t) const {
    if (t.x < 0 || t.y < 0 || t.x >= _width || t.y >= _height) return 0;
    const size_t i = size_t(t.y) * size_t(_width) + size_t(t.x);
    return i < _gids.size() ? _gids[i] : 0;
}

uint32_t TileMapLayer::getTileGIDAt(TileCoord t) const { return getTileGIDAndFlagsAt(t) & kTileGidMask; }

void TileMapLayer::setTileGID(uint32_t gidAndFlags, TileCoord t) {
    if (t.x < 0 || t.y < 0 || t.x >= _width || t.y >= _height) return;
    const size_t i = size_t(t.y) * size_t(_width) + size_t(t.x);
    if (i >= _gids.size()) {
        // Cells past the end already read as empty, so clearing one need not grow the list.
        if (gidAndFlags == 0) return;
        // Grows just far enough, filling the gap with empty cells: on a layer 10 wide, setting (2,
        // 1) makes the list 13 long.
        _gids.resize(i + 1, 0);
    }
    _gids[i] = gidAndFlags;
}

// Finds the picture of a tile, either the set's common image or the tile's own, and remembers it
// by path for this layer. A failed load is remembered as null as well, so a missing picture is not
// searched for on every frame.
Texture2D* TileMapLayer::textureFor(const TileSet& set, uint32_t localId) {
    const std::string* path = &set.image;
    if (path->empty()) {
        auto it = set.tileImages.find(localId);
        if (it == set.tileImages.end()) return nullptr;
        path = &it->second;
    }
    if (path->empty()) return nullptr;
    auto it = _textures.find(*path);
    if (it == _textures.end()) {
        RefPtr<Texture2D> tex;
        if (Media* media = mediaOf(*this)) tex = media->textures().addImage(*path);
        it = _textures.emplace(*path, tex).first;
    }
    return it->second.get();
}

namespace {

// A colour per gid for tiles whose picture is missing, so that a map stays readable.
Color4B placeholderColour(uint32_t gid) {
    // The multiplication scatters neighbouring gids, so adjacent tiles tend to differ in colour.
    // Each channel ends up between 90 and 209, and one gid gives the same colour every time.
    uint32_t h = gid * 2654435761u;
    return {static_cast<uint8_t>(90 + (h >> 24) % 120), static_cast<uint8_t>(90 + (h >> 16) % 120),
            static_cast<uint8_t>(90 + (h >> 8) % 120), 200};
}

// Expects a gid without flags and a sorted list. Unlike TileMap::getTileSetForGID it does not ask
// whether the set really has the tile.
const TileSet* setForGid(const std::vector<TileSet>& sets, uint32_t gid) {
    const TileSet* found = nullptr;
    for (const auto& s : sets) {
        if (s.firstGid > gid) break;
        found = &s;
    }
    return found;
}

}  // namespace

void TileMapLayer::draw(Renderer& renderer, const Affine& world) {
    _drawnLastFrame = 0;
    const uint8_t alpha = getDisplayedOpacity();
    const Color3B tint = getDisplayedColor();
    // Multiplies two values where 255 stands for one, rounding to nearest: 200 with 128 gives
    // 25727 / 255 = 100.
    auto mul = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>((a * b + 127) / 255); };

    // Tiles outside the visible area are skipped.
    Rect view{-1e9f, -1e9f, 2e9f, 2e9f};
    if (Director* d = getDirector()) {
        const Vec2 o = d->getVisibleOrigin();
        const Size s = d->getVisibleSize();
        view = {o.x, o.y, s.width, s.height};
    }
    const float W = float(_tileWidth), H = float(_tileHeight);
    const bool iso = _orientation == TileMapOrientation::Isometric;
    // Only the tiles whose cells can reach the view are walked: the view's corners taken back into
    // the layer's space give a range of tiles, widened by the largest picture a tile may carry.
    int xFrom = 0, xTo = _width - 1, yFrom = 0, yTo = _height - 1;
    // On an isometric map the view is a band of x - y (across the screen) and of x + y (up it):
    // each row walks only the columns inside both bands, not the whole bounding range.
    constexpr int kOpen = 1 << 28;
    // Wide open bounds, which orthogonal maps keep. They are small enough that adding a row number
    // below cannot overflow.
    int uFrom = -kOpen, uTo = kOpen, vFrom = -kOpen, vTo = kOpen;
    const float det = world.a * world.d - world.b * world.c;
    bool perTileImages = false;
    float reach = std::max(W, H);
    for (const auto& set : *_tileSets) {
        perTileImages = perTileImages || !set.tileImages.empty();
        // `reach` bounds how far a picture can extend from its cell, so that a tile whose cell is
        // outside the view but whose picture enters it is still walked.
        reach = std::max({reach, float(set.tileWidth), float(set.tileHeight), std::abs(set.tileOffset.x),
                          std::abs(set.tileOffset.y)});
    }
    // Narrowing is skipped, and the whole layer walked, when tiles have pictures of their own
    // (their sizes are not known here), when the transform cannot be inverted, or when there is no
    // director to give a view.
    if (!perTileImages && std::abs(det) > 1e-12f && view.size.width < 1e9f && W > 0 && H > 0) {
        const Affine inv = world.inverse();
        const Vec2 corners[4] = {inv.apply({view.minX(), view.minY()}), inv.apply({view.maxX(), view.minY()}),
                                 inv.apply({view.minX(), view.maxY()}), inv.apply({view.maxX(), view.maxY()})};
        float tx0 = 1e30f, tx1 = -1e30f, ty0 = 1e30f, ty1 = -1e30f;
        float u0 = 1e30f, u1 = -1e30f, v0 = 1e30f, v1 = -1e30f;
        // Turns each corner into fractional tile coordinates and keeps the extremes. The mapping
        // is affine, so the extremes of the view lie at its corners even when the layer is turned
        // or scaled.
        for (const Vec2& p : corners) {
            float fx, fy;
            if (iso) {
                // The same formula as in isometricTileAt, left unrounded and unclamped.
                const float a = p.x / W, b = float(_height) - p.y / H;
                fx = b + a - float(_width) / 2;
                fy = b - a + float(_width) / 2;
            } else {
                fx = p.x / W;
                fy = float(_height) - p.y / H;
            }
            tx0 = std::min(tx0, fx);
            tx1 = std::max(tx1, fx);
            ty0 = std::min(ty0, fy);
            ty1 = std::max(ty1, fy);
            u0 = std::min(u0, fx - fy);
            u1 = std::max(u1, fx - fy);
            v0 = std::min(v0, fx + fy);
            v1 = std::max(v1, fx + fy);
        }
        // In tiles: for 64 x 32 cells and pictures of that size, reach is 64 and the margin 2 +
        // 128 / 32 = 6.
        const float margin = 2 + std::ceil(2 * reach / std::min(W, H));
        // Limits the value before the conversion to int, yet leaves one step beyond each end, so a
        // view wholly left of the map gives xTo = -1 and an empty loop.
        auto clampTo = [](float v, int hi) { return static_cast<int>(std::clamp(v, -1.0f, float(hi) + 1)); };
        xFrom = std::max(0, clampTo(std::floor(tx0 - margin), _width));
        xTo = std::min(_width - 1, clampTo(std::floor(tx1 + margin), _width));
        yFrom = std::max(0, clampTo(std::floor(ty0 - margin), _height));
        yTo = std::min(_height - 1, clampTo(std::floor(ty1 + margin), _height));
        if (iso) {
            // On the map x - y and x + y stay within plus or minus width + height, so limiting the
            // bands to this span cuts off no tile.
            const int span = _width + _height + 2;
            auto band = [span](float v) { return static_cast<int>(std::clamp(v, -float(span), float(span))); };
            // Twice the margin, because x and y may each be off by one margin and both add to
            // their sum or difference.
            uFrom = band(std::floor(u0 - 2 * margin));
            uTo = band(std::ceil(u1 + 2 * margin));
            vFrom = band(std::floor(v0 - 2 * margin));
            vTo = band(std::ceil(v1 + 2 * margin));
        }
    }
    for (int y = yFrom; y <= yTo; ++y) {
        // The bands solved for x in this row: x - y >= uFrom means x >= uFrom + y, and x + y >=
        // vFrom means x >= vFrom - y. With y = 5, uFrom = -2 and vFrom = 9 the row starts no
        // earlier than column 4.
        const int rowFrom = std::max({xFrom, uFrom + y, vFrom - y}), rowTo = std::min({xTo, uTo + y, vTo - y});
        for (int x = rowFrom; x <= rowTo; ++x) {
            const size_t i = size_t(y) * size_t(_width) + size_t(x);
            // Indices rise along the row, so the rest of it lies past the list as well and is
            // empty.
            if (i >= _gids.size()) break;
            const uint32_t raw = _gids[i];
            const uint32_t gid = raw & kTileGidMask;
            if (gid == 0) continue;
            const Vec2 c = iso ? isometricTileCenter({x, y}, _width, _height, W, H)
                               : Vec2{W * (x + 0.5f), H * (_height - y - 0.5f)};
            const TileSet* set = setForGid(*_tileSets, gid);
            Quad q;
            q.blend = BlendMode::Alpha;
            Texture2D* tex = set ? textureFor(*set, gid - set->firstGid) : nullptr;
            // A texture with id 0 has a size but nothing to draw, as when there is no renderer, so
            // its tile gets the coloured cell.
            if (tex && tex->getName() != 0) {
                // The picture stands on the bottom corner of its cell, as the editor draws it.
                const float tw = set->image.empty() ? tex->getContentSize().width : float(set->tileWidth);
                const float th = set->image.empty() ? tex->getContentSize().height : float(set->tileHeight);
                const float left = c.x - W / 2 + set->tileOffset.x;
                // Tile offsets count downwards, hence the minus. In a 64 x 32 cell centred at
                // (320, 304), a 64 x 48 picture without offset spans y 288 to 336, rising 16 above
                // the cell.
                const float bottom = c.y - H / 2 - set->tileOffset.y;
                q.pos[0] = {left, bottom};
                q.pos[1] = {left + tw, bottom};
                q.pos[2] = {left, bottom + th};
                q.pos[3] = {left + tw, bottom + th};
                Rect r = set->image.empty() ? Rect{0, 0, tw, th} : set->rectForLocalId(gid - set->firstGid);
                // Same corner order as the positions: bottom left, bottom right, top left, top
                // right. Texture y runs downwards, so the bottom corners take maxY.
                Vec2 uv[4] = {{r.minX(), r.maxY()}, {r.maxX(), r.maxY()}, {r.minX(), r.minY()}, {r.maxX(), r.minY()}};
                if (raw & kTileFlippedDiagonally) std::swap(uv[0], uv[3]);  // x and y swapped: top-left and bottom-right stay
                // The diagonal swap must come before the two mirrorings, as the format defines it.
                // Diagonal plus horizontal is a quarter turn clockwise: the picture's top left
                // corner ends at the top right of the tile.
                if (raw & kTileFlippedHorizontally) {
                    std::swap(uv[0], uv[1]);
                    std::swap(uv[2], uv[3]);
                }
                if (raw & kTileFlippedVertically) {
                    std::swap(uv[0], uv[2]);
                    std::swap(uv[1], uv[3]);
                }
                for (int i = 0; i < 4; ++i) q.uv[i] = uv[i];
                q.texture = tex->getName();
                q.color = {tint.r, tint.g, tint.b, alpha};
            } else {
                // No picture: the cell itself in a colour of its gid.
                if (iso) {
                    // The diamond's corners follow the same order as the rectangle's, so the quad
                    // does not cross itself.
                    q.pos[0] = {c.x, c.y - H / 2};  // bottom
                    q.pos[1] = {c.x + W / 2, c.y};  // right
                    q.pos[2] = {c.x - W / 2, c.y};  // left
                    q.pos[3] = {c.x, c.y + H / 2};  // top
                } else {
                    q.pos[0] = {c.x - W / 2, c.y - H / 2};
                    q.pos[1] = {c.x + W / 2, c.y - H / 2};
                    q.pos[2] = {c.x - W / 2, c.y + H / 2};
                    q.pos[3] = {c.x + W / 2, c.y + H / 2};
                }
                const Color4B pc = placeholderColour(gid);
                q.color = {mul(pc.r, tint.r), mul(pc.g, tint.g), mul(pc.b, tint.b), mul(pc.a, alpha)};
            }
            float x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
            for (auto& p : q.pos) {
                p = world.apply(p);
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
            // The walked range is deliberately generous, so each quad is tested again by its
            // bounding box after the transform. Quads that just touch the view's edge are kept,
            // and the skipped ones do not count as drawn.
            if (x1 < view.minX() || x0 > view.maxX() || y1 < view.minY() || y0 > view.maxY()) continue;
            renderer.drawQuad(q);
            ++_drawnLastFrame;
        }
    }
}

}  // namespace engine
