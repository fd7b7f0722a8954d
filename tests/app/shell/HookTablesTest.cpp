// The game started as main starts it (the bootstrap with the desktop native parts, headless, the
// entry, the update application, the application object) leaves no entry of any hook table
// empty. Each table's list below names every entry; a table that grows an entry the list does not
// name fails on its size, so a new entry cannot be added without a binding being checked.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Entry.h"
#include "app/GameState.h"
#include "app/MyApp.h"
#include "app/game/GameTools.h"
#include "app/game/RoomHooks.h"
#include "app/kavoria/kavoria_cfg.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/shell/ShellRig.h"
#include "app/ui/PlayerPerson.h"
#include "app/ui/dialogs/SocialSeams.h"
#include "app/ui/scenes/ScreenHooks.h"
#include "cpphelper/init.h"
#include "engine/audio/NullAudioEngine.h"
#include "engine/base/Clock.h"
#include "engine/platform/TempDir.h"
#include "engine/render/NullRenderer.h"
#include "engine/scene/Director.h"
#include "update/UpdateApp.h"

namespace {

// Boots the whole game once without a window, then checks that the entries of six hook tables and
// three static setters hold something callable. A fixture owns the running game for the length of
// the test and steps frames until the application object exists. Each table is then fetched from
// where the game keeps it, its members become pairs of name and bound flag, and one template
// compares the number of pairs with the table's size before it reports the unbound names. The
// hooks are tested for being set and are not called, so a pass says nothing about what they do.
struct Entry {
    const char* name;
    bool bound;
};
// The member's text becomes the name in the failure message. The cast is needed because a
// std::function converts to bool only explicitly. A dotted member such as
// voice.chatSpeak_sendVolice works too, as the text is pasted after the table unchanged.
#define KV_ENTRY(table, member) Entry{#member, static_cast<bool>((table).member)}

// Every table holds std::function entries only, all of one size.
template <class Table>
void expectAllBound(const char* tableName, const Table&, const std::vector<Entry>& entries) {
    // With 15 names for SessionSeams the table must be exactly 15 std::function objects large. A
    // member of another type would upset this sum, and a name listed twice could stand in for one
    // left out. The check does not stop the test, so unbound names are still reported after a size
    // mismatch.
    EXPECT_EQ(entries.size() * sizeof(std::function<void()>), sizeof(Table))
        << tableName << " has entries this test does not name: add them to its list";
    for (const Entry& e : entries) EXPECT_TRUE(e.bound) << tableName << "::" << e.name << " is not bound";
}

// The game as main starts it, up to the running application object.
struct StartedGame {
    // Members are destroyed in reverse order, so the boot goes before the clock, the renderer and
    // the directory that it was given.
    testutil::TempDir dir;
    engine::NullRenderer renderer;
    engine::ManualClock clock{1419897612};
    engine::ScopedDeviceClock scopedClock{clock};
    std::unique_ptr<kv::Bootstrap> boot;

    StartedGame() {
        kv::BootOptions o;
        o.bundleRoot = KV_SOURCE_DIR;
        o.writablePath = dir / "data";
        // The renderer is lent by address and must outlive the boot, while the audio engine is
        // handed over with its ownership.
        o.renderer = &renderer;
        o.audio = std::make_unique<engine::NullAudioEngine>();
        o.settings = shelltest::testSettings();
        // Nothing listens there: the session's connect is refused at once.
        o.serverHost = "127.0.0.1";
        o.serverPort = 9;
        boot = std::make_unique<kv::Bootstrap>(std::move(o));
        boot->createEngine();
        kv::runEntry(*boot);
        // The application object is made by a later frame, not by runEntry itself. The loop ends
        // as soon as it is found and gives up after 60 frames, one second of game time, which
        // leaves the failure to the test's first assertion.
        for (int f = 0; f < 60 && !kv::MyAppGlobal::find(); ++f) engine::Director::getInstance().mainLoop(1.0f / 60.0f);
    }
    ~StartedGame() {
        // Saves are written behind the game's back, so pending ones are finished before the boot
        // and then the directory they go to disappear.
        if (auto* state = kv::GameStateGlobal::find()) state->finishSaves();
        boot.reset();
    }
};

TEST(HookTables, TheGameAsMainStartsItBindsEveryEntryOfEveryTable) {
    StartedGame game;
    // Stops the test at the real cause; without the application object the checks below would only
    // add a list of follow-on failures.
    ASSERT_TRUE(kv::MyAppGlobal::find()) << "the application object did not start";

    const kv::SessionSeams& s = kv::SessionSeamsGlobal::get();
    expectAllBound("SessionSeams", s,
                   {KV_ENTRY(s, getValue), KV_ENTRY(s, setValue), KV_ENTRY(s, showLoading), KV_ENTRY(s, hideLoading),
                    KV_ENTRY(s, engineEvent), KV_ENTRY(s, facebookLogin), KV_ENTRY(s, messageBox),
                    KV_ENTRY(s, clearModels), KV_ENTRY(s, syncShopLists), KV_ENTRY(s, openChipStore),
                    KV_ENTRY(s, connectionLost), KV_ENTRY(s, setGuide), KV_ENTRY(s, requestLevelup),
                    KV_ENTRY(s, getShareInfo), KV_ENTRY(s, requestGetGift)});

    const kv::SocialSeams& so = kv::SocialSeamsGlobal::get();
    expectAllBound("SocialSeams", so,
                   {KV_ENTRY(so, userInformation), KV_ENTRY(so, freeChips), KV_ENTRY(so, enterMachineRoom),
                    KV_ENTRY(so, leaveCurrentRoom), KV_ENTRY(so, enterLoginScreen), KV_ENTRY(so, showTips),
                    KV_ENTRY(so, showFriendGuide)});

    const kv::RoomHooks& r = kv::RoomHooksGlobal::get();
    expectAllBound("RoomHooks", r,
                   {KV_ENTRY(r, roomScene),       KV_ENTRY(r, pairScene),        KV_ENTRY(r, enterLobby),
                    KV_ENTRY(r, enterLogin),      KV_ENTRY(r, awardEffect),      KV_ENTRY(r, levelUp),
                    KV_ENTRY(r, createFigure),    KV_ENTRY(r, changePerson),     KV_ENTRY(r, setFigureTouchable),
                    KV_ENTRY(r, removeFigure),    KV_ENTRY(r, chatBubble),       KV_ENTRY(r, destroyChatBubble),
                    KV_ENTRY(r, giftBubble),      KV_ENTRY(r, bonusTips),        KV_ENTRY(r, createChatPanel),
                    KV_ENTRY(r, showChat),        KV_ENTRY(r, hideChat),         KV_ENTRY(r, isChatShow),
                    KV_ENTRY(r, chatExists),      KV_ENTRY(r, giftShop),         KV_ENTRY(r, userInformation),
                    KV_ENTRY(r, inviteFriends),   KV_ENTRY(r, inviteFriendTips), KV_ENTRY(r, settings),
                    KV_ENTRY(r, facebookLogout)});

    const GameToolsFactories& t = GameTools().factories;
    expectAllBound("GameToolsFactories", t,
                   {KV_ENTRY(t, chipsFly), KV_ENTRY(t, winChipsEffect), KV_ENTRY(t, guide), KV_ENTRY(t, rollChipsNode),
                    KV_ENTRY(t, stopRollChips)});

    // The pointer is dereferenced on the next line, so a missing wrapper object has to end the
    // test here.
    ASSERT_TRUE(cpphelper::NativeWrappers::find());
    const cpphelper::Seams& n = cpphelper::NativeWrappers::find()->seams();
    // The three voice functions sit in a nested struct, but their size is part of the table's, so
    // they are named along with the three direct members: six in all.
    expectAllBound("cpphelper::Seams", n,
                   {KV_ENTRY(n, socketReceive), KV_ENTRY(n, socketReset), KV_ENTRY(n, engineEvent),
                    KV_ENTRY(n, voice.chatSpeak_sendVolice), KV_ENTRY(n, voice.chatSpeak_receiveVolice),
                    KV_ENTRY(n, voice.chatSpeak_voiceTooShort)});

    const kv::UpdateAppHooks& u = kv::UpdateAppGlobal::get().hooks();
    expectAllBound("UpdateAppHooks", u,
                   {KV_ENTRY(u, startApplication), KV_ENTRY(u, showAlert), KV_ENTRY(u, openUrl), KV_ENTRY(u, endProgram)});

    // The static entries: read by replacing them, then put back.
    auto room = kv::setRoomEntry(nullptr);
    // The setter returns the entry it replaces, so passing null is the way to see what was bound.
    // The check must not end the test, because the entry stays empty until the next line puts it
    // back.
    EXPECT_TRUE(room) << "the lobby's room entry is not bound";
    kv::setRoomEntry(std::move(room));
    auto wheel = kv::setSpecialBonusWheel(nullptr);
    EXPECT_TRUE(wheel) << "the router's big-bonus wheel is not bound";
    kv::setSpecialBonusWheel(std::move(wheel));
    // The factory is static, shared by all figures, so it too has to be restored after the look.
    auto profile = kv::PlayerPerson::setProfileFactory(nullptr);
    EXPECT_TRUE(profile) << "a figure's profile is not bound";
    kv::PlayerPerson::setProfileFactory(std::move(profile));
}

}  // namespace
