/*
 * Sets up a small running game for each test and gives it hands and ears. SetUp loads the
 * configuration, starts a scene and subscribes the recorders before the test body runs. A test
 * then moves time with rig.advance, acts through touch, press or shareResult, and reads the
 * outcome from closes, the counters, the chip balance and the logs of the audio and share doubles.
 * The recorders add up over the whole test, so a test with several layers compares running totals.
 */
#pragma once
// The game's bootstrap over the native doubles with a running scene, the bundle's search folders,
// a user with chips, and recorders for the close events on both channels.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../shell/ShellRig.h"
#include "app/GlobalVar.h"
#include "app/ShortCode.h"
#include "engine/platform/UserDefault.h"
#include "app/event_type.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_shareInfo.h"
#include "app/kavoria/kvm_user.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "facebook.pb.h"

namespace celebtest {

struct CelebrationRig : ::testing::Test {
    shelltest::ShellRig rig;
    // Set once in SetUp and not updated by replaceScene, so it must not be used after a test has
    // changed scenes.
    engine::Scene* scene = nullptr;
    std::vector<engine::Value> closes;  // EVT_MACHINE_CLOSE_POPUPWINDOW on the event centre
    int engineCloses = 0;               // ... on the engine channel
    int chipsOver = 0;                  // EVT_CHIPS_ANIMATION_OVER
    static constexpr int64_t kStartChips = 5000;

    // A derived fixture that overrides this has to call it first, since its own listeners need the
    // loaded game.
    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.searchBundle();
        GlobalVar().g_gamedata = engine::Value::map();
        // A fixed seed makes the random choices of the effects repeat from run to run.
        engine::random().seed(7);
        auto s = engine::Scene::create();
        rig.director().runWithScene(s);
        // The scene becomes the running one in a frame, so one is stepped before it is asked for.
        rig.advance(1);
        scene = rig.director().getRunningScene();
        kv::EventCenter().addEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW,
                                           [this](const engine::Value& v) { closes.push_back(v); }, this);
        auto& d = rig.director().getEventDispatcher();
        d.addCustomEventListener(EventType::EVT_MACHINE_CLOSE_POPUPWINDOW, [this](engine::EventCustom*) { ++engineCloses; });
        d.addCustomEventListener(EventType::EVT_CHIPS_ANIMATION_OVER, [this](engine::EventCustom*) { ++chipsOver; });
        kvm::gUser().setChips(kStartChips);
    }

    int64_t chips() { return kvm::gUser().getChips(); }
    engine::UserDefault& store() { return kv::shortCode().userDefault; }
    // The tests use 1 for a guest, who is offered no share, and 2 for a user who is.
    void loginAs(int type) { kvm::gAccount().setLoginType(type); }
    // The type must be the share_type of the kind under test. It is also put into the name, so a
    // test can tell from the sent share which entry was used.
    void storeShare(int type) {
        auto r = std::make_shared<kv::pb::facebook::ShareInfo>();
        r->set_name("name" + std::to_string(type));
        r->set_caption("caption");
        r->set_description("description");
        r->set_link("http://localhost/share");
        r->set_logo("http://localhost/logo.png");
        kvm::gShareInfo().setShareInfo(type, r);
    }
    size_t shares() { return rig.doubles.fb->log().count("fbShare"); }
    // Plays the native side's answer. Until a test calls this, a sent share stays open.
    void shareResult(bool ok) { rig.doubles.fb->fire()->fbShareCallback(ok); }

    // With end set to false the finger stays down until touchEnd, which uses the same touch id 1.
    void touch(engine::Vec2 p, bool end = true) {
        rig.director().getEventDispatcher().touchBegan(1, p);
        if (end) rig.director().getEventDispatcher().touchEnded(1, p);
    }
    void touchEnd(engine::Vec2 p) { rig.director().getEventDispatcher().touchEnded(1, p); }
    // A finger on the node's centre.
    static engine::Vec2 centre(engine::Node* n) {
        // Half the size in the node's own space, converted to world space, so that scaled or moved
        // parents are taken into account.
        return n->convertToWorldSpace({n->getContentSize().width / 2, n->getContentSize().height / 2});
    }
    void press(engine::Node* n) { touch(centre(n)); }

    std::vector<std::string> effects() { return rig.audio->effectsPlayed(); }
    size_t played(const std::string& file) {
        size_t n = 0;
        // Adds 1 for an exact match of the file name and 0 otherwise.
        for (auto& e : effects()) n += e == file;
        return n;
    }
};

}  // namespace celebtest
