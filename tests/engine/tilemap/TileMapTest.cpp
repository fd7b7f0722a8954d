/*
 * Checks reading, converting and drawing of isometric TMX tile maps. The first tests load a
 * fixture map from disk or build small maps as strings, then look at layers, gids, properties,
 * coordinate conversion, data encodings, size limits and refusals without a renderer. The later
 * ones put a map into a running scene and compare the recorded quads with positions from
 * positionForTile, so they rest on the conversion test being right. Gids link the parts: a layer
 * stores one for each tile, zero meaning no tile, and the map finds the tile set and properties
 * from it.
 */
#include "engine/tilemap/TileMap.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <zlib.h>

#include <map>

#include "engine/platform/Base64.h"
#include "engine/platform/TempDir.h"
#include "engine/sprites/Media.h"
#include "engine/support/EngineFixture.h"

using engine::TileCoord;
using engine::TileMap;
using engine::Vec2;

namespace {

// KV_TEST_DATA_DIR has to be a string literal given by the build, since it is joined to the path
// by literal concatenation.
const std::string kFixture = KV_TEST_DATA_DIR "/tilemap/lobby_fixture.tmx";

// Returns null when the load fails. A function that returns a value cannot use ASSERT, so it
// reports the error with EXPECT and each caller must check the map before using it.
engine::RefPtr<TileMap> loadFixture() {
    std::string error;
    auto map = TileMap::create(kFixture, &error);
    EXPECT_TRUE(map) << error;
    return map;
}

// Goes from tile to gid on the meta layer and from gid to the tile set's properties. The "-" is
// the fallback for a tile without a type, so a failed comparison prints something readable.
std::string typeAt(const TileMap& map, TileCoord t) {
    const uint32_t gid = map.getLayer("meta")->getTileGIDAt(t);
    return map.getPropertiesForGID(gid).get("type").asString("-");
}

// A one-layer isometric map whose layer data is given as written inside <data>.
std::string oneLayerMap(int w, int h, const std::string& dataAttrs, const std::string& data) {
    // The size is written on both the map and the layer, so the two agree. The tile set covers
    // gids 1 to 10 and names no image, which is enough for tests that never draw.
    return "<map orientation=\"isometric\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
           "\" tilewidth=\"64\" tileheight=\"32\">"
           "<tileset firstgid=\"1\" tilewidth=\"64\" tileheight=\"32\" tilecount=\"10\" columns=\"10\"/>"
           "<layer name=\"l\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\"><data " + dataAttrs + ">" +
           data + "</data></layer></map>";
}

// Builds the byte layout that TMX uses under base64: four bytes for each gid, lowest first.
// 0x80000002 becomes 02 00 00 80.
std::string littleEndian(const std::vector<uint32_t>& gids) {
    std::string b;
    for (uint32_t g : gids)
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((g >> (8 * k)) & 0xff));
    return b;
}

std::string compress(const std::string& bytes, bool gzip) {
    // Zeroing the struct leaves the allocator fields null, which tells zlib to use its default
    // allocator; they must be set before deflateInit2.
    z_stream zs{};
    // A window size of 15 bits makes a zlib stream; adding 16, which gives 31, asks for a gzip
    // header and trailer instead.
    deflateInit2(&zs, 9, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    // deflate is called just once with Z_FINISH, so the whole stream must fit. The 128 extra bytes
    // hold the header and trailer, and the growth of short input that does not compress.
    std::string out(bytes.size() + 128, '\0');
    // zlib's input pointer is not const by default, but deflate only reads from it.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = static_cast<uInt>(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts the buffer to the bytes really written; trailing zeros would otherwise be encoded as
    // part of the data.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

TEST(TileMap, ReadsTheFixtureMapLayersSetsAndProperties) {
    auto map = loadFixture();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->getOrientation(), engine::TileMapOrientation::Isometric);
    EXPECT_EQ(map->getMapSize(), (engine::Size{8, 8}));
    EXPECT_EQ(map->getTileSize(), (engine::Size{64, 32}));
    // An isometric map is (8 + 8) half tiles wide and high: 16 * 32 = 512 by 16 * 16 = 256.
    EXPECT_EQ(map->getContentSize(), (engine::Size{512, 256}));

    EXPECT_EQ(map->getProperty("title"), engine::Value("fixture map"));
    // Property values keep the type given in the file: a whole number, a boolean and a fraction
    // here, not their text.
    EXPECT_EQ(map->getProperty("halls"), engine::Value(3));
    EXPECT_EQ(map->getProperty("night"), engine::Value(false));
    EXPECT_EQ(map->getProperty("scale"), engine::Value(0.75));
    EXPECT_TRUE(map->getProperty("missing").isNil());

    // Layers in file order (the one inside the group included), object groups skipped.
    std::vector<std::string> names;
    for (auto* l : map->getLayers()) names.push_back(l->getLayerName());
    EXPECT_EQ(names, (std::vector<std::string>{"ground", "meta", "decor", "roofs"}));
    // A layer is also a child node under its own name, so both ways of looking it up must give the
    // same object.
    EXPECT_EQ(map->getChildByName("meta"), map->getLayer("meta"));
    EXPECT_EQ(map->getLayer("spots"), nullptr);
    EXPECT_TRUE(map->getLayer("ground")->isVisible());
    // A hidden layer is still loaded and can be read; hiding only keeps it from being drawn.
    EXPECT_FALSE(map->getLayer("meta")->isVisible());
    EXPECT_EQ(map->getLayer("roofs")->getOpacity(), 128);  // the group's half opacity
    EXPECT_EQ(map->getLayer("meta")->getProperty("purpose"), engine::Value("tile types"));

    ASSERT_EQ(map->getTileSets().size(), 3u);
    // Gid 3 is the first one of its set, the lower edge of the range. Gid 2 below checks the other
    // side of that edge.
    const auto* meta = map->getTileSetForGID(3);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->name, "meta");  // from the external .tsx
    EXPECT_EQ(meta->firstGid, 3u);
    // The image path comes out resolved to the data directory, not as a bare file name.
    EXPECT_EQ(meta->image, KV_TEST_DATA_DIR "/tilemap/iso_meta.png");
    // Local ids count from zero within the set, so local id 4 is gid 3 + 4 = 7, and its picture
    // starts at 4 * 64 = 256 in the first row.
    EXPECT_EQ(meta->rectForLocalId(4), (engine::Rect{256, 0, 64, 32}));
    EXPECT_EQ(map->getTileSetForGID(2)->name, "ground");
    EXPECT_EQ(map->getTileSetForGID(8)->tileOffset, (Vec2{0, 4}));
    // Gid 0 means an empty cell and belongs to no set.
    EXPECT_EQ(map->getTileSetForGID(0), nullptr);
    EXPECT_EQ(map->getTileSetForGID(9), nullptr);  // past the last set's one tile
}

TEST(TileMap, GidsAndTheirPropertiesByTile) {
    auto map = loadFixture();
    ASSERT_TRUE(map);
    auto* ground = map->getLayer("ground");
    EXPECT_EQ(ground->getTileGIDAt({0, 0}), 1u);
    EXPECT_EQ(ground->getTileGIDAt({4, 0}), 2u);  // the stone cross
    EXPECT_EQ(ground->getTileGIDAt({0, 4}), 2u);
    // The map has columns 0 to 7, so 8 is the first one outside. Reading outside gives 0, the same
    // as an empty cell, and needs no check by the caller.
    EXPECT_EQ(ground->getTileGIDAt({8, 0}), 0u);  // outside
    EXPECT_EQ(ground->getTileGIDAt({-1, 3}), 0u);
    EXPECT_EQ(map->getPropertiesForGID(2).get("kind"), engine::Value("stone"));
    // A gid without properties gives nil, and callers can go on to ask that for a key, as typeAt
    // does.
    EXPECT_TRUE(map->getPropertiesForGID(1).isNil());

    // The meta layer's tile types, as the lobby scans them.
    const std::map<std::pair<int, int>, std::string> types = {
        {{0, 7}, "leftdown_coord"}, {{7, 0}, "rightup_coord"}, {{3, 3}, "born_coord"}, {{4, 4}, "born_coord"},
        {{0, 0}, "out_coord"},      {{1, 0}, "out_coord"},     {{5, 2}, "dead_coord"}, {{5, 3}, "dead_coord"},
        {{6, 2}, "dead_coord"},     {{6, 3}, "dead_coord"},    {{2, 5}, "dead_coord"},
    };
    // Counts the tiles that are not in the table. All 64 tiles are visited, so a typed tile that
    // the table lacks fails as well as a wrong type.
    int ordinary = 0;
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            auto it = types.find({x, y});
            if (it != types.end()) {
                EXPECT_EQ(typeAt(*map, {x, y}), it->second) << x << "," << y;
            } else {
                EXPECT_EQ(map->getLayer("meta")->getTileGIDAt({x, y}), 0u) << x << "," << y;
                ++ordinary;
            }
        }
    // The table has 11 entries; the sum works out only if each of them was met on the map.
    EXPECT_EQ(ordinary, 64 - 11);

    // Flip flags are kept apart from the gid.
    auto* decor = map->getLayer("decor");
    // The flip is stored in the high bits of the same number. getTileGIDAt masks it off, so the
    // result can be used directly to look up the tile set.
    EXPECT_EQ(decor->getTileGIDAt({1, 5}), 8u);
    EXPECT_EQ(decor->getTileGIDAndFlagsAt({1, 5}), 8u | engine::kTileFlippedHorizontally);
    // Gid 9 lies past the last tile set, yet the layer stores it: setting a tile does not check
    // the gid against the sets.
    decor->setTileGID(9, {2, 2});
    EXPECT_EQ(decor->getTileGIDAt({2, 2}), 9u);
    decor->setTileGID(9, {20, 2});  // outside: nothing
    decor->removeTileAt({2, 2});
    EXPECT_EQ(decor->getTileGIDAt({2, 2}), 0u);
}

TEST(TileMap, TileAndPointConvertBothWays) {
    auto map = loadFixture();
    ASSERT_TRUE(map);
    const float W = 64, H = 32;
    // Tile (0, 0) is the top corner; (1, 0) half a tile right and down, (0, 1) half left and down.
    EXPECT_EQ(map->positionForTile({0, 0}), (Vec2{W / 2 * 8, H * 8 - H / 2}));
    // A step along x moves half a tile right and half a tile down, and y points up, so its change
    // is negative. From (256, 240) tile (1, 0) is at (288, 224).
    EXPECT_EQ(map->positionForTile({1, 0}) - map->positionForTile({0, 0}), (Vec2{W / 2, -H / 2}));
    EXPECT_EQ(map->positionForTile({0, 1}) - map->positionForTile({0, 0}), (Vec2{-W / 2, -H / 2}));
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            // The position is the centre of the cell, so its corners lie W / 2 to either side and
            // H / 2 above and below.
            const Vec2 c = map->positionForTile({x, y});
            EXPECT_EQ(map->tileForPosition(c), (TileCoord{x, y}));
            // Just inside the diamond's side corners the point is still on the tile.
            EXPECT_EQ(map->tileForPosition(c + Vec2{W / 2 - 0.5f, 0}), (TileCoord{x, y}));
            EXPECT_EQ(map->tileForPosition(c - Vec2{W / 2 - 0.5f, 0}), (TileCoord{x, y}));
            // The top corner is tried half a unit inside, because a point exactly on a corner is
            // shared by neighbouring tiles.
            EXPECT_EQ(map->tileForPosition(c + Vec2{0, H / 2 - 0.5f}), (TileCoord{x, y}));
            // Past the right corner lies the tile one step along x and one back along y.
            if (x < 7 && y > 0) {
                // A step of +1 in x and -1 in y moves a whole tile width to the right at the same
                // height. The guard above skips tiles that have no such neighbour.
                EXPECT_EQ(map->tileForPosition(c + Vec2{W / 2 + 0.5f, 0}), (TileCoord{x + 1, y - 1}));
            }
        }
    // Beyond the edges each coordinate is clamped on its own.
    struct Case {
        Vec2 point;
        TileCoord tile;
    };
    // For (600, 300) the point is 344 right of the top corner and 44 above it. In half tiles that
    // makes x - y = 10.75 and x + y = -2.75, so x = 4 and y = -6.75; x is kept and y is clamped to
    // 0.
    const Case outside[] = {
        {{256, 1000}, {0, 0}},   // far above the top corner
        {{256, -1000}, {7, 7}},  // far below the bottom corner
        {{-1000, 128}, {0, 7}},  // far left
        {{1000, 128}, {7, 0}},   // far right
        {{600, 300}, {4, 0}},    // above the right side: only y is clamped
    };
    for (const auto& c : outside) EXPECT_EQ(map->tileForPosition(c.point), c.tile) << c.point.x << "," << c.point.y;

    // A map that is not square converts both ways as well.
    std::string error;
    // On a square map a formula that mixed up width and height would still pass; 5 x 3 tells them
    // apart.
    auto wide = TileMap::createWithXML(oneLayerMap(5, 3, "encoding=\"csv\"", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0"), "", &error);
    ASSERT_TRUE(wide) << error;
    for (int x = 0; x < 5; ++x)
        for (int y = 0; y < 3; ++y) EXPECT_EQ(wide->tileForPosition(wide->positionForTile({x, y})), (TileCoord{x, y}));
}

TEST(TileMap, LayerDataEncodingsReadTheSameGids) {
    // The list holds an empty cell and a gid with its top bit set. 0x80000002 is 2147483650 in
    // decimal, too large for a signed 32-bit integer, so each reader must parse it as unsigned and
    // keep the flag.
    const std::vector<uint32_t> gids = {1, 0, 3, 4, 0x80000002u, 6};
    const std::string raw = littleEndian(gids);
    struct Case {
        const char* what;
        std::string attrs, data;
    };
    // The same six numbers in each form. The CSV has line breaks inside and around it, the XML
    // leaves out the gid for the empty cell, and the plain base64 is padded with white space as an
    // indented file would be.
    const Case cases[] = {
        {"csv", "encoding=\"csv\"", "\n1,0,3,\n4,2147483650,6\n"},
        {"xml", "", "<tile gid=\"1\"/><tile/><tile gid=\"3\"/><tile gid=\"4\"/><tile gid=\"2147483650\"/><tile gid=\"6\"/>"},
        {"base64", "encoding=\"base64\"", "\n   " + engine::base64Encode(raw) + "\n  "},
        {"zlib", "encoding=\"base64\" compression=\"zlib\"", engine::base64Encode(compress(raw, false))},
        {"gzip", "encoding=\"base64\" compression=\"gzip\"", engine::base64Encode(compress(raw, true))},
    };
    for (const auto& c : cases) {
        std::string error;
        auto map = TileMap::createWithXML(oneLayerMap(3, 2, c.attrs, c.data), "", &error);
        ASSERT_TRUE(map) << c.what << ": " << error;
        std::vector<uint32_t> read;
        // Walks row by row, y outside and x inside, the order in which the file lists the tiles.
        // The flags are read too, otherwise the top bit of the fifth gid would be lost.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) read.push_back(map->getLayer("l")->getTileGIDAndFlagsAt({x, y}));
        EXPECT_EQ(read, gids) << c.what;
    }
}

// An 8 KB map of 256 empty 2048 x 2048 layers once took 2 GB: the tiles of all layers are capped
// together, and an empty <data/> costs nothing.
TEST(TileMap, CapsTheTilesOfAllLayersTogether) {
    // The layers give no size of their own and have an empty data element, so the text stays short
    // however many tiles it declares.
    auto layers = [](int n, int side) {
        std::string tmx = "<map orientation=\"isometric\" width=\"" + std::to_string(side) + "\" height=\"" +
                          std::to_string(side) + "\" tilewidth=\"8\" tileheight=\"8\">";
        for (int i = 0; i < n; ++i) tmx += "<layer name=\"l" + std::to_string(i) + "\"><data/></layer>";
        return tmx + "</map>";
    };
    std::string error;
    // 256 layers of 2048 * 2048 = 4,194,304 tiles declare 1,073,741,824 together. The message is
    // checked so that a refusal for some other reason does not pass.
    EXPECT_FALSE(TileMap::createWithXML(layers(256, 2048), "", &error));
    EXPECT_NE(error.find("too many tiles"), std::string::npos) << error;
    // Two layers already go over, though one layer of this size is allowed by itself: the limit is
    // on the sum.
    EXPECT_FALSE(TileMap::createWithXML(layers(2, 2048), "", &error));
    // Four layers of a quarter of the cap each fit.
    auto map = TileMap::createWithXML(layers(4, 1024), "", &error);
    ASSERT_TRUE(map) << error;
    EXPECT_EQ(map->getLayers().size(), 4u);
    engine::TileMapLayer* l = map->getLayer("l3");
    EXPECT_EQ(l->getTileGIDAt({1023, 1023}), 0u);
    // The first write to a layer that was read as empty has to work like any other: the tile takes
    // its gid and its neighbour still reads 0.
    l->setTileGID(5, {1, 0});
    EXPECT_EQ(l->getTileGIDAt({1, 0}), 5u);
    EXPECT_EQ(l->getTileGIDAt({2, 0}), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a predefined macro, Clang through __has_feature. The second
// test is nested because a preprocessor without __has_feature could not parse it in the same
// condition.
#define KV_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_UNDER_ASAN 1
#endif
#endif

#ifndef KV_UNDER_ASAN  // the sanitizer keeps its own heap, which mallinfo2 does not see
TEST(TileMap, AnEmptyLayerAllocatesNothingForItsTiles) {
    // The layer declares 2048 * 2048 = 4,194,304 tiles; at four bytes a gid that is the 16 MiB
    // named below. It is exactly the size of the four quarter layers accepted by the test above.
    const std::string tmx = "<map orientation=\"isometric\" width=\"2048\" height=\"2048\" tilewidth=\"8\" "
                            "tileheight=\"8\"><layer name=\"l\"><data/></layer></map>";
    const size_t before = mallinfo2().uordblks;
    std::string error;
    auto map = TileMap::createWithXML(tmx, "", &error);
    ASSERT_TRUE(map) << error;
    const size_t after = mallinfo2().uordblks;
    EXPECT_LT(after > before ? after - before : 0, size_t(1) << 20);  // the layer's 16 MiB are never taken
}
#endif

TEST(TileMap, RefusesBrokenMapsWithAReason) {
    // Six gids are 24 bytes, just what a 3 x 2 layer needs, so the cases can go wrong in one way
    // at a time.
    const std::string six = littleEndian({1, 1, 1, 1, 1, 1});
    struct Case {
        const char* what;
        std::string tmx;
    };
    // Each map should fail for the one reason in its label. The huge map has no layer, so its
    // 16,777,216 tiles are refused from the map size alone. The short base64 holds 20 bytes, five
    // gids instead of six, and the long zlib data 48 bytes. The large zlib layer would need 16 MiB
    // but unpacks to 24 bytes.
    const Case cases[] = {
        {"not XML", "<map"},
        {"no map", "<tileset/>"},
        {"staggered", "<map orientation=\"staggered\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\"/>"},
        {"infinite", "<map orientation=\"isometric\" infinite=\"1\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\"/>"},
        {"no width", "<map orientation=\"isometric\" height=\"2\" tilewidth=\"8\" tileheight=\"8\"/>"},
        {"zero width", "<map orientation=\"isometric\" width=\"0\" height=\"2\" tilewidth=\"8\" tileheight=\"8\"/>"},
        {"huge", "<map orientation=\"isometric\" width=\"4096\" height=\"4096\" tilewidth=\"8\" tileheight=\"8\"/>"},
        {"bad number", "<map orientation=\"isometric\" width=\"2x\" height=\"2\" tilewidth=\"8\" tileheight=\"8\"/>"},
        {"layer of another size",
         "<map orientation=\"isometric\" width=\"2\" height=\"2\" tilewidth=\"8\" tileheight=\"8\">"
         "<layer name=\"l\" width=\"3\" height=\"2\"><data encoding=\"csv\">1,1,1,1,1,1</data></layer></map>"},
        {"short CSV", oneLayerMap(3, 2, "encoding=\"csv\"", "1,1,1,1,1")},
        {"long CSV", oneLayerMap(3, 2, "encoding=\"csv\"", "1,1,1,1,1,1,1")},
        {"CSV junk", oneLayerMap(3, 2, "encoding=\"csv\"", "1,1,x,1,1,1")},
        {"CSV trailing comma", oneLayerMap(3, 2, "encoding=\"csv\"", "1,1,1,1,1,1,")},
        {"too many XML tiles", oneLayerMap(1, 1, "", "<tile gid=\"1\"/><tile gid=\"1\"/>")},
        {"zlib far too short for a large layer",
         oneLayerMap(2048, 2048, "encoding=\"base64\" compression=\"zlib\"", engine::base64Encode(compress(six, false)))},
        {"bad base64", oneLayerMap(3, 2, "encoding=\"base64\"", "!!!!")},
        {"short base64", oneLayerMap(3, 2, "encoding=\"base64\"", engine::base64Encode(six.substr(0, 20)))},
        {"zlib garbage", oneLayerMap(3, 2, "encoding=\"base64\" compression=\"zlib\"", engine::base64Encode("not zlib at all"))},
        {"zlib too long", oneLayerMap(3, 2, "encoding=\"base64\" compression=\"zlib\"", engine::base64Encode(compress(six + six, false)))},
        {"zstd", oneLayerMap(3, 2, "encoding=\"base64\" compression=\"zstd\"", engine::base64Encode(six))},
        {"chunks", oneLayerMap(3, 2, "encoding=\"csv\"", "<chunk x=\"0\" y=\"0\" width=\"3\" height=\"2\">1,1,1,1,1,1</chunk>")},
        {"missing tsx",
         "<map orientation=\"isometric\" width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\"><tileset firstgid=\"1\" source=\"nowhere.tsx\"/></map>"},
        {"same firstgid",
         "<map orientation=\"isometric\" width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\">"
         "<tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"/><tileset firstgid=\"1\" tilewidth=\"8\" tileheight=\"8\"/></map>"},
        {"bad int property",
         "<map orientation=\"isometric\" width=\"1\" height=\"1\" tilewidth=\"8\" tileheight=\"8\"><properties>"
         "<property name=\"n\" type=\"int\" value=\"many\"/></properties></map>"},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by an earlier one cannot hide a refusal
        // that gives no reason.
        std::string error;
        EXPECT_FALSE(TileMap::createWithXML(c.tmx, "", &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    // Loading by path has a failure of its own, before any parsing, and its message must say that
    // the file was not found.
    EXPECT_FALSE(TileMap::create("/nonexistent/map.tmx", &error));
    EXPECT_NE(error.find("not found"), std::string::npos);
}

namespace {

// Adds a running scene and a list of media warnings to the headless engine. The list is destroyed
// before the director in the base class, so the base's TearDown, which ends the scenes while the
// list still exists, must not be dropped by an override.
struct TileMapDrawFixture : kvtest::EngineFixture {
    engine::Scene* scene = nullptr;
    std::vector<std::string> warnings;
    void SetUp() override {
        // Set before the first frame is stepped, so warnings from that frame are caught as well.
        director.getMedia().setWarningHandler([this](const std::string& m) { warnings.push_back(m); });
        scene = runScene();
    }
    // Steps one frame and returns a reference, not a copy, so read what you need from it before
    // drawing the next frame.
    const std::vector<engine::NullRenderer::Drawn>& drawFrame() {
        renderer.setRecording(true);
        clock.advance(1);
        return renderer.recorded();
    }
};

}  // namespace

TEST_F(TileMapDrawFixture, DrawsVisibleLayersBackToFrontWithTheConversionFormula) {
    auto map = loadFixture();
    ASSERT_TRUE(map);
    scene->addChild(map);
    const auto& drawn = drawFrame();
    // ground 64 + decor 2 + roofs 1; the meta layer is hidden.
    ASSERT_EQ(drawn.size(), 67u);
    EXPECT_TRUE(warnings.empty());

    // Ground tile (x, y) is the (y * 8 + x)-th quad: rows of y, each by x, so every tile comes
    // after the two behind it. Its picture stands on the bottom corner of its cell.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Tile (3, 2), for example, is quad 2 * 8 + 3 = 19. This works only because the ground
            // layer is drawn first and has no empty cell.
            const auto& q = drawn[size_t(y * 8 + x)].quad;
            const Vec2 c = map->positionForTile({x, y});
            // The ground picture is as large as its cell, 64 x 32, so its corners lie 32 and 16
            // from the centre.
            EXPECT_EQ(q.pos[0], (Vec2{c.x - 32, c.y - 16})) << x << "," << y;
            EXPECT_EQ(q.pos[3], (Vec2{c.x + 32, c.y + 16}));
            EXPECT_NE(q.texture, 0u);
        }
    // Gid 2 is the second picture of the ground image (u from 64).
    EXPECT_EQ(drawn[4].quad.uv[0], (Vec2{64, 32}));
    // Tile (0, 0) has gid 1, the first picture, so its u starts at 0, while quad 4 is tile (4, 0)
    // with gid 2.
    EXPECT_EQ(drawn[0].quad.uv[0], (Vec2{0, 32}));

    // The flipped tree (1, 5) comes before the one at (6, 6); its picture is mirrored.
    const auto& flipped = drawn[64].quad;
    const auto& plain = drawn[65].quad;
    EXPECT_EQ(plain.uv[0], (Vec2{0, 96}));
    // Mirrored in x, the left corner samples the right edge of the picture, u = 64; v stays the
    // same.
    EXPECT_EQ(flipped.uv[0], (Vec2{64, 96}));
    const Vec2 t = map->positionForTile({6, 6});
    EXPECT_EQ(plain.pos[0], (Vec2{t.x - 32, t.y - 16 - 4}));  // the set's offset moves it 4 down
    // The tree is 96 high in a cell of 32. It stands on the cell's bottom edge and rises above it,
    // so its top is measured from c.y - 16 and not from the centre.
    EXPECT_EQ(plain.pos[3], (Vec2{t.x + 32, t.y - 16 - 4 + 96}));
    EXPECT_EQ(drawn[66].quad.color.a, 128);  // the roofs at the group's opacity

    // Shown again, the meta layer draws too; moved off screen, nothing draws.
    map->getLayer("meta")->setVisible(true);
    // The 11 more are the typed tiles of the meta layer; its empty cells give no quads.
    EXPECT_EQ(drawFrame().size(), 67u + 11u);
    map->setPosition(3000, 3000);
    EXPECT_EQ(drawFrame().size(), 0u);
    // The layer's own counter must drop to 0 too, not keep the number from the last frame in which
    // something was drawn.
    EXPECT_EQ(map->getLayer("ground")->tilesDrawnLastFrame(), 0u);
}

TEST_F(TileMapDrawFixture, MissingPicturesDrawTheCellsAsDiamonds) {
    testutil::TempDir dir;
    // Only tiles (0, 0) and (1, 1) have a gid, so two of the four cells are drawn. The image it
    // names is never written to the directory.
    dir.put("m.tmx", "<map orientation=\"isometric\" width=\"2\" height=\"2\" tilewidth=\"64\" tileheight=\"32\">"
                     "<tileset firstgid=\"1\" tilewidth=\"64\" tileheight=\"32\" tilecount=\"1\" columns=\"1\">"
                     "<image source=\"gone.png\" width=\"64\" height=\"32\"/></tileset>"
                     "<layer name=\"g\" width=\"2\" height=\"2\"><data encoding=\"csv\">1,0,0,1</data></layer></map>");
    std::string error;
    auto map = TileMap::create(dir / "m.tmx", &error);
    ASSERT_TRUE(map) << error;
    scene->addChild(map);
    const auto& drawn = drawFrame();
    ASSERT_EQ(drawn.size(), 2u);
    const Vec2 c = map->positionForTile({0, 0});
    const auto& q = drawn[0].quad;
    EXPECT_EQ(q.texture, 0u);
    // The corner order is that of an ordinary quad, turned by an eighth: bottom, right, left, top.
    // Each lies half a cell, 32 or 16, from the centre.
    EXPECT_EQ(q.pos[0], (Vec2{c.x, c.y - 16}));  // bottom corner
    EXPECT_EQ(q.pos[1], (Vec2{c.x + 32, c.y}));  // right
    EXPECT_EQ(q.pos[2], (Vec2{c.x - 32, c.y}));  // left
    EXPECT_EQ(q.pos[3], (Vec2{c.x, c.y + 16}));  // top
    // Two tiles use the missing picture, but the warning is given once.
    EXPECT_EQ(warnings.size(), 1u);              // the missing picture, once
}

// A large map seen through the view at many places and scales: the tiles drawn are exactly those
// whose cells reach the view (the walk over a range of tiles drops none and adds none).
TEST_F(TileMapDrawFixture, ALargeMapDrawsExactlyTheCellsThatReachTheView) {
    // Writes 4096 ones. The comma goes before every entry but the first, because a trailing comma
    // is refused.
    std::string csv;
    for (int i = 0; i < 64 * 64; ++i) csv += i ? ",1" : "1";
    auto map = TileMap::createWithXML(
        "<map orientation=\"isometric\" width=\"64\" height=\"64\" tilewidth=\"64\" tileheight=\"32\">"
        "<tileset firstgid=\"1\" name=\"bare\" tilewidth=\"64\" tileheight=\"32\"/>"
        "<layer name=\"ground\" width=\"64\" height=\"64\"><data encoding=\"csv\">" + csv + "</data></layer></map>",
        "");
    ASSERT_TRUE(map);
    scene->addChild(map);
    const engine::Size view = director.getVisibleSize();
    // The places cover the map's edges, its inside and a smaller scale. At (-4090, -2040) only the
    // top-right corner of the map's bounding box is left in view; no cell of the diamond reaches
    // there, so the expected count is 0.
    struct Case {
        Vec2 position;
        float scale;
    } cases[] = {{{0, 0}, 1}, {{-1500, -700}, 1}, {{-3000, -1500}, 1}, {{-900, -300}, 0.5f}, {{200, 100}, 0.5f},
                 {{-4090, -2040}, 1}, {{-2000, 600}, 1}};
    for (const Case& c : cases) {
        map->setPosition(c.position);
        map->setScale(c.scale);
        drawFrame();
        // Counts by trying all 4096 cells, slow but simple, to check the layer's walk over a
        // limited range of tiles.
        size_t expected = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Takes the cell's centre from map to view coordinates: scale first, then move,
                // since the map's position is not scaled by the map itself.
                const Vec2 p = map->positionForTile({x, y}) * c.scale + c.position;
                const float hw = 32 * c.scale, hh = 16 * c.scale;
                // Each comparison adds 1 or 0. The cell counts by its bounding box, not its
                // diamond, and the edges are included, so a box that just touches the view is
                // expected to be drawn. At scale 0.5 the half sizes are 16 and 8.
                expected += p.x + hw >= 0 && p.x - hw <= view.width && p.y + hh >= 0 && p.y - hh <= view.height;
            }
        EXPECT_EQ(map->getLayer("ground")->tilesDrawnLastFrame(), expected) << c.position.x << "," << c.position.y;
    }
}
