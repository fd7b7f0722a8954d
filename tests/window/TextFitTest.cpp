// Texts drawn with the system font, measured by the real TrueType backend: in the dialogs below,
// every shown text fits the area it wraps in (no line cut off at the top or bottom), and a
// one-line title stays clear of the close button beside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/LobbySecond.h"
#include "app/ui/dialogs/MessageUI.h"
#include "app/ui/dialogs/SuperSale.h"
#include "engine/labels/Label.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/ui/Text.h"
#include "support/NodeBoxes.h"

namespace {

// Boots the game shell with a real font rasterizer and an empty running scene, then lets each test
// push a dialog, run a few frames and compare text sizes with the room available. One test walks
// the dialog's node tree for texts larger than their wrapping area; both compare boxes in world
// coordinates to catch text running into a button. `text` is declared before `rig`, so it is
// destroyed after the rig whose media holds a pointer to it.
struct TextFit : ::testing::Test {
    engine::SdlTextRasterizer text;
    shelltest::ShellRig rig;
    void SetUp() override {
        rig.boot->loadKavoriaCfg();
        rig.boot->loadAppMacro();
        rig.searchBundle();
        rig.director().getMedia().setTextRasterizer(&text);
        GlobalVar().g_gamedata = engine::Value::map();
        // A fatal failure here makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(rig.director().getMedia().frames().addSpriteFramesWithFile("common_ui.plist"));
        rig.director().runWithScene(engine::Scene::create());
        rig.advance(1);
    }
    void TearDown() override { rig.director().end(); }

    // A node counts as shown only if it and all its ancestors are visible, so a text inside a
    // hidden panel is not judged.
    static bool shown(const engine::Node* n) {
        for (; n; n = n->getParent())
            if (!n->isVisible()) return false;
        return true;
    }
    // Every shown text below `n` whose lines need more room than its wrapping area gives.
    static void overflowing(engine::Node* n, std::vector<std::string>& out) {
        if (auto* t = dynamic_cast<engine::Text*>(n); t && shown(t) && !t->getString().empty()) {
            const engine::Label* l = t->getVirtualRenderer();
            const engine::Size area = l->getDimensions(), need = l->getMetrics().textSize;
            // A zero width or height means the label has no fixed area to overflow, so it is
            // skipped. One unit of slack absorbs rounding: in an area 60 high, a need of 61 passes
            // and 62 is reported.
            if (area.width > 0 && area.height > 0 && (need.width > area.width + 1 || need.height > area.height + 1))
                out.push_back(t->getName() + " \"" + t->getString() + "\" needs " + std::to_string(int(need.width)) + " x " +
                              std::to_string(int(need.height)) + " in " + std::to_string(int(area.width)) + " x " +
                              std::to_string(int(area.height)));
        }
        for (const auto& c : n->getChildren()) overflowing(c.get(), out);
    }
};

TEST_F(TextFit, MessageBoxTextsFitTheirAreas) {
    struct Case {
        int kind;
        const char* message;
        const char* title;
    };
    const Case cases[] = {
        {3, kv::FriendsUI::kFacebookPrompt, kv::FriendsUI::kFacebookPromptTitle},
        {1, kv::SuperSale::kRefused, ""},
        {2, kv::SuperSale::kOutOfTime, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        auto box = kv::MessageUI::create(c.kind, engine::Value(std::string(c.message)), {}, c.title);
        ovPushLayer(box);
        rig.advance(3);
        std::vector<std::string> bad;
        overflowing(box.get(), bad);
        // The streamed message is evaluated only when the check fails, so `front()` is never
        // called on an empty list.
        EXPECT_TRUE(bad.empty()) << bad.front();
        if (c.kind == 3) {
            // The lines as drawn, centred in their area, stay clear of the Facebook and close buttons.
            auto* t = dynamic_cast<engine::Text*>(box->node("Panel_fb/Text_fb"));
            ASSERT_TRUE(t);
            const engine::Size need = t->getVirtualRenderer()->getMetrics().textSize;
            const engine::Rect area = boxtest::worldBox(t);
            // Metrics are in the label's own units, the boxes in world units. A text 400 wide
            // whose world box is 200 gives k = 0.5, so lines of 300 x 80 become 150 x 40 around
            // the area's centre. Using the width alone assumes equal scaling on both axes.
            const float k = area.size.width / t->getContentSize().width;
            const engine::Rect lines{area.midX() - need.width * k / 2, area.midY() - need.height * k / 2, need.width * k,
                                     need.height * k};
            for (const char* b : {"Panel_fb/Button_fb", "Panel_fb/Button_close"})
                EXPECT_EQ(boxtest::overlapArea(lines, boxtest::worldBox(box->node(b))), 0.0f) << "the text runs into " << b;
        }
        // Popped before the next case, so dialogs do not pile up on the stack.
        ovPopLayer();
        rig.advance(2);
    }
}

TEST_F(TextFit, TheChoosersTitleStaysClearOfItsCloseButton) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        auto chooser = kv::LobbySecond::create(mode == 1 ? "1" : "4", {}, mode);
        ovPushLayer(chooser);
        rig.advance(3);
        auto* title = dynamic_cast<engine::Text*>(chooser->findChildByName("Text_title"));
        engine::Node* close = chooser->findChildByName("Button_1");
        ASSERT_TRUE(title && close);
        // An unmeasured title would have an empty box that overlaps nothing, and the check below
        // would pass without testing anything.
        ASSERT_GT(title->getContentSize().width, 100) << "the title is measured";
        EXPECT_EQ(boxtest::overlapArea(boxtest::worldBox(title), boxtest::worldBox(close)), 0.0f) << title->getString();
        ovPopLayer();
        rig.advance(2);
    }
}

}  // namespace
