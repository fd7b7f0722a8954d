// The chat panel with rows, the friends dialog, a profile and the leaderboard drawn in a real window (an X server; Xvfb in
// CI) and offscreen as a headless run draws them: the same frames give the same picture, and the
// picture shows what the screen holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_user.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/FriendsUI.h"
#include "app/ui/dialogs/LeaderboardNew.h"
#include "app/ui/dialogs/UserInformation.h"
#include "app/utils/ChatMessage.h"
#include "app/utils/InfoTools.h"
#include "engine/base/Random.h"
#include "engine/events/EventDispatcher.h"
#include "engine/render/sdl/SdlRenderer.h"
#include "engine/render/sdl/SdlTextRasterizer.h"
#include "engine/scene/Director.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"
#include "engine/sprites/Media.h"
#include "engine/sprites/SpriteFrame.h"
#include "info.pb.h"

namespace {

enum class Screen { Chat, Friends, Profile, Leaderboard };

struct Picture {
    std::vector<engine::Color4B> px;
    int w = 0, h = 0;
    engine::Color4B at(int x, int y) const { return px[static_cast<size_t>(y) * w + x]; }
};

Picture draw(engine::SdlRenderer& r, Screen screen) {
    engine::random().seed(7);  // the leaderboard's confetti falls the same way in both pictures
    engine::SdlTextRasterizer text;
    shelltest::ShellRig rig(false);
    auto o = rig.options();
    o.renderer = &r;
    rig.boot = std::make_unique<kv::Bootstrap>(std::move(o));
    rig.boot->loadKavoriaCfg();
    rig.boot->loadAppMacro();
    rig.searchBundle();
    rig.director().getMedia().setTextRasterizer(&text);
    GlobalVar().g_gamedata = engine::Value::map();
    auto& frames = rig.director().getMedia().frames();
    EXPECT_TRUE(frames.addSpriteFramesWithFile("common_ui.plist"));
    EXPECT_TRUE(frames.addSpriteFramesWithFile("social_ui.plist"));
    auto scene = engine::Scene::create();
    scene->addChild(engine::LayerColor::create({40, 90, 60, 255}));
    rig.director().runWithScene(scene);
    rig.advance(1);
    GlobalVar().g_userId = "100";
    kvm::gUser().setUid(100);
    auto cache = [](uint32_t uid, const std::string& name) {
        auto info = std::make_shared<kv::pb::info::UserInfo>();
        info->set_name(name);
        kv::InfoTools::instance().dealUserInfo(info, uid);
    };
    engine::RefPtr<kv::ChatSpeak> panel;
    if (screen != Screen::Chat)
        for (uint32_t u = 201; u <= 207; ++u) {
            cache(u, "Friend" + std::to_string(u));
            kvm::gFriends().addNewFriend(u, kv::InfoTools::cachedUserInfo(u).get());
        }
    if (screen == Screen::Friends) {
        ovPushLayer(kv::FriendsUI::create());
    } else if (screen == Screen::Profile) {
        ovPushLayer(kv::UserInformation::create(203));
    } else if (screen == Screen::Leaderboard) {
        auto board = kv::LeaderboardNew::create();
        ovPushLayer(board);
        board->press("btn_freinds");  // ranked on the device: no server needed
    } else {
        panel = kv::ChatSpeak::create();
        rig.director().getRunningScene()->addChild(panel, 3000);
        panel->stopAllActions();
        panel->hide();
        panel->show();
        panel->editBox()->openKeyboard();
        panel->editBox()->insertText("Hello room!");
        panel->editBox()->closeKeyboard();
        panel->submit();
        engine::Value pushed = engine::Value::map();
        pushed["uid"] = int64_t(200);
        pushed["msg"] = kv::chatMessageText(kv::ChatMessage::CHAT_TYPE_TXT, "Welcome, have fun");
        rig.director().getEventDispatcher().dispatchCustomEvent(EventType::EVT_SLOTS_CHAT_PUSH, pushed);
        rig.advanceSeconds(2.05);
        panel->sendExpressionButton(4);
    }
    rig.advance(40);
    Picture p;
    p.w = r.pixelWidth();
    p.h = r.pixelHeight();
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) p.px.push_back(r.pixel(x, y));
    panel = nullptr;
    rig.director().end();
    return p;
}

struct SocialWindow : ::testing::TestWithParam<Screen> {
    void SetUp() override {
        if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
        ::unsetenv("SDL_VIDEODRIVER");
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

TEST_P(SocialWindow, WindowedPictureEqualsTheHeadlessOneAndShowsTheScreen) {
    std::string err;
    auto window = engine::SdlRenderer::createWindow("social", 1024, 768, &err);
    ASSERT_TRUE(window) << err;
    const Picture windowed = draw(*window, GetParam());
    window.reset();
    auto off = engine::SdlRenderer::createOffscreen(1024, 768, &err);
    ASSERT_TRUE(off) << err;
    const Picture headless = draw(*off, GetParam());
    ASSERT_EQ(windowed.w, headless.w);
    ASSERT_EQ(windowed.h, headless.h);
    size_t differ = 0;
    for (size_t i = 0; i < windowed.px.size(); ++i) differ += !(windowed.px[i] == headless.px[i]);
    EXPECT_EQ(differ, 0u);

    // Not the bare backdrop: the screen's own colours are there.
    size_t backdrop = 0;
    for (const auto& c : headless.px) backdrop += c.r == 40 && c.g == 90 && c.b == 60;
    EXPECT_LT(backdrop, headless.px.size() / 2);
    if (GetParam() == Screen::Chat) {
        // The own row's green bubble (#bfe8a8) on the right half of the list.
        size_t green = 0;
        for (int y = 0; y < headless.h; ++y)
            for (int x = 0; x < headless.w; ++x) {
                const auto c = headless.at(x, y);
                green += c.r == 0xbf && c.g == 0xe8 && c.b == 0xa8;
            }
        EXPECT_GT(green, 500u);
    } else {
        // Friends: the friend cells of a full row and one of the second row. Profile: the room
        // box of another player's panel. Both #3a3f66. Leaderboard: the odd table rows (#343a5c)
        // of the eight entries of the friends ranking.
        const bool board = GetParam() == Screen::Leaderboard;
        size_t cells = 0;
        for (const auto& c : headless.px)
            cells += board ? (c.r == 0x34 && c.g == 0x3a && c.b == 0x5c) : (c.r == 0x3a && c.g == 0x3f && c.b == 0x66);
        EXPECT_GT(cells, board ? 20000u : 5000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SocialWindow,
                         ::testing::Values(Screen::Chat, Screen::Friends, Screen::Profile, Screen::Leaderboard),
                         [](const auto& p) {
                             switch (p.param) {
                                 case Screen::Chat: return "ChatPanel";
                                 case Screen::Friends: return "FriendsDialog";
                                 case Screen::Profile: return "ProfileDialog";
                                 case Screen::Leaderboard: return "LeaderboardDialog";
                             }
                             return "Unknown";
                         });

}  // namespace
