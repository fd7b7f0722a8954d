#pragma once
// The saved-state store: one record (a Value) per named file in the writable directory.
//
// The record is written as JSON, enciphered with XXTEA under the caller's key, and guarded by
// an HMAC-SHA-256 over the header and the ciphertext under the caller's secret (the file form
// is in docs/formats.md). Loading checks everything before it trusts anything, so a missing,
// damaged, foreign or tampered file loads as nothing with an error code, never as garbage.
// Saving writes a temp file and renames it over the old one, so a crash leaves the old or the new
// file, never a torn one.
//
// A save may also be handed to a thread of the store's own (saveJsonLater): the caller gives the
// record's JSON text and goes on; enciphering, checksumming and writing happen there. Of several
// saves still waiting only the newest is written, and load() first waits for the waiting one, so
// a read always sees the newest record.
//
// The key and the secret are the game's settings, handed in by the caller; this layer neither
// builds them in nor prints them.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/Value.h"

namespace engine {

class FileUtils;

enum class StateError { None, NoFile, ReadFailed, BadFormat, BadVersion, BadChecksum, BadPayload };
// "NO_FILE", "READ_FAILED", "BAD_FORMAT", "BAD_VERSION", "BAD_CHECKSUM", "BAD_PAYLOAD" ("" for None)
const char* stateErrorCode(StateError e);

struct StateLoad {
    Value record;  // nil unless ok()
    StateError error = StateError::None;
    bool ok() const { return error == StateError::None; }
};

class SavedStateStore {
public:
    static constexpr uint16_t kVersion = 1;
    static constexpr size_t kHeaderSize = 44;
    static constexpr size_t kMaxFileSize = 64u << 20;

    SavedStateStore(std::string filePath, std::string cipherKey, std::string checksumSecret);
    // The file `name` in the writable directory; `name` must be a plain file name
    // (std::invalid_argument otherwise).
    SavedStateStore(const FileUtils& files, std::string_view name, std::string cipherKey, std::string checksumSecret);
    // Finishes a save still waiting.
    ~SavedStateStore();
    SavedStateStore(const SavedStateStore&) = delete;
    SavedStateStore& operator=(const SavedStateStore&) = delete;

    StateLoad load() const;
    // False, leaving the file as it was, when the record cannot be written as JSON (an object
    // handle, a non-finite number, a text that is not UTF-8) or the file cannot be written.
    bool save(const Value& record) const;
    const std::string& path() const { return _path; }

    // The file's bytes for a record, and back; what load and save use.
    static std::optional<std::string> encode(const Value& record, std::string_view cipherKey, std::string_view secret);
    // The file's bytes for a record given as its JSON text, written into `out` (whose storage is
    // reused). False when the text is too long for the file.
    static bool encodeJson(std::string_view json, std::string_view cipherKey, std::string_view secret, std::string& out);
    // Writes a record given as its JSON text; false, leaving the file as it was, on failure.
    bool saveJson(std::string_view json) const;
    // Hands the record's JSON text to the store's thread; `json` is left with spare storage of the
    // store's (no allocation once the buffers have grown). Returns at once.
    void saveJsonLater(std::string& json);
    // The number of saves on the store's thread that failed (their file was left as it was) since
    // the last call; finishSaves first waits until no save is waiting.
    int takeFailedSaves();
    int finishSaves();
    static StateLoad decode(std::string_view bytes, std::string_view cipherKey, std::string_view secret);

    static bool isPlainFileName(std::string_view name);

private:
    std::string _path;
    std::string _key;
    std::string _secret;
    mutable std::string _json, _bytes;  // kept between saves

    struct Later;  // the store's thread and what it shares with the caller
    void writeLater();
    std::unique_ptr<Later> _later;
};

}  // namespace engine
