#include "server/Accounts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace standin {

namespace {
constexpr const char* kTokenPrefix = "kvt-";
constexpr std::size_t kTokenDigits = 32;
constexpr const char* kFbPrefix = "desktop-fb-";
constexpr std::size_t kFbIdMax = 64;
}  // namespace

bool isWellFormedToken(const std::string& token) {
    const std::string prefix = kTokenPrefix;
    if (token.size() != prefix.size() + kTokenDigits || token.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < token.size(); ++i) {
        const char c = token[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::string> facebookIdOf(const std::string& accessToken) {
    // The desktop Facebook sandbox signs in with "sandbox-fb:<uid>:<16 hex digits>", a new nonce
    // each time; the uid is the identity.
    const std::string sandbox = "sandbox-fb:";
    if (accessToken.compare(0, sandbox.size(), sandbox) == 0) {
        const auto colon = accessToken.find(':', sandbox.size());
        if (colon == std::string::npos) return std::nullopt;
        const std::string uid = accessToken.substr(sandbox.size(), colon - sandbox.size());
        const std::string nonce = accessToken.substr(colon + 1);
        const bool uidOk = !uid.empty() && uid.size() <= 32 &&
                           std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool nonceOk = nonce.size() == 16 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
                                 return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                             });
        if (!uidOk || !nonceOk) return std::nullopt;
        return uid;
    }
    const std::string prefix = kFbPrefix;
    if (accessToken.size() <= prefix.size() || accessToken.size() > prefix.size() + kFbIdMax ||
        accessToken.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    for (std::size_t i = prefix.size(); i < accessToken.size(); ++i) {
        const char c = accessToken[i];
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return std::nullopt;
    }
    return accessToken.substr(prefix.size());
}

AccountStore::AccountStore() = default;

std::string AccountStore::newToken() {
    static std::random_device rd;
    static const char* hex = "0123456789abcdef";
    for (;;) {
        std::string t = kTokenPrefix;
        for (std::size_t i = 0; i < kTokenDigits / 8; ++i) {
            uint32_t r = rd();
            for (int k = 0; k < 8; ++k, r >>= 4) t.push_back(hex[r & 15]);
        }
        if (!_byToken.count(t)) return t;
    }
}

Account& AccountStore::create(const std::string& fbId) {
    Account a;
    a.uid = _nextUid++;
    a.token = newToken();
    a.fbId = fbId;
    a.name = (fbId.empty() ? "Guest " : "Player ") + std::to_string(a.uid);
    a.avatar = StartingValues::kAvatar;
    a.chips = StartingValues::kChips;
    a.level = StartingValues::kLevel;
    a.exp = StartingValues::kExp;
    _byToken[a.token] = a.uid;
    if (!fbId.empty()) _byFb[fbId] = a.uid;
    Account& stored = _accounts[a.uid] = std::move(a);
    save();
    return stored;
}

Account* AccountStore::byUid(uint32_t uid) {
    auto it = _accounts.find(uid);
    return it == _accounts.end() ? nullptr : &it->second;
}

Account* AccountStore::byToken(const std::string& token) {
    auto it = _byToken.find(token);
    return it == _byToken.end() ? nullptr : byUid(it->second);
}

Account* AccountStore::byFacebookId(const std::string& fbId) {
    auto it = _byFb.find(fbId);
    return it == _byFb.end() ? nullptr : byUid(it->second);
}

void AccountStore::bindFacebook(Account& acc, const std::string& fbId) {
    if (!acc.fbId.empty()) _byFb.erase(acc.fbId);
    acc.fbId = fbId;
    if (!fbId.empty()) _byFb[fbId] = acc.uid;
    save();
}

void AccountStore::open(const std::string& path) {
    _path = path;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the state file");
    nlohmann::json j;
    try {
        in >> j;
        std::map<uint32_t, Account> accounts;
        std::unordered_map<std::string, uint32_t> tokens, fbs;
        uint32_t nextUid = j.value("next_uid", StartingValues::kFirstUid);
        for (const auto& e : j.at("accounts")) {
            Account a;
            a.uid = e.at("uid").get<uint32_t>();
            a.token = e.at("token").get<std::string>();
            a.fbId = e.value("fb_id", std::string());
            a.name = e.value("name", std::string());
            a.icon = e.value("icon", std::string());
            a.avatar = e.value("avatar", StartingValues::kAvatar);
            a.chips = e.value("chips", StartingValues::kChips);
            a.level = e.value("level", StartingValues::kLevel);
            a.exp = e.value("exp", StartingValues::kExp);
            a.slotsUuid = e.value("slots_uuid", std::string());
            a.hallUuid = e.value("hall_uuid", std::string());
            if (e.contains("profile")) a.profile = e.at("profile").get<Profile>();
            if (a.uid == 0 || !isWellFormedToken(a.token) || accounts.count(a.uid) || tokens.count(a.token))
                throw std::runtime_error("bad account entry");
            if (!a.fbId.empty() && (!facebookIdOf(kFbPrefix + a.fbId) || fbs.count(a.fbId)))
                throw std::runtime_error("bad account entry");
            tokens[a.token] = a.uid;
            if (!a.fbId.empty()) fbs[a.fbId] = a.uid;
            if (a.uid >= nextUid) nextUid = a.uid + 1;
            accounts[a.uid] = std::move(a);
        }
        Globals globals;
        if (j.contains("globals")) globals = j.at("globals").get<Globals>();
        _globals = std::move(globals);
        _accounts = std::move(accounts);
        _byToken = std::move(tokens);
        _byFb = std::move(fbs);
        _nextUid = nextUid;
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message quotes the text it read, which may be a token.
        throw std::runtime_error("the state file is not valid JSON (byte " + std::to_string(e.byte) + ")");
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("the state file is not a valid state: ") + e.what());
    }
}

void AccountStore::save() const {
    if (_path.empty()) return;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [uid, a] : _accounts) {
        list.push_back({{"uid", a.uid},
                        {"token", a.token},
                        {"fb_id", a.fbId},
                        {"name", a.name},
                        {"icon", a.icon},
                        {"avatar", a.avatar},
                        {"chips", a.chips},
                        {"level", a.level},
                        {"exp", a.exp},
                        {"slots_uuid", a.slotsUuid},
                        {"hall_uuid", a.hallUuid},
                        {"profile", a.profile}});
    }
    const nlohmann::json j = {{"version", 1}, {"next_uid", _nextUid}, {"accounts", list}, {"globals", _globals}};
    const std::string tmp = _path + ".tmp";
    {
        // The file holds tokens: readable by its owner only.
        std::FILE* f = std::fopen(tmp.c_str(), "wb");
        if (!f) throw std::runtime_error("cannot write the state file");
        std::filesystem::permissions(tmp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::replace);
        const std::string text = j.dump(1);
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        if (std::fclose(f) != 0 || !ok) throw std::runtime_error("cannot write the state file");
    }
    std::filesystem::rename(tmp, _path);
}

}  // namespace standin
