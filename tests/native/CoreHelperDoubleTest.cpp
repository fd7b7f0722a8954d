/*
 * Drives the recording double of the core helper through its public calls and checks both sides of
 * it. Calls made by the code under test end up in a log of names and arguments, while notices
 * reach the listener only when a test fires them. Path and file lookups answer from what the test
 * has scripted, and are logged as well.
 */
#include "native/CoreHelperDouble.h"

#include <gtest/gtest.h>

namespace {

using engine::Value;

struct Listener : native::CoreHelperListener {
    // One string per notice, with the code or byte count appended, so a single comparison checks
    // kind, order and number together.
    std::vector<std::string> seen;
    void onConnected() override { seen.push_back("connected"); }
    void onClosed() override { seen.push_back("closed"); }
    void onError(int code) override { seen.push_back("error" + std::to_string(code)); }
    void receiveMsg(std::span<const uint8_t> b) override { seen.push_back("bytes" + std::to_string(b.size())); }
    void onReconnect() override { seen.push_back("reconnect"); }
    void onForegroundKillConnect() override { seen.push_back("foregroundKill"); }
};

TEST(CoreHelperDouble, RecordsCallsAndFiresNoticesOnDemand) {
    native::CoreHelperDouble d;
    Listener l;
    d.setListener(&l);
    d.setRetryConnectTimeout(35);
    d.connect("127.0.0.1", 7000);
    const uint8_t frame[] = {0, 0, 0, 0};
    d.sendMsg(frame);
    d.kill();
    d.close();
    EXPECT_EQ(d.log().names(),
              (std::vector<std::string>{"setRetryConnectTimeout", "connect", "sendMsg", "kill", "close"}));
    EXPECT_EQ(d.log().last("connect")->args, (Value::List{"127.0.0.1", 7000}));
    // The whole frame is one argument, a list of its byte values, hence args[0].
    EXPECT_EQ(d.log().last("sendMsg")->args[0], Value::list({0, 0, 0, 0}));
    EXPECT_EQ(d.sentBytes(), (native::Bytes{0, 0, 0, 0}));
    EXPECT_TRUE(l.seen.empty()) << "the double never answers by itself";

    const uint8_t chunk[] = {1, 2, 3};
    d.fireConnected();
    d.fireReceive(chunk);
    d.fireError(2);
    d.fireReconnect();
    d.fireClosed();
    d.fireForegroundKillConnect();
    EXPECT_EQ(l.seen, (std::vector<std::string>{"connected", "bytes3", "error2", "reconnect", "closed",
                                                "foregroundKill"}));
}

TEST(CoreHelperDouble, ScriptedPathsAndFiles) {
    native::CoreHelperDouble d;
    // In a 3 by 1 grid the walk from {0, 0} to {2, 0} is three tiles, both ends counted.
    native::FunctionTileGrid grid(3, 1, nullptr);
    // Without a script it answers as the real path finder does.
    EXPECT_EQ(d.pathFind(grid, {0, 0}, {2, 0}).size(), 3u);
    d.setPathAnswer([](const native::TileGrid&, native::Tile, native::Tile) { return std::vector<native::Tile>{}; });
    EXPECT_TRUE(d.pathFind(grid, {0, 0}, {2, 0}).empty());
    // The two tiles are logged flat as four numbers; the grid is left out.
    EXPECT_EQ(d.log().last("pathFind")->args, (Value::List{0, 0, 2, 0}));

    EXPECT_EQ(d.getFilePath("http://h/a.png"), "");
    d.setFilePath("http://h/a.png", "/tmp/a.png");
    EXPECT_EQ(d.getFilePath("http://h/a.png"), "/tmp/a.png");
    d.downloadFile("http://h/b.png");
    // The lookup that answered with an empty path counts too.
    EXPECT_EQ(d.log().count("getFilePath"), 2u);
    EXPECT_EQ(d.log().last("downloadFile")->args, (Value::List{"http://h/b.png"}));
}

}  // namespace
