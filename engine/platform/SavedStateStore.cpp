#include "engine/platform/SavedStateStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/platform/Digest.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/Xxtea.h"

namespace engine {

namespace {

constexpr char kMagic[4] = {'K', 'V', 'S', 'S'};
constexpr size_t kMacOffset = 12;
constexpr size_t kMacSize = 32;

void putLE(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t getLE(std::string_view in, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// Only values JSON carries faithfully may be stored.
bool storable(const Value& v) {
    switch (v.type()) {
        case Value::Type::Object: return false;
        case Value::Type::Real: return std::isfinite(v.asReal());
        case Value::Type::List:
            for (const auto& i : v.items())
                if (!storable(i)) return false;
            return true;
        case Value::Type::Map:
            for (const auto& [k, i] : v.entries())
                if (!storable(i)) return false;
            return true;
        default: return true;
    }
}

std::string mac(std::string_view secret, std::string_view header12, std::string_view payload) {
    std::string data;
    data.reserve(header12.size() + payload.size());
    data.append(header12).append(payload);
    return hmacSha256(secret, data);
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
    if (!isPlainFileName(name)) throw std::invalid_argument("saved-state name must be a plain file name");
    _path = files.getWritablePath() + std::string(name);
}

bool SavedStateStore::isPlainFileName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<std::string> SavedStateStore::encode(const Value& record, std::string_view cipherKey,
                                                   std::string_view secret) {
    if (!storable(record)) return std::nullopt;
    std::string json;
    try {
        json = record.toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // a text that is not UTF-8
    }
    std::string payload = xxteaEncrypt(json, cipherKey);
    if (payload.size() > kMaxFileSize - kHeaderSize) return std::nullopt;

    std::string out(kMagic, sizeof kMagic);
    putLE(out, kVersion, 2);
    putLE(out, 0, 2);
    putLE(out, static_cast<uint32_t>(payload.size()), 4);
    out += mac(secret, out, payload);
    out += payload;
    return out;
}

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
    if (!parsed) {
        r.error = StateError::BadPayload;
        return r;
    }
    r.record = std::move(v);
    return r;
}

StateLoad SavedStateStore::load() const {
    StateLoad r;
    struct stat st {};
    if (::stat(_path.c_str(), &st) != 0) {
        r.error = errno == ENOENT ? StateError::NoFile : StateError::ReadFailed;
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.error = StateError::ReadFailed;
        return r;
    }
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
    auto bytes = encode(record, _key, _secret);
    return bytes && FileUtils::writeFileAtomically(_path, *bytes);
}

}  // namespace engine
