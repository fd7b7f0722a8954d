/*
 * Overwrites ten profile fields from one info record; `_name` and `_icon` hold a value afterwards,
 * even if the record's strings are empty.
 */
#include "app/kavoria/kvm_userInfoFields.h"

#include "info.pb.h"

namespace kvm {

void UserInfoFields::assignUserInfo(const kv::pb::info::UserInfo& r) {
    _name = r.name();
    _icon = r.icon();
    _avatar = r.avatar();
    _chips = r.chips();
    _level = r.level();
    _exp = r.exp();
    _exp_min = r.exp_min();
    _exp_max = r.exp_max();
    _like_num = r.like_num();
    _friend_num = r.friend_num();
}

}  // namespace kvm
