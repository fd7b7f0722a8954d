/*
 * Keeps the lobby halls in a map keyed by uuid, making them on demand and erasing them once empty.
 * Lookups hand out pointers into the map, which stay good while other halls come and go but end
 * with their own hall's erasure. make builds the uuids that parse reads, so the two must agree on
 * the format.
 */
#include "server/Halls.h"

#include <algorithm>
#include <charconv>

namespace standin {

bool Hall::has(uint32_t uid) const { return std::find(users.begin(), users.end(), uid) != users.end(); }

void Hall::remove(uint32_t uid) {
    users.erase(std::remove(users.begin(), users.end(), uid), users.end());
    points.erase(uid);
}

std::optional<std::pair<int32_t, int>> Halls::parse(const std::string& uuid) {
    // h<mark>-r<index>, numbers without leading zeros.
    auto number = [&](std::size_t& at, int64_t& out) {
        const char* b = uuid.data() + at;
        const char* e = uuid.data() + uuid.size();
        // A first digit of 1 to 9 leaves each hall just one spelling, so the uuid make builds
        // equals the one findOrMake was asked for.
        if (b == e || *b < '1' || *b > '9') return false;
        auto [p, ec] = std::from_chars(b, e, out);
        if (ec != std::errc() || out > 1000000) return false;
        at = static_cast<std::size_t>(p - uuid.data());
        return true;
    };
    std::size_t at = 0;
    int64_t t = 0, r = 0;
    // The checks run left to right, moving at along: "h2-r15" gives 2 and 15, while "h2-r1x" fails
    // for its leftover letter and "h5-r1" for its type.
    if (uuid.size() < 5 || uuid[at++] != 'h' || !number(at, t) || at + 2 > uuid.size() || uuid[at++] != '-' ||
        uuid[at++] != 'r' || !number(at, r) || at != uuid.size() || !validType(static_cast<int32_t>(t)))
        return std::nullopt;
    return std::make_pair(static_cast<int32_t>(t), static_cast<int>(r));
}

Hall* Halls::find(const std::string& uuid) {
    auto it = _halls.find(uuid);
    return it == _halls.end() ? nullptr : &it->second;
}

Hall& Halls::make(int32_t type, int index, int64_t now) {
    Hall h;
    h.uuid = "h" + std::to_string(type) + "-r" + std::to_string(index);
    h.type = type;
    h.index = index;
    h.nextTreasureAt = now + kTreasureEverySeconds;
    // Outlives the halls, so withRoom does not reuse a dropped number. If the last was 3, making
    // h2-r7 by name moves the next new room to 8.
    int& last = _lastIndex[type];
    last = std::max(last, index);
    return _halls[h.uuid] = std::move(h);
}

Hall* Halls::findOrMake(const std::string& uuid, int64_t now) {
    if (Hall* h = find(uuid)) return h;
    const auto name = parse(uuid);
    if (!name) return nullptr;
    return &make(name->first, name->second, now);
}

Hall& Halls::withRoom(int32_t type, int64_t now) {
    Hall* best = nullptr;
    // Indexes are compared because the map sorts by text, where h1-r10 comes before h1-r2.
    for (auto& [uuid, h] : _halls)
        if (h.type == type && h.users.size() < kCapacity && (!best || h.index < best->index)) best = &h;
    return best ? *best : make(type, _lastIndex[type] + 1, now);
}

void Halls::dropIfEmpty(const std::string& uuid) {
    auto it = _halls.find(uuid);
    if (it != _halls.end() && it->second.users.empty()) _halls.erase(it);
}

std::vector<Hall*> Halls::all() {
    std::vector<Hall*> out;
    for (auto& [uuid, h] : _halls) out.push_back(&h);
    return out;
}

}  // namespace standin
