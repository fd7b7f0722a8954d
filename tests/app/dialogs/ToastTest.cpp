// Toasts in flight together: each timer takes away its own toast, whatever the order of their
// ends, and a toast sits above the scene's earlier children and beneath the dialogs.
#include <gtest/gtest.h>

#include "app/AppMacroScene.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kvc_global_tips.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/Message2UI.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"

namespace {

struct ToastTest : ::testing::Test {
    shelltest::ShellRig rig;
    engine::Scene* scene = nullptr;
    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.boot->loadAppMacro();
        rig.searchBundle();
        GlobalVar().g_gamedata = engine::Value::map();
        ovInitGlobal_Size_Origin();
        rig.director().runWithScene(engine::Scene::create());
        rig.advance(1);
        scene = rig.director().getRunningScene();
    }
};

TEST_F(ToastTest, AShortToastShownLaterGoesFirstAndLeavesTheOlderOne) {
    kvc::MsgTips older("Network disconnected, reconnecting...", 5);
    rig.advanceSeconds(1);
    kvc::MsgTips newer("Gift sent", 1);
    ASSERT_TRUE(older.root() && newer.root());
    rig.advanceSeconds(1.1);
    EXPECT_EQ(newer.root()->getParent(), nullptr);
    EXPECT_EQ(older.root()->getParent(), scene);
    rig.advanceSeconds(3);
    EXPECT_EQ(older.root()->getParent(), nullptr);
}

TEST_F(ToastTest, ThreeToastsEndInTheOrderOfTheirDeadlines) {
    kvc::MsgTips a("a", 3);  // ends at 3 s
    kvc::MsgTips b("b", 1);  // ends at 1 s
    kvc::MsgTips c("c", 2);  // ends at 2 s
    auto alive = [&] {
        std::string s;
        for (auto* t : {&a, &b, &c}) s += t->root()->getParent() ? "1" : "0";
        return s;
    };
    EXPECT_EQ(alive(), "111");
    rig.advanceSeconds(1.05);
    EXPECT_EQ(alive(), "101");
    rig.advanceSeconds(1);
    EXPECT_EQ(alive(), "100");
    rig.advanceSeconds(1);
    EXPECT_EQ(alive(), "000");
}

TEST_F(ToastTest, AToastLiesAboveTheScenesChildrenAndBeneathTheDialogs) {
    auto earlier = engine::Node::create();
    scene->addChild(earlier);
    auto notice = kv::Message2UI::create("T", "C");
    ovPushLayer(notice);
    kvc::MsgTips tip("hello", 2);
    rig.advance(1);
    const auto& kids = scene->getChildren();
    auto pos = [&](const engine::Node* n) {
        for (size_t i = 0; i < kids.size(); ++i)
            if (kids[i].get() == n) return static_cast<int>(i);
        return -1;
    };
    // Children are kept in drawing order after the frame's sort.
    EXPECT_LT(pos(earlier.get()), pos(tip.root()));
    EXPECT_LT(pos(tip.root()), pos(notice.get()));
    EXPECT_EQ(tip.root()->getLocalZOrder(), 0);
    EXPECT_EQ(notice->getLocalZOrder(), 1);
}

}  // namespace
