// Player accounts of the stand-in server, in memory, optionally kept in a JSON state file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/Profile.h"

namespace standin {

struct Account {
    uint32_t uid = 0;
    std::string token;   // server token handed to the client; a secret, never logged
    std::string fbId;    // Facebook identity bound to the account, "" for a guest
    std::string name;
    std::string icon;
    int32_t avatar = 1;
    int64_t chips = 0;
    int32_t level = 1;
    int64_t exp = 0;
    std::string slotsUuid;  // machine room the account is still seated in, "" when none
    std::string hallUuid;   // hall the account is still in, "" when none
    Profile profile;
};

// What a new account starts with.
struct StartingValues {
    static constexpr int64_t kChips = 50000;
    static constexpr int32_t kLevel = 1;
    static constexpr int64_t kExp = 0;
    static constexpr int32_t kAvatar = 1;
    static constexpr uint32_t kFirstUid = 100001;
};

// Token forms. Server tokens are "kvt-" and 32 lower-case hex digits; desktop Facebook access
// tokens are "desktop-fb-" and an id of 1 to 64 letters, digits, '.', '_' or '-', or the
// Facebook sandbox's "sandbox-fb:<uid of 1 to 32 digits>:<16 lower-case hex digits>" (id: the uid).
bool isWellFormedToken(const std::string& token);
// The Facebook id of a desktop access token, or nothing when the token is malformed.
std::optional<std::string> facebookIdOf(const std::string& accessToken);

class AccountStore {
public:
    AccountStore();

    // Reads a state file; a missing file is an empty store. Throws std::runtime_error on a file
    // that exists but cannot be read as a state, so that a damaged file is never overwritten.
    void open(const std::string& path);
    // Writes the state file (when one was opened) through a temporary file and a rename.
    void save() const;

    Account& create(const std::string& fbId = {});
    Account* byUid(uint32_t uid);
    Account* byToken(const std::string& token);
    Account* byFacebookId(const std::string& fbId);
    void bindFacebook(Account& acc, const std::string& fbId);

    std::size_t size() const { return _accounts.size(); }
    // Every uid, in increasing order.
    std::vector<uint32_t> uids() const {
        std::vector<uint32_t> out;
        out.reserve(_accounts.size());
        for (const auto& [uid, a] : _accounts) out.push_back(uid);
        return out;
    }
    // Call after changing an account's fields so that the state file follows.
    void changed() const { save(); }

    Globals& globals() { return _globals; }

private:
    std::string newToken();

    std::map<uint32_t, Account> _accounts;  // std::map: references stay valid as accounts are added
    std::unordered_map<std::string, uint32_t> _byToken;
    std::unordered_map<std::string, uint32_t> _byFb;
    uint32_t _nextUid = StartingValues::kFirstUid;
    std::string _path;
    Globals _globals;
};

}  // namespace standin
