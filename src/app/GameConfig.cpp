/*
 * Builds the game's constant tables when a GameConfigTable is constructed and answers lookups by
 * id or node name. The fill functions write each record under its key, so a key used twice keeps
 * the later record. Small builders derive the dependent numbers, such as a model's running time or
 * a reel's cell count, so the tables list only source values. The lookups return a pointer into
 * the table, or null for an unknown key; the pointer stays good as long as the table is neither
 * changed nor destroyed.
 */
#include "app/GameConfig.h"

namespace {

using Clips = std::map<std::string, AvatarClip, std::less<>>;

// Clip times follow from the 30 frames a second used here: with 293 frames, total_time is about
// 9.77 s, and a clip {21, 70} starts at 0.7 s and lasts 49 / 30, about 1.63 s. The frame count
// must not be 0, because the record's clip methods divide by it.
AvatarRecord avatar(std::string name, std::string config, int level, int frames, Clips clips) {
    AvatarRecord r;
    r.name = std::move(name);
    r.config = std::move(config);
    r.require_level = level;
    r.total_frames = frames;
    r.total_time = frames / 30.0;
    r.actions = std::move(clips);
    return r;
}

// The clip cuts of the two base figures; our own player avatars reuse them.
const Clips& maleClips() {
    // Built on the first call, so no order of static initialisation matters. Callers pass the map
    // by value to avatar(), which gives each record its own copy.
    static const Clips c{{"run", {0, 20}},         {"huishou", {21, 70}},     {"huxi", {71, 110}},
                         {"pose", {111, 150}},     {"huojiang", {151, 201}},  {"huxinormal", {202, 242}},
                         {"huishouyangtou", {243, 292}}, {"budong", {293, 293}}};
    return c;
}
const Clips& femaleClips() {
    // The same clip names as the male figure but other cuts, so a clip must be looked up in its
    // own avatar's record: "pose" is {111, 150} there and {21, 61} here.
    static const Clips c{{"run", {0, 20}},         {"pose", {21, 61}},        {"huishou", {62, 102}},
                         {"huxi", {103, 143}},     {"huojiang", {144, 194}},  {"huxinormal", {195, 235}},
                         {"huishouyangtou", {236, 276}}, {"budong", {277, 277}}};
    return c;
}

void fillAvatars(std::map<int, AvatarRecord>& a) {
    a[1] = avatar("Aaron", "c3b_white_man.c3b", 0, 293, maleClips());
    a[2] = avatar("Emily", "c3b_white_women.c3b", 0, 277, femaleClips());
    struct Own {
        int id;
        const char* name;
        const char* file;
        int level;
        bool male;
    };
    // Our own player avatars; the models are the flat stand-in figures of res/3dmodel.
    const Own own[] = {
        {3, "Marcus", "c3b_player_03.c3b", 0, true},   {4, "Sofia", "c3b_player_04.c3b", 0, false},
        {5, "Leon", "c3b_player_05.c3b", 5, true},     {6, "Nadia", "c3b_player_06.c3b", 10, false},
        {7, "Victor", "c3b_player_07.c3b", 15, true},  {8, "Clara", "c3b_player_08.c3b", 20, false},
        {9, "Oscar", "c3b_player_09.c3b", 30, true},   {10, "Irene", "c3b_player_10.c3b", 40, false},
        {11, "Hugo", "c3b_player_11.c3b", 50, true},   {12, "Vera", "c3b_player_12.c3b", 60, false},
    };
    // The frame total has to go with the clip set: 293 and 277 are the frames of "budong", the
    // last clip of each set. A wrong total would leave clip times unchanged, since it cancels out,
    // but would make total_time wrong.
    for (const auto& o : own)
        a[o.id] = o.male ? avatar(o.name, o.file, o.level, 293, maleClips()) : avatar(o.name, o.file, o.level, 277, femaleClips());
    // This model has its own cuts, and neighbouring clips may share frames, as with 120 and 121.
    // It has no "huxinormal", so clip() returns null for that name.
    a[13] = avatar("Donald", "c3b_yuhangyuan_nan.c3b", 70, 284,
                   {{"run", {0, 68}}, {"pose", {68, 121}}, {"huojiang", {120, 162}}, {"huishou", {161, 201}},
                    {"huishouyangtou", {202, 244}}, {"huxi", {245, 283}}, {"budong", {284, 284}}});
    // "IntroKiss" spans "intro" and "flykiss" together: frames 32 to 91, 59 / 30 or about 1.97 s.
    a[999] = avatar("Tips", "c3b_tunvlang.c3b", 10, 92,
                    {{"stop", {0, 0}}, {"huxi", {1, 31}}, {"intro", {32, 56}}, {"flykiss", {57, 91}},
                     {"IntroKiss", {32, 91}}, {"pose", {32, 91}}});
    // A {0, 0} clip keeps the name known to clip() while its duration is 0, so callers get a still
    // frame instead of null.
    a[1000] = avatar("Tips", "c3b_tiaojiush.c3b", 10, 75,
                     {{"stop", {0, 0}}, {"huxi", {0, 74}}, {"intro", {0, 0}}, {"flykiss", {0, 0}},
                      {"IntroKiss", {0, 0}}, {"pose", {0, 74}}});
    a[1001] = avatar("Tips", "c3b_baobiao.c3b", 10, 50,
                     {{"stop", {0, 0}}, {"huxi", {1, 50}}, {"intro", {0, 0}}, {"flykiss", {0, 0}},
                      {"IntroKiss", {0, 0}}, {"pose", {1, 50}}});
    // No "pose" here, unlike the other "Tips" figures; a lookup of it gives null.
    a[9999] = avatar("Tips", "tortoise.c3b", 10, 92,
                     {{"stop", {0, 0}}, {"huxi", {1, 31}}, {"intro", {32, 56}}, {"flykiss", {57, 91}},
                      {"IntroKiss", {32, 91}}});
}

// Machine ids: 1 white tiger, 2 dolphin, 3 volcano (older consoles), 4 the pair mode.
void fillHalls(std::map<std::string, HallGroupRecord, std::less<>>& h) {
    // The values are positional, in the order of HallGroupRecord's fields: type, is_open, name,
    // csb, mark, music, machine_id, grade_id. Inserting a field in the struct shifts every entry
    // here.
    h["Hall"] = {"city", true, "City", "CityMap.csb", 1, "city_bgm.mp3", 0, 0};
    h["ProjectNode_MGM"] = {"hall", true, "Grand Casino", "HallMap.csb", 2, "hall_bgm.mp3", 0, 0};
    h["ProjectNode_Egypt"] = {"hall", false, "Desert Palace", "HallMap.csb", 3, "hall_bgm.mp3", 0, 0};
    h["ProjectNode_Volcano"] = {"hall", false, "Volcano Resort", "HallMap.csb", 4, "hall_bgm.mp3", 0, 0};
    // The machines of the casino hall stand in four rows; the row is the bet grade.
    const std::vector<std::vector<int>> tigerRows{{1, 2, 3}, {9, 10, 11, 18}, {15, 16, 17}, {22, 23, 24}};
    const std::vector<std::vector<int>> loversRows{{1, 2, 3}, {7, 8, 9, 10}, {13, 17, 18}, {19, 20, 21}};
    // The bound 4 must match the number of rows in both tables. Node 15 of the tiger machines is
    // in the third row, so its record gets grade_id 3. Numbers in neither row table, such as 4,
    // have no record, and hallGroup() returns null for them.
    for (int row = 0; row < 4; ++row) {
        for (int n : tigerRows[row])
            h["ProjectNode_ZiravAzuza_" + std::to_string(n)] = {"slots", true, "White Tiger", "", 0, "", 1, row + 1};
        for (int n : loversRows[row])
            h["ProjectNode_Lovers_" + std::to_string(n)] = {"slots", true, "Heart of Passion", "", 0, "", 4, row + 1};
    }
}

// Symbols of every machine, as the server numbers them: 1 to 11 pay on lines, 12 the wild, 13 the
// scatter, 14 the jackpot symbol (machines 1 to 3; the pair machine has none).
constexpr int kWild = 12, kScatter = 13, kJackpot = 14;

// The length of items must be a multiple of visibleRows + 2, because reels() divides by it: 4
// visible rows make row 6, and 30 items give 5 reels. Without a jackpot the highest symbol is 13
// and jackpot stays 0, so no default item may be 14.
MachineInfoRecord machine(int visibleRows, std::vector<int> items, std::map<int, SymbolAnimation> anis, bool jackpot) {
    MachineInfoRecord m;
    m.row = visibleRows + 2;  // a hidden cell below and above the window
    m.default_items = std::move(items);
    m.ani_item = std::move(anis);
    m.wild = kWild;
    m.scatter = kScatter;
    m.jackpot = jackpot ? kJackpot : 0;
    m.maxSymbol = jackpot ? kJackpot : kScatter;
    return m;
}

// The leading false is jackpotBadge, which marks this as a frame animation.
SymbolAnimation frames(std::string name, std::string base, int begin, int end, double delay, double loop) {
    return {false, std::move(name), std::move(base), begin, end, delay, loop};
}

void fillMachines(std::map<int, MachineInfoRecord>& m) {
    // Only the flag is set; the frame names and range stay empty, so a user of ani_item must test
    // jackpotBadge before reading them.
    SymbolAnimation badge;
    badge.jackpotBadge = true;
    // Machine 1: 5 reels of 4 visible rows; the rows below are the six cells of each reel, from
    // the hidden bottom one up, five symbols (one per reel) each.
    m[1] = machine(4,
                   {9, 8, 7, 6, 5,  4, 10, 11, 3, 2,  1, 12, 9, 14, 8,  7, 6, 13, 5, 4,  10, 11, 2, 3, 9,  6, 5, 8, 7, 1},
                   {{kJackpot, badge},
                    {kWild, frames("wild", "tiger_wild_", 1, 12, 0.08, 1.0)},
                    {kScatter, frames("scatter", "tiger_scatter_", 1, 10, 0.08, 1.0)}},
                   true);
    // 3 visible rows make 5 cells a reel, hence 25 items. Only the wild has an animation entry
    // here, so a search of ani_item for the scatter or the jackpot symbol finds nothing.
    m[2] = machine(3, {8, 7, 6, 5, 4,  9, 10, 3, 11, 12,  2, 13, 8, 7, 14,  6, 5, 4, 9, 10,  11, 1, 13, 2, 8},
                   {{kWild, frames("wild", "dolphin_wild_", 1, 10, 0.08, 1.0)}}, true);
    m[3] = machine(3, {7, 6, 5, 4, 8,  9, 3, 10, 11, 12,  13, 2, 7, 6, 5,  4, 8, 9, 10, 11,  1, 13, 14, 7, 6},
                   {{kWild, frames("wild", "volcano_wild_", 1, 10, 0.08, 1.0)}}, true);
    m[4] = machine(3, {6, 5, 4, 7, 8,  9, 10, 3, 11, 12,  2, 13, 6, 5, 4,  7, 8, 9, 10, 11,  1, 13, 2, 6, 5},
                   {{kWild, frames("wild", "lovers_wild_", 1, 10, 0.08, 1.0)},
                    {kScatter, frames("scatter", "lover_scatter_", 1, 10, 0.08, 1.0)}},
                   false);
}

}  // namespace

// The map's std::less<> comparator lets find() take the string_view without building a string.
const AvatarClip* AvatarRecord::clip(std::string_view n) const {
    auto it = actions.find(n);
    return it == actions.end() ? nullptr : &it->second;
}

// The state key comes from the settings; the members not filled below keep the defaults of their
// declarations.
GameConfigTable::GameConfigTable(const kv::AppSettings& settings) : kGameStateKey(settings.gameStateKey) {
    fillAvatars(kAvatars);
    fillHalls(kHallGroup);
    // The order is not that of the ids (1, 4, 2, 3), so an entry must be found by its machineId,
    // not by its index.
    kSlots = {{1, "White Tiger", "hot_machine_1.png"},
              {4, "Heart of Passion", "hot_machine_4.png"},
              {2, "Dolphin", "hot_machine_2.png"},
              {3, "Volcano", "hot_machine_3.png"}};
    fillMachines(kMachineInfo);
    // In field order: smile, cry, sigh. Each sequence runs up and back down, so it ends on the
    // number it began with.
    kHallTokenAni = {{1, 2, 3, 4, 3, 2, 1}, {5, 6, 7, 6, 5}, {8, 9, 10, 9, 8}};
}

// Uses find() because operator[] would insert a blank record and cannot be called on a const map.
const AvatarRecord* GameConfigTable::avatar(int id) const {
    auto it = kAvatars.find(id);
    return it == kAvatars.end() ? nullptr : &it->second;
}

const HallGroupRecord* GameConfigTable::hallGroup(std::string_view node) const {
    auto it = kHallGroup.find(node);
    return it == kHallGroup.end() ? nullptr : &it->second;
}

const MachineInfoRecord* GameConfigTable::machineInfo(int machineId) const {
    auto it = kMachineInfo.find(machineId);
    return it == kMachineInfo.end() ? nullptr : &it->second;
}
