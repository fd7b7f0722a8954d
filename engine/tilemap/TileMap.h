#pragma once
// Tile maps from TMX files (the public XML format of the Tiled editor).
//
// Read: the map's orientation (isometric or orthogonal), its size in tiles and its tile size, map
// properties, tile sets (embedded or external .tsx; one image cut into tiles, or one image per
// tile) with the properties of their tiles, and tile layers (also inside groups) with their
// names, visibility, opacity, offsets and properties. Layer data may be XML tiles, CSV, or base64
// (uncompressed, zlib or gzip). Object groups and image layers are skipped. Infinite maps and
// the staggered and hexagonal orientations are refused.
//
// Geometry of an isometric map of Mw x Mh tiles of W x H points: tile (0, 0) is the top corner of
// the diamond, x grows towards the lower right and y towards the lower left. The centre of tile
// (x, y) is (W/2 * (Mw + x - y), H/2 * (2 * Mh - x - y - 1)) in the map's node space, and a point
// (px, py) lies on tile (floor(b + a - Mw/2), floor(b - a + Mw/2)) with a = px / W and
// b = Mh - py / H, each coordinate clamped to the map on its own. Tiles are drawn with the same
// formula, so what is drawn at a tile is where the conversion finds it. Orthogonal maps: tile
// (0, 0) is the top-left one, its centre (W * (x + 0.5), H * (Mh - y - 0.5)).
//
// Each tile layer is a child node of the map (named after the layer, in file order), drawing its
// tiles back to front: rows of y, each row by x.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"
#include "engine/scene/Node.h"

namespace engine {

class Texture2D;

struct TileCoord {
    int x = 0;
    int y = 0;
    constexpr bool operator==(const TileCoord&) const = default;
};

enum class TileMapOrientation { Orthogonal, Isometric };

// The flip flags in the top bits of a gid as stored in a layer.
inline constexpr uint32_t kTileFlippedHorizontally = 0x80000000u;
inline constexpr uint32_t kTileFlippedVertically = 0x40000000u;
inline constexpr uint32_t kTileFlippedDiagonally = 0x20000000u;
inline constexpr uint32_t kTileFlipMask = 0xE0000000u;
inline constexpr uint32_t kTileGidMask = ~kTileFlipMask & ~0x10000000u;  // bit 28: hexagonal turn

struct TileSet {
    std::string name;
    uint32_t firstGid = 1;
    int tileWidth = 0, tileHeight = 0;
    int spacing = 0, margin = 0;
    int tileCount = 0;  // tiles of the set (0 when the file does not say)
    int columns = 0;
    Vec2 tileOffset;     // points, y down as in the file
    std::string image;   // path of the set's image, "" for a set of one image per tile
    Size imageSize;      // pixels, as the file gives them
    Value properties;    // of the set
    std::unordered_map<uint32_t, Value> tileProperties;   // by local id
    std::unordered_map<uint32_t, std::string> tileImages;  // by local id (sets of one image per tile)

    // Whether the local id lies in the set (with an unknown count: any id of this set's range).
    bool hasLocalId(uint32_t id) const;
    // Pixels of the set's image holding a local id, y down from the image's top; empty when the
    // image cannot hold it.
    Rect rectForLocalId(uint32_t id) const;
};

class TileMapLayer;

class TileMap : public Node {
public:
    // A map from a TMX file found through the file lookup; nullptr (and `error` set) when it cannot
    // be read or breaks the format.
    static RefPtr<TileMap> create(std::string_view tmxFile, std::string* error = nullptr);
    // A map from TMX text; relative tile-set and image names are taken relative to `folder`.
    static RefPtr<TileMap> createWithXML(std::string_view tmx, const std::string& folder, std::string* error = nullptr);

    TileMapOrientation getOrientation() const { return _orientation; }
    // In tiles.
    Size getMapSize() const { return {float(_mapWidth), float(_mapHeight)}; }
    int getMapWidth() const { return _mapWidth; }
    int getMapHeight() const { return _mapHeight; }
    // In points.
    Size getTileSize() const { return {float(_tileWidth), float(_tileHeight)}; }

    const Value& getProperties() const { return _properties; }
    const Value& getProperty(std::string_view name) const { return _properties.get(name); }

    const std::vector<TileSet>& getTileSets() const { return *_tileSets; }
    // The set a gid belongs to (flip flags ignored), or nullptr.
    const TileSet* getTileSetForGID(uint32_t gid) const;
    // The properties of a gid's tile (a map), or nil when it has none (gid 0 has none).
    const Value& getPropertiesForGID(uint32_t gid) const;

    TileMapLayer* getLayer(std::string_view name) const;
    const std::vector<TileMapLayer*>& getLayers() const { return _layers; }

    // Tile <-> point in the map's node space (see the top of this file).
    Vec2 positionForTile(TileCoord t) const;
    TileCoord tileForPosition(Vec2 p) const;
    bool containsTile(TileCoord t) const { return t.x >= 0 && t.y >= 0 && t.x < _mapWidth && t.y < _mapHeight; }

    TileMap() = default;

private:
    friend class TileMapLayer;
    friend struct TmxReader;

    TileMapOrientation _orientation = TileMapOrientation::Isometric;
    int _mapWidth = 0, _mapHeight = 0;
    int _tileWidth = 0, _tileHeight = 0;
    Value _properties = Value::map();
    std::shared_ptr<std::vector<TileSet>> _tileSets = std::make_shared<std::vector<TileSet>>();
    std::vector<TileMapLayer*> _layers;  // children, in file order
};

class TileMapLayer : public Node {
public:
    TileMapLayer(TileMap* map, std::string name, std::vector<uint32_t> gids);

    const std::string& getLayerName() const { return getName(); }
    Size getLayerSize() const { return {float(_width), float(_height)}; }
    // The gid at a tile, flip flags removed; 0 for an empty tile or one outside the layer.
    uint32_t getTileGIDAt(TileCoord t) const;
    // The gid with its flip flags.
    uint32_t getTileGIDAndFlagsAt(TileCoord t) const;
    // Sets the gid (with flags) at a tile inside the layer; outside does nothing.
    void setTileGID(uint32_t gidAndFlags, TileCoord t);
    void removeTileAt(TileCoord t) { setTileGID(0, t); }

    const Value& getProperties() const { return _properties; }
    const Value& getProperty(std::string_view name) const { return _properties.get(name); }
    void setProperties(Value v) { _properties = std::move(v); }

    // Tiles drawn in the last draw (culled ones not counted).
    size_t tilesDrawnLastFrame() const { return _drawnLastFrame; }

    void draw(Renderer& renderer, const Affine& world) override;

private:
    Texture2D* textureFor(const TileSet& set, uint32_t localId);

    // The map's geometry and sets, kept so that a layer taken out of its map still draws.
    TileMapOrientation _orientation;
    int _width, _height;
    int _tileWidth, _tileHeight;
    std::shared_ptr<std::vector<TileSet>> _tileSets;
    std::vector<uint32_t> _gids;
    Value _properties = Value::map();
    std::unordered_map<std::string, RefPtr<Texture2D>> _textures;  // by image path; null when missing
    size_t _drawnLastFrame = 0;
};

// The centre of tile t and the tile of point p on an isometric map of mw x mh tiles of tw x th
// points (the conversions of TileMap, as free functions for code that holds only the numbers).
Vec2 isometricTileCenter(TileCoord t, int mw, int mh, float tw, float th);
TileCoord isometricTileAt(Vec2 p, int mw, int mh, float tw, float th);

}  // namespace engine
