/*
 * Keeps one JSON record in a file made of a short header, a keyed checksum and the enciphered
 * text. Saving serialises the record, builds these bytes and replaces the file atomically; loading
 * checks and undoes the same layers. `saveJsonLater` hands its text to a background thread,
 * started at first use, through the mutex-guarded `Later` block. `saveJson` and `load` wait for
 * that thread to fall idle before touching the file. The direct saves reuse member buffers without
 * a lock, so calls on one store belong on one thread.
 */
#include "engine/platform/SavedStateStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>


#include "engine/base/JsonWriter.h"
#include "engine/platform/Digest.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Xxtea.h"

namespace engine {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'S', 'S'};
// The 12 bytes before the checksum are the mark (4), version (2), a zero field (2) and the payload
// length (4).
constexpr size_t kMacOffset = 12;
constexpr size_t kMacSize = 32;

// Lowest byte first: 300 in two bytes becomes 0x2C, 0x01. Bits above the given width are dropped.
void putLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getLE(std::string_view in, size_t at, int bytes) {
    uint32_t v = 0;
    // Without the unsigned cast a byte such as 0xFF would be sign-extended and set all the higher
    // bits. The caller makes sure the range lies inside `in`.
    for (int i = 0; i < bytes; ++i) v |= uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// Covers the header fields as well as the ciphertext, so a changed version or length shows up too.
std::string mac(std::string_view secret, std::string_view header12, std::string_view payload) {
    return hmacSha256(secret, header12, payload);
}

}  // namespace

const char* stateErrorCode(StateError e) {
    switch (e) {
        case StateError::None: return "";
        case StateError::NoFile: return "NO_FILE";
        case StateError::ReadFailed: return "READ_FAILED";
        case StateError::BadFormat: return "BAD_FORMAT";
        case StateError::BadVersion: return "BAD_VERSION";
        case StateError::BadChecksum: return "BAD_CHECKSUM";
        case StateError::BadPayload: return "BAD_PAYLOAD";
    }
    return "";
}

SavedStateStore::SavedStateStore(std::string filePath, std::string cipherKey, std::string checksumSecret)
    : _path(std::move(filePath)), _key(std::move(cipherKey)), _secret(std::move(checksumSecret)) {}

SavedStateStore::SavedStateStore(const FileUtils& files, std::string_view name, std::string cipherKey,
                                 std::string checksumSecret)
    : _key(std::move(cipherKey)), _secret(std::move(checksumSecret)) {
    // The name is appended to the writable folder, so a separator or ".." could lead out of it.
    if (!isPlainFileName(name)) throw std::invalid_argument("saved-state name must be a plain file name");
    _path = files.getWritablePath() + std::string(name);
}

// Shared between the caller and the writing thread. `m` guards the waiting text, the flags and the
// failure count; `working` and `bytes` are used by the thread outside the lock.
struct SavedStateStore::Later {
    std::mutex m;
    std::condition_variable wake, idle;
    std::string pending;          // the newest text waiting, when `waiting`
    std::string working, bytes;   // the thread's own buffers
    bool waiting = false, busy = false, stop = false;
    int failures = 0;
    std::thread thread;
};

SavedStateStore::~SavedStateStore() {
    if (!_later) return;
    {
        std::lock_guard lock(_later->m);
        _later->stop = true;
    }
    _later->wake.notify_all();
    _later->thread.join();  // the thread writes what is waiting before it ends
}

// Swaps instead of copying: the caller gets back an empty string that keeps an earlier buffer's
// capacity. If B and then C arrive while A is being written, only C is written next.
void SavedStateStore::saveJsonLater(std::string& json) {
    if (!_later) {
        _later = std::make_unique<Later>();
        // `_later` must be set before this, as the thread reads it at once.
        _later->thread = std::thread([this] { writeLater(); });
    }
    {
        std::lock_guard lock(_later->m);
        std::swap(_later->pending, json);  // an older text still waiting is dropped
        _later->waiting = true;
    }
    json.clear();
    _later->wake.notify_one();
}

void SavedStateStore::writeLater() {
    Later& l = *_later;
    std::unique_lock lock(l.m);
    for (;;) {
        l.wake.wait(lock, [&] { return l.waiting || l.stop; });
        if (!l.waiting) return;  // stopping with nothing left
        std::swap(l.working, l.pending);
        l.waiting = false;
        l.busy = true;
        // Enciphering and disk work run unlocked, so `saveJsonLater` need not wait for them;
        // `busy` tells the others that a write is under way.
        lock.unlock();
        bool ok = encodeJson(l.working, _key, _secret, l.bytes) && FileUtils::writeFileAtomically(_path, l.bytes);
        lock.lock();
        if (!ok) ++l.failures;
        l.busy = false;
        // If a newer text came in meanwhile, the store is not idle yet and the loop goes round
        // again.
        if (!l.waiting) l.idle.notify_all();
    }
}

// Reports the failures counted so far without waiting, and resets the count; `finishSaves` waits
// first.
int SavedStateStore::takeFailedSaves() {
    if (!_later) return 0;
    std::lock_guard lock(_later->m);
    return std::exchange(_later->failures, 0);
}

int SavedStateStore::finishSaves() {
    if (!_later) return 0;
    std::unique_lock lock(_later->m);
    _later->idle.wait(lock, [&] { return !_later->waiting && !_later->busy; });
    return std::exchange(_later->failures, 0);
}

bool SavedStateStore::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string> SavedStateStore::encode(const Value& record, std::string_view cipherKey,
                                                   std::string_view secret) {
    std::string json, out;
    if (!appendJson(record, json) || !encodeJson(json, cipherKey, secret, out)) return std::nullopt;
    return out;
}

bool SavedStateStore::encodeJson(std::string_view json, std::string_view cipherKey, std::string_view secret,
                                 std::string& out) {
    // The ciphertext's length is known before enciphering: whole words of the text, one more.
    const size_t payloadSize = 4 * std::max<size_t>(2, (json.size() + 3) / 4 + 1);
    // 10 bytes of text take 3 words plus one, so 16 bytes; an empty text takes the minimum of two
    // words, 8 bytes. The limit is for the whole file, hence the header is subtracted.
    if (payloadSize > kMaxFileSize - kHeaderSize) return false;
    out.assign(kMagic, sizeof kMagic);
    putLE(out, kVersion, 2);
    putLE(out, 0, 2);
    putLE(out, static_cast<uint32_t>(payloadSize), 4);
    // Leaves room for the checksum, which can only be computed once the ciphertext is in place.
    out.resize(kHeaderSize);
    xxteaEncryptInto(json, cipherKey, out, kHeaderSize);
    const std::string_view bytes(out);
    const std::string m = mac(secret, bytes.substr(0, kMacOffset), bytes.substr(kHeaderSize));
    if (m.size() != kMacSize) return false;
    out.replace(kMacOffset, kMacSize, m);
    return true;
}

bool SavedStateStore::saveJson(std::string_view json) const {
    if (_later) {  // one still waiting must not land over this one
        std::unique_lock lock(_later->m);
        _later->idle.wait(lock, [&] { return !_later->waiting && !_later->busy; });
    }
    return encodeJson(json, _key, _secret, _bytes) && FileUtils::writeFileAtomically(_path, _bytes);
}

// The order matters: the size test lets the header fields be read within bounds, and the checksum
// is compared before anything is deciphered or parsed.
StateLoad SavedStateStore::decode(std::string_view bytes, std::string_view cipherKey, std::string_view secret) {
    StateLoad r;
    if (bytes.size() < kHeaderSize || bytes.size() > kMaxFileSize || bytes.substr(0, 4) != std::string_view(kMagic, 4)) {
        r.error = StateError::BadFormat;
        return r;
    }
    if (getLE(bytes, 4, 2) != kVersion || getLE(bytes, 6, 2) != 0) {
        r.error = StateError::BadVersion;
        return r;
    }
    // The length must match exactly, so a file cut short or with bytes added is refused.
    if (getLE(bytes, 8, 4) != bytes.size() - kHeaderSize) {
        r.error = StateError::BadFormat;
        return r;
    }
    std::string_view payload = bytes.substr(kHeaderSize);
    if (!constantTimeEquals(mac(secret, bytes.substr(0, kMacOffset), payload), bytes.substr(kMacOffset, kMacSize))) {
        r.error = StateError::BadChecksum;
        return r;
    }
    auto json = xxteaDecrypt(payload, cipherKey);
    bool parsed = false;
    Value v = json ? Value::parse(*json, &parsed) : Value();
    // `parsed` also stays false when deciphering gave nothing, so both cases end as BadPayload.
    if (!parsed) {
        r.error = StateError::BadPayload;
        return r;
    }
    r.record = std::move(v);
    return r;
}

StateLoad SavedStateStore::load() const {
    if (_later) {  // a read sees the newest record: let a waiting save finish first
        std::unique_lock lock(_later->m);
        _later->idle.wait(lock, [&] { return !_later->waiting && !_later->busy; });
    }
    StateLoad r;
    struct stat st {};
    if (::stat(_path.c_str(), &st) != 0) {
        // Lets the caller tell a record that was never saved from one that cannot be reached.
        r.error = errno == ENOENT ? StateError::NoFile : StateError::ReadFailed;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = StateError::ReadFailed;
        return r;
    }
    // Checked before reading, so an oversized file is not pulled into memory.
    if (static_cast<uint64_t>(st.st_size) > kMaxFileSize) {
        r.error = StateError::BadFormat;
        return r;
    }
    std::ifstream in(_path, std::ios::binary);
    if (!in) {
        r.error = StateError::ReadFailed;
        return r;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        r.error = StateError::ReadFailed;
        return r;
    }
    return decode(bytes, _key, _secret);
}

bool SavedStateStore::save(const Value& record) const {
    // The buffer is reused between saves and `appendJson` adds to its end, so old text has to go
    // first.
    _json.clear();
    return appendJson(record, _json) && saveJson(_json);
}

}  // namespace engine
