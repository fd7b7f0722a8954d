#pragma once
// The state that the session shares between screens and services, and the few global tables
// beside it. One instance lives for the run, owned by the bootstrap.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GameConfig.h"
#include "app/SoundConfig.h"
#include "app/TimerRecord.h"
#include "app/kavoria/kv_global.h"
#include "app/kavoria/kv_queue.h"
#include "engine/base/Geometry.h"
#include "engine/base/Value.h"

// Developer switches; all off in every build. Each one but debug_main acts only together with it.
struct DebugModel {
    bool debug_main = false;
    bool debug_iap = false;
    bool debug_showDaily = false;
    bool debug_runDaily = false;
    bool debug_specialBonusWheel = false;
    bool debug_chipsLableShow = false;
    bool debug_testspin = false;
    bool debug_sendGiftNotOne = false;
    bool debug_freespinNum = false;
    bool debug_guide = false;
    bool debug_error = false;
    bool debug_closeGuide = false;

    // Whether a switch acts: on itself and the master switch on too.
    bool on(bool DebugModel::*sw) const { return debug_main && this->*sw; }
};

struct LeaderboardCache {
    engine::Value user = engine::Value::map();
    engine::Value player = engine::Value::map();
    int64_t delay = 0;  // server-corrected time of the last leaderboard request
};

struct GlobalVarTable {
    engine::Value g_gamedata;  // nil until the saved state is loaded at start-up
    std::string g_userId;
    bool g_fb_login = false;
    engine::Value g_userInfos = engine::Value::map();  // uid to user-info cache entry
    std::optional<int64_t> g_time_offset;               // server time minus device time, once known
    engine::Value g_chipInfos;
    engine::Value g_couponInfos;
    engine::Value g_gradeInfos;
    engine::Value g_betInfos;
    // Timer cache: user id, then timer name. Keyed by user so that a second sign-in in the same
    // run never reads the first user's timers. Records are shared: callers change them in place.
    std::map<std::string, std::map<std::string, std::shared_ptr<TimerRecord>, std::less<>>, std::less<>> g_timers;
    int g_seat_seq = 999;
    std::vector<std::string> g_chatContent;
    engine::Value g_dailyBonusBoxInfo = engine::Value::map();
    DebugModel g_debugModel;
    bool g_isIPad = false;
    double g_NotPad_UI_Scale = 0.86;
    std::optional<engine::Size> g_visiableSize;
    std::optional<engine::Vec2> g_visiableOrigin;
    LeaderboardCache g_leaderboard;
    // Defined and read by no live screen.
    bool g_event_enable = false;
    engine::Value g_fid2uids = engine::Value::map();
    engine::Value g_jackpotInfos = engine::Value::map();
    bool g_show_guide = false;

    // The global tables beside GlobalVar.
    double gUI_Scale = 0.9;                    // scale of a pressed button
    std::vector<engine::Value> gChatRecord;    // every received room chat line {uid, msg}
    std::map<int, std::string> gItemTable;     // symbol id to sprite-frame name of the current machine
    kv::Queue gHallQueue;                      // the lobby's way back: {config, position} entries
    std::string MainLayer_status_now;          // "status_lobby": the next lobby opens on its lobby panel
    std::optional<SoundTable> gSound;          // sound table of the current machine
    std::optional<MachineInfoRecord> gMachineInfo;  // layout of the current machine
};

struct GlobalVarTag {
    static constexpr const char name[] = "GlobalVar";
};
using GlobalVarGlobal = kv::Global<GlobalVarTable, GlobalVarTag>;
inline GlobalVarTable& GlobalVar() { return GlobalVarGlobal::get(); }
