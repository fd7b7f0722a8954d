/*
 * Boots the app for a social test, with a scene running, player 100 signed in and a fake server
 * behind the native core double. A test puts players into the models with addFriend() or
 * addRequest(), acts through taps or direct calls, lets frames pass with rig.advance(), then reads
 * what was sent with requests(). Replies built by the small helper functions go back through
 * server->answer(). Reading requests empties the server's queue, so the order of reads matters.
 * Much of the state sits behind global accessors, which SetUp() and signIn() fill afresh.
 */
#pragma once
// The social screens over the real bootstrap: services, models, the dialog stack and the native
// doubles, with the requests read back from the frames handed to the CoreHelper double and
// answers put in through it. The signed-in player is uid 100.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/game/GameTools.h"
#include "app/kavoria/kv_login.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_user.h"
#include "app/link/FakeServer.h"
#include "app/shell/ShellRig.h"
#include "app/AppMacroScene.h"
#include "app/model/kvm_Info.h"
#include "app/utils/InfoTools.h"
#include "engine/events/EventDispatcher.h"
#include "engine/labels/Label.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "info.pb.h"
#include "main.pb.h"

namespace socialtest {

namespace pb = kv::pb;
using engine::Value;
using engine::Vec2;

inline pb::main::Response errorReply(const std::string& word) {
    pb::main::Response r;
    r.mutable_system()->set_error(word);
    return r;
}

inline pb::main::Response friendOk() {
    pb::main::Response r;
    // The call is made for its side effect: in protobuf, taking the mutable pointer marks the
    // friend part as present, which makes this an empty success and not an empty response.
    r.mutable_friend_();
    return r;
}

inline pb::main::Response onlineReply(int online, const std::string& uuid = "") {
    pb::main::Response r;
    r.mutable_info()->mutable_online()->set_online(online);
    r.mutable_info()->mutable_online()->set_uuid(uuid);
    return r;
}

// Finds the field by name through reflection, so one helper serves every request type. It gives 0
// when there is no operation, no "uid" field or no value set. The field must be a single uint32,
// as GetUInt32 accepts no other type.
inline uint32_t uidOf(const linktest::Request& r) {
    const google::protobuf::Message* op = nullptr;
    linktest::pathOf(r.envelope, &op);
    if (!op) return 0;
    const auto* f = op->GetDescriptor()->FindFieldByName("uid");
    return f ? op->GetReflection()->GetUInt32(*op, f) : 0;
}

struct SocialRig : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    // Declared after `rig`, so it is destroyed before the core double it was built on.
    std::unique_ptr<linktest::FakeServer> server;

    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.boot->loadAppMacro();
        rig.searchBundle();
        GlobalVar().g_gamedata = Value::map();
        auto& frames = rig.director().getMedia().frames();
        ASSERT_TRUE(frames.addSpriteFramesWithFile("common_ui.plist"));
        ASSERT_TRUE(frames.addSpriteFramesWithFile("social_ui.plist"));
        rig.director().runWithScene(engine::Scene::create());
        rig.advance(1);
        scene = rig.director().getRunningScene();
        server = std::make_unique<linktest::FakeServer>(*rig.doubles.core);
        signIn(100);
    }

    void signIn(uint32_t uid) {
        // The id is kept in two places, as the text "100" in the globals and as a number in the
        // user model, and both must agree.
        GlobalVar().g_userId = std::to_string(uid);
        kvm::gUser().setUid(uid);
    }
    // The connection is up (the login it starts is not answered).
    void connect() {
        rig.doubles.core->fireConnected();
        rig.advance(1);
        // Drops the login request, so that a test's first requests() does not have to step over
        // it.
        server->take();
    }
    // A cached user record, as its reply would leave it.
    void cacheUser(uint32_t uid, const std::string& name) {
        auto info = std::make_shared<pb::info::UserInfo>();
        info->set_name(name);
        kv::InfoTools::instance().dealUserInfo(info, uid);
    }
    void addFriend(uint32_t uid, const std::string& name) {
        cacheUser(uid, name);
        // The record must be cached first, because it is read back here. The raw pointer is good
        // only until the end of this statement if nothing else holds the record.
        kvm::gFriends().addNewFriend(uid, kv::InfoTools::cachedUserInfo(uid).get());
    }
    void addRequest(uint32_t uid, const std::string& name) {
        cacheUser(uid, name);
        kvm::gFriendsRequests().addNewFriend(uid, kv::InfoTools::cachedUserInfo(uid).get());
    }
    std::vector<linktest::Request> requests(const std::string& path) {
        std::vector<linktest::Request> out;
        // take() hands over everything waiting, and requests on other paths are dropped. To check
        // two paths from one action, call server->take() once and sort the result.
        for (auto& r : server->take())
            if (r.path == path) out.push_back(r);
        return out;
    }
    std::vector<uint32_t> uidsOf(const std::vector<linktest::Request>& rs) {
        std::vector<uint32_t> out;
        for (const auto& r : rs) out.push_back(uidOf(r));
        return out;
    }
    kv::DialogStack& stack() { return *kv::DialogStackGlobal::find(); }
    engine::EventDispatcher& touches() { return rig.director().getEventDispatcher(); }
    static Vec2 centre(engine::Node* n) {
        // The middle is worked out in the node's own space and then converted: a node of 200 by 80
        // is hit at its local point (100, 40), wherever its parents place it.
        return n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2});
    }
    void tap(engine::Node* n) {
        const Vec2 p = centre(n);
        // Began and ended use the same touch id and the same point, so the pair reads as a tap and
        // not as a drag. No frame passes in between.
        touches().touchBegan(1, p);
        touches().touchEnded(1, p);
    }
    // The texts of the banners (showTips) over the running scene.
    std::vector<std::string> banners() {
        std::vector<std::string> out;
        engine::Scene* running = rig.director().getRunningScene();
        if (!running) return out;
        for (const auto& strip : running->getChildren()) {
            // Only direct children of the scene with the banner's name count, and only labels
            // directly inside them.
            if (strip->getName() != kTipsBanner) continue;
            for (const auto& c : strip->getChildren())
                if (auto* label = dynamic_cast<engine::Label*>(c.get())) out.push_back(label->getString());
        }
        return out;
    }
};

}  // namespace socialtest
