/*
 * Keeps the player's saved values in one tree, g_gamedata, and writes that whole tree to disk on
 * each change. GameState wraps the tree in a record and holds two stores, the main file and a copy
 * of the last good save, which load() falls back on. The free functions below read and change the
 * tree, either at its top level or in the sub-record of the signed-in user, and then save through
 * the global GameState if there is one. loadGameState() has to run before the first set, since a
 * save replaces the file with whatever the tree holds. Timer records also live in a per-user cache
 * of shared objects.
 */
#include "app/GameState.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/GlobalVar.h"
#include "app/kavoria/kv_log.h"
#include "engine/base/JsonWriter.h"
#include "engine/platform/FileUtils.h"

namespace kv {

// Members are initialised in the order of their declaration, not of this list. _store must come
// before _lastGood, which takes its path from it, and both before _key and _secret, which move the
// strings away.
GameState::GameState(const engine::FileUtils& files, std::string stateKey, std::string checksumSecret)
    : _store(files, kFileName, stateKey, checksumSecret),
      _lastGood(_store.path() + kLastGoodSuffix, stateKey, checksumSecret),
      _key(std::move(stateKey)),
      _secret(std::move(checksumSecret)) {}

// Takes the file path as given instead of having the store derive it from FileUtils and kFileName.
GameState::GameState(std::string filePath, std::string stateKey, std::string checksumSecret)
    : _store(std::move(filePath), stateKey, checksumSecret),
      _lastGood(_store.path() + kLastGoodSuffix, stateKey, checksumSecret),
      _key(std::move(stateKey)),
      _secret(std::move(checksumSecret)) {}

engine::Value GameState::toRecord(const engine::Value& state) {
    engine::Value record = engine::Value::map();
    record[kDataField] = state;
    return record;
}

// Nil means an unusable payload, which load() handles like a damaged file. An empty map is a valid
// state and is returned as such.
engine::Value GameState::fromRecord(const engine::Value& record) {
    const engine::Value& data = record.get(kDataField);
    return data.isMap() ? data : engine::Value();
}

namespace {

// Binary mode keeps the bytes exact, as load() writes them back unchanged.
std::optional<std::string> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

// Without a handler only the newest text is held; a second one replaces the first.
void GameState::tell(const std::string& text) const {
    if (_notice)
        _notice(text);
    else
        _pending = text;
}

// Delivers a text held since before there was a handler, for instance from a load at startup.
// _pending is emptied before the call, so the handler cannot get the same text twice if it sets a
// handler itself.
void GameState::setNoticeHandler(NoticeHandler handler) const {
    _notice = std::move(handler);
    if (_notice && !_pending.empty()) {
        const std::string text = std::move(_pending);
        _pending.clear();
        _notice(text);
    }
}

// Returns the new path, or an empty string when the move fails. Earlier damaged files are kept by
// numbering: the plain suffix first, then "-2", "-3" and so on up to "-999".
std::string GameState::moveAside(const std::string& path) const {
    const std::string base = path + kDamagedSuffix;
    std::error_code ec;
    std::string target = base;
    for (int n = 2; std::filesystem::exists(target, ec) && n < 1000; ++n) target = base + "-" + std::to_string(n);
    // A successful rename clears ec, so an error left by exists() does not count as a failed move.
    std::filesystem::rename(path, target, ec);
    if (ec) {
        logERROR("ERROR, load: cannot move the damaged file aside");
        return {};
    }
    return target;
}

// Returns the main file's state, else the last good copy's, else nil. A damaged main file is moved
// aside before the copy is written to its path, otherwise its bytes would be lost.
engine::Value GameState::load() const {
    engine::StateLoad loaded = _store.load();
    engine::Value state = loaded.ok() ? fromRecord(loaded.record) : engine::Value();
    if (!state.isNil()) return state;
    // A missing main file is not an error by itself, but the copy is still tried, so a lost file
    // is restored without a notice.
    const bool firstStart = loaded.error == engine::StateError::NoFile;
    if (!firstStart) {
        logERROR(std::string("ERROR, load:") + (loaded.ok() ? "BAD_PAYLOAD" : engine::stateErrorCode(loaded.error)));
        moveAside(_store.path());
    }
    // The copy of the last good save stands in for a damaged or lost file.
    engine::StateLoad last = _lastGood.load();
    engine::Value restored = last.ok() ? fromRecord(last.record) : engine::Value();
    if (!restored.isNil()) {
        // Both stores use the same key and secret, so the copy's bytes are written as they are,
        // without encoding them again. The restored state is returned whether or not this write
        // works.
        if (auto bytes = readBytes(_lastGood.path())) engine::FileUtils::writeFileAtomically(_store.path(), *bytes);
        if (!firstStart) tell(kRestoredText);
        return restored;
    }
    // A copy that cannot be read now (another key, a damaged disk) may be readable later: the next
    // save must not write over it.
    const bool lastUnreadable = last.error != engine::StateError::NoFile;
    if (lastUnreadable) {
        logERROR(std::string("ERROR, load last copy:") + (last.ok() ? "BAD_PAYLOAD" : engine::stateErrorCode(last.error)));
        moveAside(_lastGood.path());
    }
    // Silent only when neither file existed, as on a real first start.
    if (!firstStart || lastUnreadable) tell(kUnreadableText);
    return {};
}

// kDataField goes in unescaped, so it must be a name that needs no JSON escaping. A state that
// cannot be encoded returns false before either file is touched.
bool GameState::save(const engine::Value& state) const {
    // The record {"data": state} written straight from the state: no copy of it, no JSON tree.
    _json.assign("{\"").append(kDataField).append("\":");
    if (!engine::appendJson(state, _json)) {
        logERROR("ERROR, encode fail");
        return false;
    }
    _json.push_back('}');
    // With write-behind, true means queued, not written. A failed write shows up at a later save
    // or in finishSaves(); failures of the copy are discarded.
    if (_writeBehind) {
        if (_store.takeFailedSaves() > 0) failedWrite();
        _lastGood.takeFailedSaves();
        // Copied before the first hand-over, so the second store's text does not depend on what
        // that call does with _json.
        _lastJson = _json;
        _store.saveJsonLater(_json);
        _lastGood.saveJsonLater(_lastJson);
        return true;
    }
    if (!_store.saveJson(_json)) {
        failedWrite();
        return false;
    }
    // Reached only after the main file was written, so a failed save leaves the older copy intact.
    // A failure here does not change the result.
    _lastGood.saveJson(_json);
    return true;
}

// Logs each failure but tells the player once, as later saves would repeat the same message.
void GameState::failedWrite() const {
    logERROR("ERROR, save: cannot write " + _store.path());
    if (!_toldUnwritable) {
        _toldUnwritable = true;
        tell(kUnwritableText);
    }
}

// Finishes both stores, yet only failures of the main file make the result false.
bool GameState::finishSaves() {
    _lastGood.finishSaves();
    if (_store.finishSaves() == 0) return true;
    failedWrite();
    return false;
}

// g_gamedata is a map afterwards in every case: empty when there is no store or nothing could be
// loaded.
void loadGameState() {
    GlobalVarTable& g = GlobalVar();
    engine::Value state;
    if (GameState* store = GameStateGlobal::find()) state = store->load();
    g.g_gamedata = state.isMap() ? std::move(state) : engine::Value::map();
}

}  // namespace kv

namespace {

engine::Value& gameData() {
    engine::Value& data = GlobalVar().g_gamedata;
    if (!data.isMap()) data = engine::Value::map();
    return data;
}

// Without a store the change stays in memory only. The result of save() is dropped, as
// failedWrite() does the reporting.
void saveGameData() {
    if (kv::GameState* store = kv::GameStateGlobal::find()) store->save(gameData());
}

std::string userKey() { return "user_" + GlobalVar().g_userId; }

// The sub-record of the signed-in user, made (in memory) when missing.
engine::Value& userRecord() {
    // Reading through here also creates the user's entry, which then reaches the disk with the
    // next save.
    engine::Value& user = gameData()[userKey()];
    if (!user.isMap()) user = engine::Value::map();
    return user;
}

// A stored false is returned as false, but a missing key with default false gives nil. With
// default 0 a missing key gives 0, and a stored nil counts as missing.
engine::Value readWithDefault(const engine::Value& map, std::string_view key, const engine::Value& def) {
    if (map.has(key)) {
        const engine::Value& v = map.get(key);
        if (!v.isNil()) return v;
    }
    // A default of false stands for "no value".
    if (def.isBool() && !def.asBool()) return {};
    return def;
}

// Setting nil is how a key is deleted.
void storeInto(engine::Value& map, std::string_view key, const engine::Value& value) {
    if (value.isNil())
        map.erase(key);
    else
        map[key] = value;
}

}  // namespace

void ovSetValue(std::string_view key, const engine::Value& value) {
    storeInto(gameData(), key, value);
    saveGameData();
}

engine::Value ovGetValue(std::string_view key, const engine::Value& def) { return readWithDefault(gameData(), key, def); }

void ovSetValueWithUser(std::string_view key, const engine::Value& value) {
    storeInto(userRecord(), key, value);
    saveGameData();
}

engine::Value ovGetValueWithUser(std::string_view key, const engine::Value& def) {
    return readWithDefault(userRecord(), key, def);
}

// The field names are those timerRecordFromValue() reads; changing one on one side only would make
// saved timers read as 0.
engine::Value timerRecordToValue(const TimerRecord& r) {
    engine::Value v = engine::Value::map();
    v["totalTime"] = r.totalTime;
    v["deadLine"] = r.deadLine;
    v["progress"] = r.progress;
    return v;
}

TimerRecord timerRecordFromValue(const engine::Value& v) {
    TimerRecord r;
    // A missing or non-numeric field becomes 0 instead of failing.
    auto field = [&v](std::string_view name) {
        const engine::Value& f = v.get(name);
        return f.isNumber() ? f.asInt() : 0;
    };
    r.totalTime = field("totalTime");
    r.deadLine = field("deadLine");
    r.progress = field("progress");
    return r;
}

// Later calls for the same user and name return the same object, so holders see each other's
// changes. Changing the object does not save it; that takes ovSetTimerTab().
std::shared_ptr<TimerRecord> ovGetTimerTab(std::string_view name) {
    auto& cache = GlobalVar().g_timers[GlobalVar().g_userId];
    auto it = cache.find(name);
    if (it != cache.end() && it->second) return it->second;
    auto record = std::make_shared<TimerRecord>(timerRecordFromValue(userRecord().get(name)));
    cache[std::string(name)] = record;
    return record;
}

// A null record deletes the timer from both the cache and the saved data.
void ovSetTimerTab(std::string_view name, std::shared_ptr<TimerRecord> record) {
    auto& cache = GlobalVar().g_timers[GlobalVar().g_userId];
    if (!record) {
        cache.erase(std::string(name));
        ovSetValueWithUser(name, engine::Value());
        return;
    }
    // Converted first, because record is empty once it has been moved into the cache.
    engine::Value stored = timerRecordToValue(*record);
    cache[std::string(name)] = std::move(record);
    ovSetValueWithUser(name, stored);
}

void ovSetTimerTab(std::string_view name, const TimerRecord& record) {
    // Keep the shared record that earlier readers hold.
    auto& cache = GlobalVar().g_timers[GlobalVar().g_userId];
    auto it = cache.find(name);
    if (it != cache.end() && it->second) {
        *it->second = record;
        // Passes the same pointer on, so the cache keeps the object and only the save is new. A
        // reader holding it sees, say, progress go from 3 to 4 without asking again.
        ovSetTimerTab(name, it->second);
    } else {
        ovSetTimerTab(name, std::make_shared<TimerRecord>(record));
    }
}
