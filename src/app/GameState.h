#pragma once
// The saved game state: one map of values for the whole run, kept in the enciphered file
// "gameState.dat" in the writable directory and rewritten whole on every write.
//
// File form: the engine's saved-state store (docs/formats.md) holds the record {"data": state}.
// The store enciphers the record's JSON with XXTEA under the saved-state key and guards it with
// an HMAC under kGameStateKey, so the state itself goes in as a map (one cipher pass, no
// ciphertext inside the JSON). Both secrets are settings (AppSettings), never logged.
//
// The six saved-value operations below work on GlobalVar().g_gamedata and write through the
// installed GameState. Without an installed GameState (tests of other modules) writes stay in
// memory.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/TimerRecord.h"
#include "app/kavoria/kv_global.h"
#include "engine/base/Value.h"
#include "engine/platform/SavedStateStore.h"

namespace engine {
class FileUtils;
}

namespace kv {

class GameState {
public:
    static constexpr const char kFileName[] = "gameState.dat";
    static constexpr const char kDataField[] = "data";

    // "gameState.dat" in the writable directory of `files`.
    GameState(const engine::FileUtils& files, std::string stateKey, std::string checksumSecret);
    // Any path, for tests and benchmarks.
    GameState(std::string filePath, std::string stateKey, std::string checksumSecret);

    // What the player is told, once, about the saved data.
    static constexpr const char kUnreadableText[] = "Saved data could not be read.";
    static constexpr const char kRestoredText[] = "Saved data could not be read. The last good copy was restored.";
    static constexpr const char kUnwritableText[] = "Progress cannot be saved: the data folder cannot be written.";
    // Beside the file: the copy of the last good save, and where a damaged file is moved.
    static constexpr const char kLastGoodSuffix[] = ".last";
    static constexpr const char kDamagedSuffix[] = ".damaged";

    // The saved state, or nil when there is none. A missing file is a first start (nothing
    // logged); a damaged or foreign one (logged as "ERROR, load:" and the store's error code) is
    // moved aside to "gameState.dat.damaged" (a number added when that is taken), and the last
    // good copy, when there is one, is put back in its place and loaded; a last copy that cannot
    // be read is moved aside as well ("gameState.dat.last.damaged"), so no save writes over a
    // copy that could not be read; either way the player is told once (notice()).
    engine::Value load() const;
    // Writes the whole state, then the same bytes as the last good copy. False, leaving the file
    // as it was, when the state cannot be written as JSON (logged "ERROR, encode fail") or the
    // file cannot be written (the first such failure of a run is told to the player).
    bool save(const engine::Value& state) const;

    // Where notices go (the game shows them as a toast); without one they wait, and the first
    // handler installed gets the waiting one.
    using NoticeHandler = std::function<void(const std::string&)>;
    void setNoticeHandler(NoticeHandler handler) const;
    // The notice not yet shown, "" when none.
    const std::string& pendingNotice() const { return _pending; }

    const std::string& path() const { return _store.path(); }

    // On: a save encodes the state's text on the calling thread and leaves enciphering and
    // writing to the store's thread (a crash still leaves a whole file; load waits for it). A
    // failed write is logged at the next save. Off (the default): every save is written at once.
    void setWriteBehind(bool on) { _writeBehind = on; }
    // Waits for a save still being written; false when one failed (logged).
    bool finishSaves();

    static engine::Value toRecord(const engine::Value& state);
    // The state of a record the store loaded; nil unless "data" holds a map.
    static engine::Value fromRecord(const engine::Value& record);

private:
    void tell(const std::string& text) const;
    std::string moveAside(const std::string& path) const;
    void failedWrite() const;

    mutable engine::SavedStateStore _store;
    mutable engine::SavedStateStore _lastGood;
    bool _writeBehind = false;
    std::string _key;
    std::string _secret;
    mutable std::string _json;   // the record's text, kept between saves
    mutable std::string _lastJson;  // the same text for the last good copy, handed to its thread
    mutable NoticeHandler _notice;
    mutable std::string _pending;
    mutable bool _toldUnwritable = false;
};

struct GameStateTag {
    static constexpr const char name[] = "GameState";
};
using GameStateGlobal = Global<GameState, GameStateTag>;

// Reads the file of the installed GameState into GlobalVar().g_gamedata; an empty map when it
// gives nothing. Nothing is written.
void loadGameState();

}  // namespace kv

// Saved values. A write changes the state in memory, then rewrites the file at once.

// Stores the value under the key; nil removes the key.
void ovSetValue(std::string_view key, const engine::Value& value);
// The stored value, else the default; a default of false gives nil (a stored false is false).
// The value is a copy: change it and hand it back to ovSetValue.
engine::Value ovGetValue(std::string_view key, const engine::Value& def = engine::Value());
// The same in the sub-record "user_<uid>" of the signed-in user ("user_" before the first
// sign-in of a run). A read that finds no sub-record puts an empty one into memory.
void ovSetValueWithUser(std::string_view key, const engine::Value& value);
engine::Value ovGetValueWithUser(std::string_view key, const engine::Value& def = engine::Value());

// Named count-downs of the signed-in user. The record is shared with the cache: a caller changes
// its fields and hands it to ovSetTimerTab to save them. The cache is keyed by user and name, so
// a second user signed in during the run never sees the first one's timers.
std::shared_ptr<TimerRecord> ovGetTimerTab(std::string_view name);
// Caches the record under the name and saves it per user; null removes the timer.
void ovSetTimerTab(std::string_view name, std::shared_ptr<TimerRecord> record);
void ovSetTimerTab(std::string_view name, const TimerRecord& record);

engine::Value timerRecordToValue(const TimerRecord& r);
// Missing or non-numeric fields read as 0.
TimerRecord timerRecordFromValue(const engine::Value& v);
