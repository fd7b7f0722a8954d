#pragma once
// What the session objects (login, account, heartbeat, the thin services) need from modules that
// the bootstrap binds, most of them on a floor above the caller: saved values of the saved game state, the busy indicator, engine custom
// events and the Facebook login flow. The owner installs one instance for the run; a test installs
// its own. An unbound entry is a no-op, except the saved values, which then go straight to
// ovGetValue / ovSetValue.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/GameState.h"
#include "app/kavoria/kv_global.h"
#include "engine/base/Value.h"

namespace kv {

struct SessionSeams {
    // Saved values (ovGetValue / ovSetValue): nil when nothing is stored. Every set is written at once.
    std::function<engine::Value(std::string_view key)> getValue;
    std::function<void(std::string_view key, const engine::Value& value)> setValue;
    // The busy indicator gLoading of kvv.
    std::function<void()> showLoading;
    std::function<void()> hideLoading;
    // An engine custom event with its payload in _usedata (ovEvtDispatcher).
    std::function<void(std::string_view name, const engine::Value& usedata)> engineEvent;
    // The Facebook login of the device (login of FacebookTools). Unbound: the login object asks
    // FbHelper itself. The answer is the access token, empty when the login failed.
    std::function<void(std::function<void(const std::string& accessToken)> done)> facebookLogin;
    // The application-wide message box with one button (MessageUI): the text, and what the button
    // does when pressed.
    std::function<void(const std::string& text, std::function<void()> onButton)> messageBox;
    // A close of the session clears the player models (gUser, gLeaderboard, gHallPlayer,
    // gMachinePlayers, the friend lists) through this.
    std::function<void()> clearModels;
    // The chip store as dialogs open it (showIapPurchase of BaseUI): fetching the chip packages
    // and the coupons again (syncChipInfo and syncCouponInfo of InfoTools), and pushing the
    // store with its guide flag.
    std::function<void()> syncShopLists;
    std::function<void(bool guide)> openChipStore;

    // What the link and the data models ask of the floors above them (bindSessionSeams of
    // kvm_requests binds these to the installed objects):
    // the heartbeat's error, a kill of the connection by the login object (logout(false, true));
    std::function<void()> connectionLost;
    // a guide step saved on the server (setGuide of gInfo);
    std::function<void(int kind, int step)> setGuide;
    // a level-up: its reward (requestLevelup of gInfo) and its share text (getShareInfo of FacebookTools);
    std::function<void()> requestLevelup;
    std::function<void(int shareType)> getShareInfo;
    // the gifts a player wears (requestGetGift of gGift).
    std::function<void(uint32_t uid, std::optional<int64_t> num)> requestGetGift;

    // Unbound, the saved values are the saved-state functions themselves.
    engine::Value get(std::string_view key) const { return getValue ? getValue(key) : ovGetValue(key); }
    void set(std::string_view key, const engine::Value& v) const {
        if (setValue) setValue(key, v);
        else ovSetValue(key, v);
    }
    void loading(bool show) const {
        if (show && showLoading) showLoading();
        if (!show && hideLoading) hideLoading();
    }
    void dispatchEngineEvent(std::string_view name, const engine::Value& usedata = engine::Value()) const {
        if (engineEvent) engineEvent(name, usedata);
    }
};

struct SessionSeamsTag {
    static constexpr const char name[] = "SessionSeams";
};
using SessionSeamsGlobal = Global<SessionSeams, SessionSeamsTag>;
inline SessionSeams& sessionSeams() { return SessionSeamsGlobal::get(); }

}  // namespace kv
