#pragma once
// The session account: what the server said about the signed-in account at the last login (type,
// uid, passport, the room or hall it still holds), the room and hall joined in this run, and the
// saved tokens ("kavoria_token", "fb_accesstoken"), which outlive the run.

#include <cstdint>
#include <optional>
#include <string>

#include "app/kavoria/kv_global.h"
#include "app/kavoria/kvm_model.h"

namespace kv::pb::auth {
class LoginResponse;
}

namespace kvm {

class Account : public Model {
public:
    static constexpr const char kTokenKey[] = "kavoria_token";
    static constexpr const char kFacebookTokenKey[] = "fb_accesstoken";

    Account();

    // Fills the account from a successful login. The channels of an earlier login are forgotten
    // first, so a room the server no longer lists is never rejoined.
    void init(int loginType, const kv::pb::auth::LoginResponse& reply);
    void loginInYY();
    void setLoginType(std::optional<int> type) { _login_type = type; }
    void setFacebookToken(const std::string& accessToken);
    void setCurHallUUID(std::optional<std::string> uuid) { _channels_cur_hall_uuid = std::move(uuid); }
    void setCurSlotsUUID(std::optional<std::string> uuid) { _channels_cur_slots_uuid = std::move(uuid); }
    void clear();         // a close of the session: everything but the saved tokens
    void setConnected();  // back in a room, or a room or the lobby ended: the room and hall ids go
    void clearToken();    // the server refused the token: both saved tokens become ""

    bool hasReconnect() const { return _isReconnect; }
    std::optional<int> getLoginType() const { return _login_type; }
    uint32_t getUserId() const { return _userId; }
    const std::optional<std::string>& getPassport() const { return _passport; }
    std::string getToken() const;          // "" when none was saved
    std::string getFacebookToken() const;  // "" when none was saved
    const std::optional<std::string>& getChannelHall() const { return _channels_hall_uuid; }
    const std::optional<std::string>& getChannelSlots() const { return _channels_slots_uuid; }
    const std::optional<std::string>& getCurHallUUID() const { return _channels_cur_hall_uuid; }
    const std::optional<std::string>& getCurSlotsUUID() const { return _channels_cur_slots_uuid; }

private:
    std::optional<int> _login_type;
    uint32_t _userId = 0;
    std::optional<std::string> _passport;
    bool _isReconnect = false;
    std::optional<std::string> _channels_hall_uuid;
    std::optional<std::string> _channels_slots_uuid;
    std::optional<std::string> _channels_cur_hall_uuid;
    std::optional<std::string> _channels_cur_slots_uuid;
};

struct AccountTag {
    static constexpr const char name[] = "gAccount";
};
using AccountGlobal = kv::Global<Account, AccountTag>;
inline Account& gAccount() { return AccountGlobal::get(); }

}  // namespace kvm
