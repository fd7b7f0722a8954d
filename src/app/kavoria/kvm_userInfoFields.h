#pragma once
// The user-info fields that the user model, the players of a room or hall and the friend entries
// all keep, filled from one info record in one place.

#include <cstdint>
#include <optional>
#include <string>

namespace kv::pb::info {
class UserInfo;
}

namespace kvm {

struct UserInfoFields {
    uint32_t _uid = 0;
    std::optional<std::string> _name;
    std::optional<std::string> _icon;
    int _avatar = 1;
    int64_t _chips = 0;
    int _level = 0;
    int64_t _exp = 0;
    int64_t _exp_min = 0;
    int64_t _exp_max = 0;
    int _like_num = 0;
    int _friend_num = 0;

    // Copies the record's fields; the uid is left to the holder.
    void assignUserInfo(const kv::pb::info::UserInfo& r);
};

}  // namespace kvm
