// The chat panel with rows, the friends dialog, a profile and the leaderboard drawn in a real window (an X server; Xvfb in
// CI) and offscreen as a headless run draws them: the same frames give the same picture, and the
// picture shows what the screen holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "WindowGame.h"
#include "WindowPicture.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/event_type.h"
#include "app/kavoria/kvm_friends.h"
#include "app/kavoria/kvm_user.h"
#include "app/shell/ShellRig.h"
#include "app/ui/dialogs/ChatSpeak.h"
#include "app/ui/dialogs/FriendsRequests.h"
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

enum class Screen { Chat, Friends, Profile, Leaderboard, Requests };

using windowtest::Picture;

Picture draw(engine::SdlRenderer& r, Screen screen) {
    engine::random().seed(7);  // the leaderboard's confetti falls the same way in both pictures
    windowtest::DialogStage stage(r);
    auto& rig = stage.rig;
    auto& frames = rig.director().getMedia().frames();
    EXPECT_TRUE(frames.addSpriteFramesWithFile("common_ui.plist"));
    EXPECT_TRUE(frames.addSpriteFramesWithFile("social_ui.plist"));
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
    if (screen == Screen::Requests) {
        for (uint32_t u = 301; u <= 303; ++u) {
            cache(u, "Asker" + std::to_string(u));
            kvm::gFriendsRequests().addNewFriend(u, kv::InfoTools::cachedUserInfo(u).get());
        }
        ovPushLayer(kv::FriendsRequests::create());
    } else if (screen == Screen::Friends) {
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
    if (const char* keep = std::getenv("KV_SHOT_DIR"); keep && *keep)
        r.capturePng(std::string(keep) + "/social-" + std::to_string(int(screen)) + ".png");
    Picture p = Picture::of(r);
    panel = nullptr;
    rig.director().end();
    return p;
}

struct SocialWindow : ::testing::TestWithParam<Screen> {};

TEST_P(SocialWindow, WindowedPictureEqualsTheHeadlessOneAndShowsTheScreen) {
    const Screen screen = GetParam();
    const auto headless = windowtest::sameInWindowAndOffscreen("social", [&](engine::SdlRenderer& r) { return draw(r, screen); });
    if (!headless) return;

    // Not the bare backdrop: the screen's own colours are there.
    EXPECT_LT(headless->countRgb(40, 90, 60), headless->pixels.size() / 2);
    if (screen == Screen::Chat) {
        // The own row's green bubble (#bfe8a8) on the right half of the list.
        EXPECT_GT(headless->countRgb(0xbf, 0xe8, 0xa8), 500u);
    } else {
        // Friends: the friend cells of a full row and one of the second row. Profile: the room
        // box of another player's panel. Requests: the three request cards. All #3a3f66. Leaderboard: the odd table rows (#343a5c)
        // of the eight entries of the friends ranking.
        const bool board = screen == Screen::Leaderboard;
        const size_t cells = board ? headless->countRgb(0x34, 0x3a, 0x5c) : headless->countRgb(0x3a, 0x3f, 0x66);
        EXPECT_GT(cells, board ? 20000u : 5000u);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, SocialWindow,
                         ::testing::Values(Screen::Chat, Screen::Friends, Screen::Profile, Screen::Leaderboard, Screen::Requests),
                         [](const auto& p) {
                             switch (p.param) {
                                 case Screen::Chat: return "ChatPanel";
                                 case Screen::Friends: return "FriendsDialog";
                                 case Screen::Profile: return "ProfileDialog";
                                 case Screen::Leaderboard: return "LeaderboardDialog";
                                 case Screen::Requests: return "RequestsDialog";
                             }
                             return "Unknown";
                         });

}  // namespace
