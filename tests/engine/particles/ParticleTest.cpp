/*
 * Runs particle systems on whole frames and checks emission, lifetime, motion, drawing and the
 * reading of description files. Some tests put the system into a scene and let the virtual clock
 * drive it; others step it by hand, without a scene. Expected counts are worked out from the
 * emission rate and life at 60 frames a second. Randomness comes from one shared generator, so
 * seeding it beforehand is what makes a run repeatable.
 */
#include "engine/particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include "engine/base/Random.h"
#include "engine/platform/TempDir.h"
#include "engine/support/EngineFixture.h"

using engine::ParticleDesc;
using engine::ParticleSystem;
using engine::RefPtr;

namespace {

// One engine frame in ticks, for the tests that call advance themselves.
constexpr engine::Ticks kFrame = engine::kTicksPerSecond / 60;

struct ParticleFixture : kvtest::EngineFixture {
    engine::Scene* scene = nullptr;
    void SetUp() override {
        // A fixed seed before each test keeps its random draws the same from run to run.
        engine::random().seed(7);
        scene = runScene();
    }
};

// Describes particles that stay where they are emitted, so tests can count them without motion
// getting in the way. A duration of -1 emits until the system is stopped.
ParticleDesc still(int max, double rate, double life, double duration) {
    ParticleDesc d;
    d.maxParticles = max;
    d.emissionRate = rate;
    d.life = life;
    d.duration = duration;
    d.speed = 0;
    return d;
}

}  // namespace

// Ten particles a second for one second, each living one second: the n-th is emitted on frame
// 6n and drawn on 60 frames, so the last one dies on frame 120 and the system removes itself then.
TEST_F(ParticleFixture, CountsAndLifetimesFollowTheVirtualClock) {
    auto s = ParticleSystem::createWithDescription(still(100, 10, 1, 1));
    // Without this the finished system would stay in the tree, as the full-pool test shows.
    s->setAutoRemoveOnFinish(true);
    scene->addChild(s);
    struct Row {
        int frame;
        size_t alive;
        uint64_t emitted;
        bool active;
    };
    // At 10 a second an emission falls on every sixth frame, so 5 and 6, 11 and 12, and 59 and 60
    // lie on either side of one. Frame 66 is when the particle of frame 6 has been drawn 60 times
    // and goes. Emission stops at 60, but the system stays until the last particle is dead.
    const Row rows[] = {
        {5, 0, 0, true},    {6, 1, 1, true},     {11, 1, 1, true},   {12, 2, 2, true},  {59, 9, 9, true},
        {60, 10, 10, false}, {65, 10, 10, false}, {66, 9, 10, false}, {119, 1, 10, false},
    };
    int frame = 0;
    for (const auto& r : rows) {
        // Rows give absolute frames, so only the difference to the previous row is advanced.
        clock.advance(r.frame - frame);
        frame = r.frame;
        SCOPED_TRACE(frame);
        EXPECT_EQ(s->getParticleCount(), r.alive);
        EXPECT_EQ(s->getEmittedCount(), r.emitted);
        EXPECT_EQ(s->isActive(), r.active);
        EXPECT_EQ(s->getParent(), scene);
    }
    clock.advance(1);  // frame 120: the last particle dies
    EXPECT_TRUE(s->isFinished());
    // Still valid to ask after the removal, because s holds a reference of its own.
    EXPECT_EQ(s->getParent(), nullptr);
}

// Emissions that find no room are lost, not saved up. Otherwise a long-full pool would release a
// burst as soon as places came free.
TEST_F(ParticleFixture, AFullPoolDropsEmissionsInsteadOfCatchingUp) {
    // One a frame into a pool of five, each living 10 s.
    auto s = ParticleSystem::createWithDescription(still(5, 60, 10, -1));
    scene->addChild(s);
    clock.advance(5);
    EXPECT_EQ(s->getParticleCount(), 5u);
    clock.advance(595);  // frame 600: nothing died yet, nothing more emitted
    EXPECT_EQ(s->getParticleCount(), 5u);
    EXPECT_EQ(s->getEmittedCount(), 5u);
    // The first particle came on frame 1 and lives 600 frames, hence 601.
    clock.advance(1);  // frame 601: the first dies, one new one takes its place
    EXPECT_EQ(s->getParticleCount(), 5u);
    // Hundreds of emissions were skipped by now, yet the count rises by just one.
    EXPECT_EQ(s->getEmittedCount(), 6u);

    // Forever until stopped; then the living ones play out and the system stays in the tree.
    s->stopSystem();
    // 600 frames are one full life, enough for the newest particle to die as well.
    clock.advance(600);
    EXPECT_TRUE(s->isFinished());
    EXPECT_EQ(s->getParent(), scene);
    // A reset brings a stopped and finished system back to emitting, from an empty pool.
    s->resetSystem();
    EXPECT_TRUE(s->isActive());
    clock.advance(1);
    EXPECT_EQ(s->getParticleCount(), 1u);
}

// Every varied property draws from the shared generator, so equal seeds must give equal particles
// and another seed different ones.
TEST_F(ParticleFixture, ASeedRepeatsTheRun) {
    ParticleDesc d = still(50, 30, 1.5, -1);
    d.lifeVariance = 0.5;
    d.speed = 80;
    d.speedVariance = 40;
    d.angleVariance = 180;
    d.positionVariance = {100, 20};
    d.startColorVariance = {0.5f, 0.5f, 0.5f, 0};
    auto run = [&](uint64_t seed) {
        // Seeded right before the system is created, so what an earlier run drew has no influence.
        engine::random().seed(seed);
        auto s = ParticleSystem::createWithDescription(d);
        s->advance(0);
        // 90 frames are 1.5 seconds; at 30 a second that is about 45 emissions, which the pool of
        // 50 can hold.
        for (int i = 0; i < 90; ++i) s->advance(kFrame);
        std::vector<float> out;
        for (const auto& p : s->getParticles()) {
            out.push_back(p.pos.x);
            out.push_back(p.pos.y);
            out.push_back(p.color.g);
            out.push_back(static_cast<float>(p.timeToLive));
        }
        return out;
    };
    const auto a = run(42), b = run(42), c = run(43);
    // Two empty runs would be equal as well and prove nothing.
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST(Particles, MotionColourAndSizeChangeOverLife) {
    // 60 a second for a sixtieth of a second makes one emission.
    ParticleDesc d = still(1, 60, 1, 1.0 / 60);  // exactly one particle
    d.speed = 60;
    d.angle = 0;
    d.startColor = {1, 0, 0, 1};
    d.endColor = {1, 0, 0, 0};
    d.startSize = 10;
    d.endSize = 30;
    auto s = ParticleSystem::createWithDescription(d);
    // The first step emits the particle; the 30 that follow are the half second it ages.
    s->advance(kFrame);
    ASSERT_EQ(s->getParticleCount(), 1u);
    for (int i = 0; i < 30; ++i) s->advance(kFrame);
    const auto& p = s->getParticles()[0];
    EXPECT_NEAR(p.pos.x, 30, 1e-3);  // 60 points a second for half a second
    EXPECT_NEAR(p.pos.y, 0, 1e-3);
    // Halfway through its life of one second: alpha from 1 to 0 is at 0.5, and size from 10 to 30
    // is at 20.
    EXPECT_NEAR(p.color.a, 0.5, 1e-3);
    EXPECT_NEAR(p.size, 20, 1e-3);

    // Gravity pulls down ever faster.
    ParticleDesc g = still(1, 60, 2, 1.0 / 60);
    g.gravity = {0, -100};
    auto f = ParticleSystem::createWithDescription(g);
    f->advance(kFrame);
    std::vector<float> ys;
    for (int i = 0; i < 3; ++i) {
        // Each sample is a third of a second after the one before, and a life of 2 seconds keeps
        // the particle there for all three.
        for (int k = 0; k < 20; ++k) f->advance(kFrame);
        ys.push_back(f->getParticles()[0].pos.y);
    }
    // The fall is about 50 * t * t, so the samples lie near -5.6, -22 and -50.
    EXPECT_LT(ys[0], 0);
    EXPECT_LT(ys[1] - ys[0], ys[0]);          // the second third falls further than the first
    EXPECT_LT(ys[2] - ys[1], ys[1] - ys[0]);
}

// Compares a system whose particles stay in place with one whose particles follow it, by moving
// both systems after they have emitted.
TEST_F(ParticleFixture, DrawsQuadsInItsBlendAndKeepsFreeParticlesWhereTheyWereEmitted) {
    ParticleDesc d = still(1, 60, 5, 1.0 / 60);
    d.startSize = 10;
    d.startColor = {0, 1, 0, 1};
    // Equal start and end colours rule out fading, so any change in the drawn colour comes from
    // the node's opacity.
    d.endColor = d.startColor;
    d.blend = engine::BlendMode::Additive;
    // Made before positionType is set, so it uses the default, under which particles stay put.
    auto freeSys = ParticleSystem::createWithDescription(d);
    d.positionType = ParticleDesc::PositionType::Relative;
    auto relSys = ParticleSystem::createWithDescription(d);
    freeSys->setPosition(100, 100);
    relSys->setPosition(300, 100);
    scene->addChild(freeSys);
    scene->addChild(relSys);
    renderer.setRecording(true);
    clock.advance(1);
    // One quad for each system, in the order they were added to the scene.
    ASSERT_EQ(renderer.recorded().size(), 2u);
    const auto& q = renderer.recorded()[0].quad;
    EXPECT_EQ(q.blend, engine::BlendMode::Additive);
    EXPECT_EQ(q.color, (engine::Color4B{0, 255, 0, 255}));
    // A size of 10 around x = 100 reaches from 95 to 105.
    EXPECT_NEAR(q.pos[0].x, 95, 1e-3);
    EXPECT_NEAR(q.pos[3].y, 105, 1e-3);

    freeSys->setPosition(150, 100);
    relSys->setPosition(350, 100);
    freeSys->setOpacity(51);
    clock.advance(1);
    // Still two after a second frame: the record covers the latest frame only.
    ASSERT_EQ(renderer.recorded().size(), 2u);
    EXPECT_NEAR(renderer.recorded()[0].quad.pos[0].x, 95, 1e-3);   // stayed
    // The node's opacity scales the particle's own alpha: 255 * 51 / 255 = 51.
    EXPECT_EQ(renderer.recorded()[0].quad.color.a, 51);
    // The node moved from 300 to 350, so the left edge is now 350 - 5.
    EXPECT_NEAR(renderer.recorded()[1].quad.pos[0].x, 345, 1e-3);  // moved with its node
}

TEST(Particles, ParsesDescriptionsAndRejectsBadOnes) {
    auto ok = engine::parseParticleDesc(R"({"format":"kavoria-particles","version":1,"maxParticles":40,
        "emissionRate":12.5,"duration":2,"life":1.5,"lifeVariance":0.2,"angle":270,"angleVariance":10,
        "speed":30,"gravity":[0,-10],"positionVariance":[50,0],"startColor":[1,0.5,0,1],
        "endColor":[1,1,1,0],"startSize":8,"endSize":-1,"blend":"additive","positionType":"relative",
        "texture":"spark.png"})",
                                        "res/particle/");
    ASSERT_TRUE(ok.desc) << ok.error;
    EXPECT_EQ(ok.desc->maxParticles, 40);
    EXPECT_DOUBLE_EQ(ok.desc->emissionRate, 12.5);
    EXPECT_EQ(ok.desc->gravity, (engine::Vec2{0, -10}));
    EXPECT_EQ(ok.desc->startColor, (engine::Color4F{1, 0.5f, 0, 1}));
    EXPECT_EQ(ok.desc->blend, engine::BlendMode::Additive);
    EXPECT_EQ(ok.desc->positionType, ParticleDesc::PositionType::Relative);
    // The folder passed as second argument is put in front of the texture name from the file.
    EXPECT_EQ(ok.desc->texture, "res/particle/spark.png");
    // The rate defaults to filling the pool over one life.
    auto dflt = engine::parseParticleDesc(R"({"format":"kavoria-particles","version":1,"maxParticles":40,"life":2})");
    ASSERT_TRUE(dflt.desc);
    // 40 particles over a life of 2 seconds make 20 a second.
    EXPECT_DOUBLE_EQ(dflt.desc->effectiveEmissionRate(), 20);
    // The engine's own tag reads the same as the older one.
    auto plain = engine::parseParticleDesc(R"({"format":"particles","version":1,"maxParticles":40,"life":2})");
    ASSERT_TRUE(plain.desc);
    EXPECT_DOUBLE_EQ(plain.desc->effectiveEmissionRate(), 20);

    // Each entry breaks one thing: the format tag, the version, a range, a length, a name, a type
    // or the document itself. Of the negative durations -2 is refused, while -1 is the value for
    // endless emission.
    const char* bad[] = {
        R"({"version":1})",
        R"({"format":"other-particles","version":1})",
        R"({"format":"kavoria-particles","version":2})",
        R"({"format":"kavoria-particles","version":1,"maxParticles":-3})",
        R"({"format":"kavoria-particles","version":1,"maxParticles":1e9})",
        R"({"format":"kavoria-particles","version":1,"duration":-2})",
        R"({"format":"kavoria-particles","version":1,"gravity":[1]})",
        R"({"format":"kavoria-particles","version":1,"startColor":[1,2,0,1]})",
        R"({"format":"kavoria-particles","version":1,"blend":"screen"})",
        R"({"format":"kavoria-particles","version":1,"life":"long"})",
        "[]",
        "<plist/>",
    };
    for (const char* b : bad) EXPECT_FALSE(engine::parseParticleDesc(b).desc) << b;
}

TEST_F(ParticleFixture, FilesKeepTheirNamesAndMissingOnesGiveAnEmptySystem) {
    testutil::TempDir dir;
    // 600 a second asks for 10 in the first frame, so the pool limit of 3 decides the count. The
    // content is JSON in spite of the file's extension.
    dir.put("fx/burst.plist", R"({"format":"kavoria-particles","version":1,"maxParticles":3,"emissionRate":600,"life":1})");
    auto s = ParticleSystem::create(dir / "fx/burst.plist");
    ASSERT_TRUE(s->isLoaded());
    scene->addChild(s);
    clock.advance(1);
    EXPECT_EQ(s->getParticleCount(), 3u);

    auto missing = ParticleSystem::create(dir / "nothing.plist");
    // A file that cannot be found gives a system that is there but empty, so callers can still
    // place it in a scene and step it.
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_FALSE(missing->isActive());
    missing->resetSystem();  // still nothing to emit
    EXPECT_FALSE(missing->isActive());
    scene->addChild(missing);
    clock.advance(10);
    EXPECT_EQ(missing->getParticleCount(), 0u);

    // The confetti the leaderboard plays.
    auto confetti = engine::loadParticleDesc(KV_SOURCE_DIR "/res/particle/zhipianpiaopiao.plist");
    ASSERT_TRUE(confetti.desc) << confetti.error;
    // -1 keeps the confetti falling until something stops it.
    EXPECT_EQ(confetti.desc->duration, -1);
}
