// Across the packages: every operation of the schema has a handler, and everything the services
// keep of an account comes back from the state file as it was written.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/support/ServiceFixture.h"

namespace {

using google::protobuf::FieldDescriptor;
using standin::testing::ServiceTest;

using ServicesTest = ServiceTest;

TEST_F(ServicesTest, EveryOperationOfTheSchemaHasAHandler) {
    // The envelope has one field for each package and each package message one field for each
    // operation, so walking the descriptors gives the handler paths, such as
    // "auth.login_by_passport". An operation added to the schema is checked here without being
    // listed.
    const auto* envelope = kv::pb::main::Request::descriptor();
    int operations = 0;
    for (int i = 0; i < envelope->field_count(); ++i) {
        const auto* pkg = envelope->field(i)->message_type();
        for (int j = 0; j < pkg->field_count(); ++j) {
            const std::string path = envelope->field(i)->name() + "." + pkg->field(j)->name();
            // An EXPECT lets the walk go on, so one run names all the paths without a handler.
            EXPECT_TRUE(server->hasHandler(path)) << path;
            ++operations;
        }
    }
    // Pins the size of the schema: a walk that met no fields would otherwise pass. The number
    // changes whenever an operation is added or removed.
    EXPECT_EQ(operations, 66);
}

TEST_F(ServicesTest, APassportSignsNobodyIn) {
    auto p = signIn();
    kv::pb::main::Request r;
    // The uid belongs to an account that has just signed in, so the refusal can't come from an
    // unknown uid.
    r.mutable_auth()->mutable_login_by_passport()->set_passport("guest:" + std::to_string(p.uid));
    // Needs a connection of its own, since the one in p is already signed in.
    standin::testing::TestClient other(io, server->port());
    EXPECT_EQ(other.error(r), "AUTH_INVALID_TOKEN");
    // Sent on the same connection, to show that the refused login left it signed out.
    kv::pb::main::Request ntp;
    ntp.mutable_info()->mutable_ntp();
    EXPECT_EQ(other.error(ntp), "AUTH_NOT_LOGGED_IN");
}

// A profile with every field away from its default survives a save and a load unchanged, so that
// no field is left out of the state file.
TEST(ProfileStateTest, EveryFieldRoundTripsThroughTheStateFile) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("kv-profile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    // The same seed gives the same folder name, so a run that stopped early may have left a state
    // file here.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "state.json").string();
    std::string written;
    {
        // The inner block destroys this store before the second one opens the file, so what is
        // checked below has to come from disk.
        standin::AccountStore store;
        store.open(file);
        standin::Account& a = store.create();
        standin::Profile& p = a.profile;
        p.freeSpins = 3;
        p.freeSpinBet = 5;
        p.freeSpinMachine = 1;
        p.freeSpinGrade = 2;
        p.addWin({11, 1, 2, 1, 300});
        p.likeNum = 4;
        p.likesGiven = {{100002, 12}};
        p.guide = {1, 2, 3, 4, 5, 6, 7};
        p.guideChipsTaken = true;
        p.friends = {100002};
        p.requests = {100003};
        p.packProgress = {{"kavoria.chips.pack1", 3}};
        p.coupons = {{7, "20%", 99, true}};
        p.couponsGranted = true;
        p.gift = {14, 100002, 5, 6};
        p.specCreate = 1;
        p.specExpire = 2;
        p.specProgress = 3;
        p.specStarted = true;
        p.seasonStart = 86400;
        p.dailyProgress = 2;
        p.dailyCooldown = 172800;
        p.saleExpire = 9;
        p.fbDay = 19675;
        p.fbAccepts = 1;
        p.fbConfirms = 2;
        p.fbBonuses = 3;
        p.fbShares = 4;
        p.fbAccepted = {"r1"};
        p.fbConfirmed = {"r2_5"};
        p.fbInbox = {{"r3_77", 100002, 1700000000}};
        p.shareKey = "fbk-100001-00000000";
        p.shareKeyDay = 19675;
        store.globals().receipts["0000000000000001"] = {a.uid, "payment.apple", "0a00"};
        store.globals().shareKeys["fbk-100001-00000000"] = {a.uid, 3, {100002}};
        // The fields above are set directly on the structs, so the store is told once, after the
        // last of them.
        store.changed();
        written = nlohmann::json(a.profile).dump();
        const nlohmann::json defaults = standin::Profile();
        const nlohmann::json set = nlohmann::json::parse(written);
        // Goes by the keys of the written JSON: a saved field that isn't set above still equals
        // its default and fails here by name.
        for (const auto& [key, value] : set.items())
            EXPECT_NE(value, defaults.at(key)) << key << " is left at its default in this test";
    }
    standin::AccountStore again;
    again.open(file);
    // The first account of a fresh store has this uid; the reference from the block above is gone.
    const standin::Account* a = again.byUid(standin::StartingValues::kFirstUid);
    // Must be an ASSERT, as the next line dereferences the pointer.
    ASSERT_NE(a, nullptr);
    // JSON objects keep their keys sorted, so equal profiles give equal text.
    EXPECT_EQ(nlohmann::json(a->profile).dump(), written);
    EXPECT_EQ(again.globals().receipts.at("0000000000000001").path, "payment.apple");
    EXPECT_EQ(again.globals().shareKeys.at("fbk-100001-00000000").collectors, std::vector<uint32_t>{100002});
    std::filesystem::remove_all(dir);
}

}  // namespace
