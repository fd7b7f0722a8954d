#pragma once
// The service objects and the data models for tests that do not need the whole bootstrap: each
// created once, in the bootstrap's order, and installed under its global name for the owner's
// lifetime; destroyed in reverse order.
//
//   ServiceObjects: InfoTools, FacebookTools, gAuth, gHall, gSlots, gInfo, gGift, gFriend, gBonus
//   DataModels:     gAccount, gUser, gFriends, gFriendsRequests, gLeaderboard, gHallPlayer,
//                   gMachinePlayers, gShareInfo, gGuide
//
// The frame codec (SocketUtil) and the event centre must be installed first; the message box
// class and the views come between the two groups.

#include <memory>

#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_leaderboard.h"
#include "app/kavoria/kvm_players.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kv_friend.h"
#include "app/model/kvm_Info.h"
#include "app/model/kvm_auth.h"
#include "app/model/kvm_bonus.h"
#include "app/model/kvm_gift.h"
#include "app/model/kvm_hall.h"
#include "app/model/kvm_slots.h"
#include "app/utils/FacebookTools.h"
#include "app/utils/InfoTools.h"
#include "engine/base/Scheduler.h"

namespace svctest {

using namespace kvm;

// An object and its global installation, released in reverse order of creation.
template <class T, class G>
struct Installed {
    std::unique_ptr<T> object;
    std::unique_ptr<typename G::Install> install;
    template <class... A>
    explicit Installed(A&&... args)
        : object(std::make_unique<T>(std::forward<A>(args)...)), install(std::make_unique<typename G::Install>(*object)) {}
    ~Installed() {
        install.reset();
        object.reset();
    }
    T& operator*() { return *object; }
    T* operator->() { return object.get(); }
};

class ServiceObjects {
public:
    explicit ServiceObjects(engine::Scheduler& scheduler)
        : infoTools(scheduler), auth(), hall(), slots(scheduler), info(), gift(), friend_(), bonus(scheduler) {}

    Installed<kv::InfoTools, kv::InfoToolsGlobal> infoTools;
    Installed<kv::FacebookTools, kv::FacebookToolsGlobal> facebookTools;
    Installed<Auth, AuthGlobal> auth;
    Installed<Hall, HallGlobal> hall;
    Installed<Slots, SlotsGlobal> slots;
    Installed<Info, InfoGlobal> info;
    Installed<Gift, GiftGlobal> gift;
    Installed<Friend, FriendGlobal> friend_;
    Installed<Bonus, BonusGlobal> bonus;
};

class DataModels {
public:
    explicit DataModels(engine::Scheduler& scheduler) : hallPlayer(scheduler), machinePlayers(scheduler) {}

    Installed<Account, AccountGlobal> account;
    Installed<User, UserGlobal> user;
    Installed<Friends, FriendsGlobal> friends;
    Installed<FriendsRequests, FriendsRequestsGlobal> friendsRequests;
    Installed<Leaderboard, LeaderboardGlobal> leaderboard;
    Installed<Players, HallPlayerGlobal> hallPlayer;
    Installed<Players, MachinePlayersGlobal> machinePlayers;
    Installed<ShareInfo, ShareInfoGlobal> shareInfo;
    Installed<Guide, GuideGlobal> guide;
};

}  // namespace svctest
