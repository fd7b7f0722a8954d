#pragma once
// The game's fixed settings: design size, idle times, 3D clip names, avatars, the lobby's halls
// and machines, machine layouts, saved-value key names, the server address and the version.
// Part of the program, never changed at run time; only kGameStateKey comes from the settings.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/AppSettings.h"
#include "app/kavoria/kv_global.h"

struct AvatarClip {
    int start = 0;
    int ended = 0;
};

struct AvatarRecord {
    std::string name;
    std::string config;  // the 3D model file
    int require_level = 0;
    int total_frames = 0;
    double total_time = 0;  // total_frames / 30
    std::map<std::string, AvatarClip, std::less<>> actions;

    // Where a clip starts and how long it lasts, in seconds of the model's animation.
    double clipStart(const AvatarClip& c) const { return c.start * total_time / total_frames; }
    double clipDuration(const AvatarClip& c) const { return (c.ended - c.start) * total_time / total_frames; }
    const AvatarClip* clip(std::string_view name) const;
};

struct HallGroupRecord {
    std::string type;              // "city", "hall" or "slots"
    std::optional<bool> is_open;   // the map tests for exactly true and exactly false
    std::string name;              // title of the building's tip
    std::string csb;               // layout of the map (entries used as a map)
    int mark = 0;                  // hall type sent when the map joins its hall
    std::string music;             // background music of the map
    int machine_id = 0;            // "slots" entries only
    int grade_id = 0;
};

struct SlotRecord {
    int machineId = 0;
    std::string name;    // shown in a player's win history
    std::string config;  // atlas frame of the machine's list image
};

struct SymbolAnimation {
    bool jackpotBadge = false;  // the white-tiger jackpot marker instead of a frame animation
    std::string ani_name;
    std::string ani_BaseName;
    int ani_Begin = 0;
    int ani_End = 0;
    double ani_Delay = 0;
    double ani_LoopTime = 0;
};

// The machine's reels as the server's spin replies carry them (docs/config.md, "Machines").
struct MachineInfoRecord {
    int row = 0;                     // cells of a reel column, the hidden one below and above included
    std::vector<int> default_items;  // row by row from the hidden bottom row upwards
    std::map<int, SymbolAnimation> ani_item;
    int wild = 0;                    // symbol ids; 0 where the machine has none
    int scatter = 0;
    int jackpot = 0;
    int maxSymbol = 0;               // the highest symbol id a reply may show
    int reels() const { return row > 0 ? static_cast<int>(default_items.size()) / row : 0; }
    int visibleRows() const { return row > 2 ? row - 2 : 0; }
};

struct HallTokenAni {
    std::vector<int> tokenSmile;
    std::vector<int> tokenCry;
    std::vector<int> tokeSigh;
};

struct GameStateKeyTable {
    std::string key_hasSendGiftFriends = "has_send_gift_friends";
};

struct GameConfigTable {
    explicit GameConfigTable(const kv::AppSettings& settings = {});

    int kProjection = 0;
    int kIdle = 120;
    int kIdleDuration = 30;
    int kDesignWidth = 1024;
    int kDesignHeight = 768;
    std::string kGameStateKey;
    bool kDebugEnable = false;
    std::string kAppVersion = "v1.0.39";

    // 3D clip names.
    std::string kAnimRun = "run";
    std::string kAnimHuishou = "huishou";
    std::string kAnimNiutou = "niutou";
    std::string kAnimSikao = "sikao";
    std::string kAnimZan = "zan";
    std::string kAnimHuojiang = "huojiang";
    std::string kAnimHuxi = "huxi";
    std::string kAnimBudong = "budong";
    std::string kAnimHuishouyangtou = "huishouyangtou";
    std::string kAnimPose = "pose";
    std::string kAnimHuxinormal = "huxinormal";
    std::string kStop = "stop";
    std::string kBreath = "breath";
    std::string kIntro = "intro";
    std::string kFlyKiss = "flykiss";
    std::string kIntroKiss = "IntroKiss";

    std::map<int, AvatarRecord> kAvatars;
    std::map<std::string, HallGroupRecord, std::less<>> kHallGroup;
    std::vector<SlotRecord> kSlots;
    std::map<int, MachineInfoRecord> kMachineInfo;
    HallTokenAni kHallTokenAni;
    GameStateKeyTable kGameStateKeyTable;
    std::string kServerAddr = "127.0.0.1";
    int kServerPort = 7700;

    const AvatarRecord* avatar(int id) const;
    const HallGroupRecord* hallGroup(std::string_view node) const;
    const MachineInfoRecord* machineInfo(int machineId) const;
};

struct GameConfigTag {
    static constexpr const char name[] = "GameConfig";
};
using GameConfigGlobal = kv::Global<const GameConfigTable, GameConfigTag>;
inline const GameConfigTable& GameConfig() { return GameConfigGlobal::get(); }
