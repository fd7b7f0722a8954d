#pragma once
// How far the signed-in user has come in each of the seven tutorial guides, as the server keeps
// it, and the chips of the new-player guide's welcome gift. Every change goes to the server at
// once ("info.set_guide"); nothing is kept on the device.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_model.h"

namespace kv::pb::info {
class Guide;
}

namespace kvm {

class Guide : public Model {
public:
    // Server numbers (`name` of "info.set_guide") in table order.
    enum Kind { kNew = 1, kHead, kFriend, kBonus, kHot, kDaily, kIap };
    static constexpr int kNewPlayerSteps = 4;

    Guide() : Model("Guide") {}

    // The steps of an "info.get_guide" reply. A new-player step equal to its step count (4) is
    // raised to 5, which is sent to the server; then EVT_MODEL_INIT.
    void init(const kv::pb::info::Guide& data);
    void setGuideChips(int64_t chips) { _guideChips = chips; }

    void set_guide_new(int step);
    void set_guide_head(int step);
    void set_guide_friend(int step);
    void set_guide_bonus(int step);
    void set_guide_hot(int step);
    void set_guide_daily(int step);
    void set_guide_iap(int step);
    // Every guide back to 0: seven requests, in server-number order (debug reset only).
    void set_all_zero_test();

    // The step of the guide of that g_GuideType name ("type_new_player" ... "type_iap"); none
    // for any other name.
    std::optional<int> get_guide_type(std::string_view typeName) const;
    int64_t get_guide_chips() const { return _guideChips; }

private:
    void set(int& field, Kind kind, int step);

    int _guide_new = 0;
    int _guide_head = 0;
    int _guide_friend = 0;
    int _guide_bonus = 0;
    int _guide_hot = 0;
    int _guide_daily = 0;
    int _guide_iap = 0;
    int64_t _guideChips = 0;
};

struct GuideTag {
    static constexpr const char name[] = "gGuide";
};
using GuideGlobal = kv::Global<Guide, GuideTag>;
inline Guide& gGuide() { return GuideGlobal::get(); }

}  // namespace kvm
