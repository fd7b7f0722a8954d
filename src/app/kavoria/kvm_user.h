#pragma once
// The signed-in user's profile numbers: chips, level, experience and its bounds, avatar, likes and
// friends. Screens change the balance through it and listen to its events on the model.
//
// Level-up: experience strictly above the level's maximum. The model then tells its listeners
// (EVT_USER_LEVEL_UP), asks the server ("info.levelup") and asks for the level-up share texts,
// once per level: further gains before the server's level-up push repeat nothing. Until the model
// is first filled from the server its bounds mean nothing, so no gain counts as a level-up then.

#include <cstdint>
#include <optional>
#include <string>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_model.h"
#include "app/kavoria/kvm_userInfoFields.h"

namespace kv::pb::info {
class UserInfo;
}

namespace kvm {

class User : public Model, private UserInfoFields {
public:
    static constexpr const char EVT_USER_UPDATE_AVATAR[] = "EVT_USER_UPDATE_AVATAR";
    static constexpr const char EVT_USER_UPDATE_CHIPS[] = "EVT_USER_UPDATE_CHIPS";
    static constexpr const char EVT_USER_UPDATE_LEVEL[] = "EVT_USER_UPDATE_LEVEL";
    static constexpr const char EVT_USER_UPDATE_EXP[] = "EVT_USER_UPDATE_EXP";
    static constexpr const char EVT_USER_LEVEL_UP[] = "EVT_USER_LEVEL_UP";
    static constexpr int kShareLevelUp = 6;

    // Listens on the event centre for arrived user records and level-up pushes.
    User();
    ~User() override;

    void clear();  // profile values back to their start; the uid and the initialised flag stay
    void destroy();

    void evtUser(const engine::Value& uid);
    void evtLevelup(const engine::Value& push);

    // Takes the ten profile fields of a user record, then EVT_MODEL_INIT (no chips/exp events).
    void init(const kv::pb::info::UserInfo& record);
    void setUid(uint32_t uid) { _uid = uid; }
    void setAvatar(int avatar);
    void setChips(int64_t chips);
    bool checkChips(int64_t amount) const { return _chips > amount; }
    void addChips(std::optional<int64_t> amount);
    bool addExp(int64_t amount);
    // False when it found a level-up. `levelupPush` is set when it runs for a level-up push.
    bool checkExp(bool levelupPush = false);
    void addLikeNum(int n) { _like_num += n; }

    uint32_t getUid() const { return _uid; }  // 0 before the first setUid
    const std::optional<std::string>& getName() const { return _name; }
    const std::optional<std::string>& getIcon() const { return _icon; }
    int getAvatar() const { return _avatar; }
    int64_t getChips() const { return _chips; }
    int getLevel() const { return _level; }
    int64_t getExp() const { return _exp; }
    int64_t getExpMin() const { return _exp_min; }
    int64_t getExpMax() const { return _exp_max; }
    double getExpPercent() const { return _exp_percent; }
    int getLikeNum() const { return _like_num; }
    int getFriendNum() const { return _friend_num; }

    // (exp - min) / (max - min) * 100; 0 when the bounds leave no span.
    static double percentOf(int64_t exp, int64_t expMin, int64_t expMax);

private:
    void recomputePercent() { _exp_percent = percentOf(_exp, _exp_min, _exp_max); }
    engine::Value expRecord() const;
    void levelUpFound();

    double _exp_percent = 0;
    // The level maximum for which the level-up was asked; the next push or refill changes it.
    std::optional<int64_t> _levelupAskedAt;
    bool _filled = false;  // bounds came from the server at least once
    bool _listening = false;
};

struct UserTag {
    static constexpr const char name[] = "gUser";
};
using UserGlobal = kv::Global<User, UserTag>;
inline User& gUser() { return UserGlobal::get(); }

}  // namespace kvm
