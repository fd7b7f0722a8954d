/*
 * Mirrors the server's tutorial steps in plain fields. init() copies a reply without sending
 * anything back, apart from one raised step, while the setters all go through set(), which stores
 * the step and then hands it to the session's setGuide hook. Reading by type name uses the same
 * fields.
 */
#include "app/kavoria/kvm_guide.h"

#include "app/kavoria/kv_session_seams.h"
#include "info.pb.h"

namespace kvm {

void Guide::init(const kv::pb::info::Guide& d) {
    _guide_new = d.guide_new();
    _guide_head = d.guide_head();
    _guide_friend = d.guide_friend();
    _guide_bonus = d.guide_bonus();
    _guide_hot = d.guide_hot();
    _guide_daily = d.guide_daily();
    _guide_iap = d.guide_iap();
    // A stored step of 4 becomes 5 here and is saved, so the next reply with 5 passes unchanged.
    // Steps 0 to 3 are left as they are.
    if (_guide_new == kNewPlayerSteps) set_guide_new(kNewPlayerSteps + 1);
    onInitComplete();
}

void Guide::set(int& field, Kind kind, int step) {
    // The field changes first, so the hook already sees the new step; without a hook the change
    // stays local.
    field = step;
    if (const auto& save = kv::sessionSeams().setGuide) save(kind, step);
}

void Guide::set_guide_new(int step) { set(_guide_new, kNew, step); }
void Guide::set_guide_head(int step) { set(_guide_head, kHead, step); }
void Guide::set_guide_friend(int step) { set(_guide_friend, kFriend, step); }
void Guide::set_guide_bonus(int step) { set(_guide_bonus, kBonus, step); }
void Guide::set_guide_hot(int step) { set(_guide_hot, kHot, step); }
void Guide::set_guide_daily(int step) { set(_guide_daily, kDaily, step); }
void Guide::set_guide_iap(int step) { set(_guide_iap, kIap, step); }

void Guide::set_all_zero_test() {
    set_guide_new(0);
    set_guide_head(0);
    set_guide_friend(0);
    set_guide_bonus(0);
    set_guide_hot(0);
    set_guide_daily(0);
    set_guide_iap(0);
}

std::optional<int> Guide::get_guide_type(std::string_view name) const {
    if (name == "type_new_player") return _guide_new;
    if (name == "type_head") return _guide_head;
    if (name == "type_friend") return _guide_friend;
    if (name == "type_bonus_wheel") return _guide_bonus;
    if (name == "type_hot") return _guide_hot;
    if (name == "type_daily") return _guide_daily;
    if (name == "type_iap") return _guide_iap;
    // An unknown name gives no value, which callers can tell from step 0.
    return std::nullopt;
}

}  // namespace kvm
