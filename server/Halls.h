// Lobby halls: who is in which hall, where each stands, and the treasures lying on the map. A
// hall's uuid names its mark ("h2-r1"), so that a hall listed before a restart can be made again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct HallPoint {
    double x = 0;
    double y = 0;
};

struct Hall {
    std::string uuid;
    int32_t type = 0;  // the hall's mark
    int index = 0;
    std::vector<uint32_t> users;                 // in order of joining
    std::map<uint32_t, HallPoint> points;        // where each user stands, once known
    std::map<int32_t, int64_t> treasures;        // slot from 0 to the chips lying there
    int64_t nextTreasureAt = 0;                  // server seconds

    bool has(uint32_t uid) const;
    void remove(uint32_t uid);
};

class Halls {
public:
    static constexpr std::size_t kCapacity = 50;
    static constexpr int32_t kTreasureSlots = 20;
    static constexpr std::size_t kMaxTreasures = 3;
    static constexpr int64_t kTreasureEverySeconds = 60;

    static bool validType(int32_t type) { return type >= 1 && type <= 4; }
    static std::optional<std::pair<int32_t, int>> parse(const std::string& uuid);

    Hall* find(const std::string& uuid);
    Hall* findOrMake(const std::string& uuid, int64_t now);
    Hall& withRoom(int32_t type, int64_t now);
    void dropIfEmpty(const std::string& uuid);
    std::vector<Hall*> all();

private:
    Hall& make(int32_t type, int index, int64_t now);
    std::map<std::string, Hall> _halls;
    std::map<int32_t, int> _lastIndex;
};

}  // namespace standin
