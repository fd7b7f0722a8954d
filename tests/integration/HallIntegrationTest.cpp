// The hall map against the stand-in server: the game (in-process, headless) and a second player
// (a bare protocol client) in the same city hall see each other's walks, and a treasure that one
// picks up goes for both; a new account is led by the guide from the welcome chips through the
// casino and a machine to its first spin, and the finished guide does not come back.
//
// The server runs in this process on a thread of its own (its io_context), so that the game's
// frames and the second player's blocking calls can both wait on it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "Entry.h"
#include "GameHarness.h"
#include "app/ui/scenes/HallScene.h"
#include "app/ui/scenes/LoginScene.h"
#include "app/AppMacroScene.h"
#include "app/DialogStack.h"
#include "app/GlobalVar.h"
#include "app/kavoria/kvm_account.h"
#include "app/kavoria/kvm_guide.h"
#include "app/kavoria/kvm_user.h"
#include "app/kavoria/kvv_guide.h"
#include "app/game/GameScene.h"
#include "app/ui/scenes/HallMapLayer.h"
#include "engine/platform/TempDir.h"
#include "server/Server.h"
#include "server/Services.h"
#include "server/World.h"
#include "server/support/TestClient.h"
#include "update/LoginLayout.h"

namespace {

using engine::TileCoord;
using engine::Vec2;
class Game : public gametest::GameHarness {
public:
    Game(int port, const std::string& dataDir) : GameHarness(port, dataDir) {
        kv::runEntry(*boot);
        pushWaitMs = 2;  // the other player's pushes arrive without a request of ours
    }
    static kv::LoginScene* login() { return find<kv::LoginScene>(running()); }
    static kv::MainLayer* lobby() { return find<kv::MainLayer>(running()); }
};
namespace pb = kv::pb;

class ThreadServer {
public:
    explicit ThreadServer(bool guidesDone) {
        standin::Options opt;
        opt.port = 0;
        opt.testMode = true;
        opt.quiet = true;
        opt.guidesDone = guidesDone;
        server = std::make_unique<standin::Server>(io, opt);
        world = std::make_unique<standin::World>(*server);
        standin::registerAll(*server, *world);
        server->start();
        port = server->port();
        thread = std::thread([this] { io.run(); });
    }
    ~ThreadServer() {
        work.reset();
        asio::post(io, [this] {
            server.reset();
            world.reset();
            io.stop();
        });
        thread.join();
    }
    // Runs on the server's thread and waits for it.
    template <class F>
    auto on(F f) {
        std::packaged_task<decltype(f())()> task(std::move(f));
        auto done = task.get_future();
        asio::post(io, [&task] { task(); });
        return done.get();
    }

    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::unique_ptr<standin::Server> server;
    std::unique_ptr<standin::World> world;
    uint16_t port = 0;
    std::thread thread;
};

// A second player on a bare connection.
struct Peer {
    asio::io_context io;
    standin::testing::TestClient c;
    uint32_t uid = 0;
    explicit Peer(uint16_t port) : c(io, port) {
        pb::main::Request r;
        r.mutable_auth()->mutable_login_by_token()->set_token("");  // a device without an account yet
        uid = c.call(r).auth().login_by_token().uid();
        EXPECT_NE(uid, 0u) << "the second player signed in";
    }
    std::string join(int mark) {
        pb::main::Request r;
        r.mutable_hall()->mutable_join_by_type()->set_hall_type(mark);
        return c.call(r).hall().join_by_type().hall_id();
    }
    void move(Vec2 from, Vec2 dest) {
        pb::main::Request r;
        auto* m = r.mutable_hall()->mutable_move();
        m->mutable_from()->set_x(from.x);
        m->mutable_from()->set_y(from.y);
        m->mutable_dest()->set_x(dest.x);
        m->mutable_dest()->set_y(dest.y);
        c.call(r);
    }
    std::string pickup(int pos) {
        pb::main::Request r;
        r.mutable_hall()->mutable_pickup()->set_pos(pos);
        return c.call(r).system().error();
    }
    // The first push that has come or comes within 5 s of real time and meets `wanted`; the
    // server's thread may write it after the game has its own answer.
    std::optional<pb::main::Response> pushOf(const std::function<bool(const pb::main::Response&)>& wanted) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            for (const auto& p : c.pushes())
                if (wanted(p)) return p;
            if (std::chrono::steady_clock::now() > giveUp) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

struct SignedIn {
    testutil::TempDir dir;
    std::unique_ptr<ThreadServer> server;
    std::unique_ptr<Game> game;
    void start(bool guidesDone) {
        server = std::make_unique<ThreadServer>(guidesDone);
        game = std::make_unique<Game>(server->port, dir / "data");
        ASSERT_TRUE(game->runUntil([] { return Game::login() && Game::login()->buttonsShown(); }, 10));
        game->run(0.2);
        Game::tap(kv::layoutNode(Game::login()->layout(), "Panel_down/Panel_Button/Button_Guest"));
        ASSERT_TRUE(game->runUntil([] { return Game::lobby() != nullptr; }, 15));
        game->run(0.5);
    }
    kv::HallMapLayer* map() { return Game::lobby() ? Game::lobby()->_hallMapLayer : nullptr; }
    kv::kvv_Guide* overlay() { return Game::find<kv::kvv_Guide>(Game::running()); }
};

TEST(HallRoad, TwoPlayersInTheCitySeeEachOthersWalksAndATreasurePickedUpGoesForBoth) {
    SignedIn s;
    ASSERT_NO_FATAL_FAILURE(s.start(true));
    Game& game = *s.game;
    ASSERT_TRUE(game.runUntil([&] { return s.map() && s.map()->_joined && s.map()->pushesRegistered(); }, 5));
    kv::HallMapLayer* map = s.map();
    const uint32_t me = kvm::gUser().getUid();

    Peer peer(s.server->port);
    const std::string hall = peer.join(1);
    ASSERT_EQ(std::optional<std::string>(hall), kvm::gAccount().getCurHallUUID()) << "both in the same city hall";
    // The peer walks: the game shows its figure at the start and walks it to the destination.
    const Vec2 from = map->coords2Pos({40, 56}), dest = map->coords2Pos({46, 52});
    peer.move(from, dest);
    ASSERT_TRUE(game.runUntil([&] { return map->person(peer.uid) != nullptr; }, 3));
    ASSERT_TRUE(game.runUntil([&] { return map->tileOf(map->person(peer.uid)->getPosition()) == TileCoord{46, 52}; }, 8));

    // The game's own walk reaches the peer.
    peer.c.pushes();
    const Vec2 target = map->coords2Pos({44, 57});
    map->move(target);
    game.run(0.2);
    const auto moved = peer.pushOf([&](const auto& p) { return p.hall().has_push_move() && p.hall().push_move().uid() == me; });
    EXPECT_TRUE(moved) << "the peer saw the walk";
    if (moved) {
        EXPECT_NEAR(moved->hall().push_move().move().dest().x(), target.x, 0.5);
        EXPECT_NEAR(moved->hall().push_move().move().dest().y(), target.y, 0.5);
    }

    // A treasure on slot 4 for both; the peer takes it: gone for both, and the chips are the peer's.
    EXPECT_EQ(s.server->on([&] { return s.server->world->hooks.command("treasure " + hall + " 4"); }).rfind("ok", 0), 0u);
    ASSERT_TRUE(game.runUntil([&] { return map->_treasure.at(4)._has; }, 3));
    const int64_t chips = kvm::gUser().getChips();
    EXPECT_EQ(peer.pickup(4), "");
    ASSERT_TRUE(game.runUntil([&] { return !map->_treasure.at(4)._has; }, 3));
    EXPECT_EQ(kvm::gUser().getChips(), chips);

    // Another on slot 6, which the game walks to: the peer sees it go, the game gets its chips.
    s.server->on([&] { return s.server->world->hooks.command("treasure " + hall + " 6"); });
    ASSERT_TRUE(game.runUntil([&] { return map->_treasure.at(6)._has; }, 3));
    peer.c.pushes();
    auto* click = dynamic_cast<engine::Widget*>(map->_treasure.at(6).treasure->getChildByName("Button_Click"));
    ASSERT_TRUE(click);
    map->onClickCallback(click, engine::Widget::TouchEventType::ENDED);
    ASSERT_TRUE(game.runUntil([&] { return kvm::gUser().getChips() > chips; }, 30));
    EXPECT_FALSE(map->_treasure.at(6)._has);
    const auto picked = peer.pushOf([&](const auto& p) { return p.hall().has_push_pickup() && p.hall().push_pickup().uid() == me; });
    const int64_t won = picked ? picked->hall().push_pickup().win() : 0;
    EXPECT_GT(won, 0) << "the peer saw the pickup";
    EXPECT_EQ(kvm::gUser().getChips(), chips + won);
}

TEST(HallRoad, ANewAccountIsLedFromTheWelcomeChipsToItsFirstSpinAndTheGuideDoesNotComeBack) {
    SignedIn s;
    ASSERT_NO_FATAL_FAILURE(s.start(false));
    Game& game = *s.game;
    auto step = [&]() { return s.overlay() ? s.overlay()->_step : 0; };
    ASSERT_EQ(step(), 1);
    const int64_t before = kvm::gUser().getChips();
    Game::tap(s.overlay()->_stepButton);
    ASSERT_TRUE(game.runUntil([&] { return step() == 2 && s.overlay()->_stepButton; }, 5));
    EXPECT_EQ(kvm::gUser().getChips(), before + 20000) << "the welcome chips";
    Game::tap(s.overlay()->_stepButton);
    // The figure walks into the casino; the hall's lobby shows the machine step after its tour.
    ASSERT_TRUE(game.runUntil([&] { return s.map() && s.map()->configKey() == "ProjectNode_MGM" && step() == 3; }, 20));
    ASSERT_TRUE(game.runUntil([&] { return s.overlay()->_stepButton != nullptr; }, 8));
    Game::tap(s.overlay()->_stepButton);
    // The figure walks to the machine; its room opens with the spin step.
    kv::GameScene* room = nullptr;
    ASSERT_TRUE(game.runUntil([&] {
        room = Game::find<kv::GameScene>(Game::running());
        return room && step() == 4 && s.overlay()->_stepButton;
    }, 40));
    Game::tap(s.overlay()->_stepButton);
    game.run(0.5);
    EXPECT_FALSE(s.overlay());
    EXPECT_EQ(kvm::gGuide().get_guide_type("type_new_player"), 4);
    const uint32_t uid = kvm::gUser().getUid();
    EXPECT_EQ(s.server->on([&] { return s.server->server->accounts().byUid(uid)->profile.guide[0]; }), 4);

    // Back in a lobby, nothing of the new-player guide shows again.
    ovEnterScene(kv::createHallScene());
    ASSERT_TRUE(game.runUntil([] { return Game::lobby() != nullptr; }, 5));
    game.run(0.5);
    if (auto* o = s.overlay()) {
        EXPECT_NE(o->_typeName, "type_new_player");
    }
}

}  // namespace
