/*
 * Runs kv::UpdateApp on the rig with hooks that only record, so starts, alerts, opened addresses
 * and the end of the program can be counted. After run() and a short wait the app asks a host for
 * version.xml, compares versions, updates if needed and starts the game, which shows up in roots.
 * The tests follow that path through its branches: switch off, failing hosts, a stuck request,
 * either package, another application version and an unusable address. One test covers how
 * PackageDefine reads its settings.
 */
#include "update/UpdateApp.h"

#include <gtest/gtest.h>

#include "UpdaterRig.h"
#include "app/kavoria/kv_log.h"

namespace {

using testutil::FakeHttp;

// The hooks capture this rig by pointer, so it must outlive the app; the tests declare it first
// for that reason.
struct AppRig : testutil::UpdaterRig {
    int roots = 0;
    struct Alert {
        std::string title, message;
        std::vector<std::string> buttons;
        std::function<void(int)> listener;
    };
    std::vector<Alert> alerts;
    std::vector<std::string> opened;
    int ended = 0;

    kv::UpdateAppHooks hooks() {
        kv::UpdateAppHooks h;
        h.startApplication = [this] { ++roots; };
        // The listener is kept with the alert, so a test can press the button later by calling it.
        h.showAlert = [this](auto& t, auto& m, auto& b, auto l) { alerts.push_back({t, m, b, std::move(l)}); };
        h.openUrl = [this](const std::string& u) { opened.push_back(u); };
        h.endProgram = [this] { ++ended; };
        return h;
    }
    kv::PackageDefine switchOn(std::vector<std::string> hosts = {"http://a.test", "https://b.test"}) {
        kv::PackageDefine d;
        d.IS_DOWNLOAD_PACKAGE = true;
        d.HOSTS = std::move(hosts);
        return d;
    }
};

// The appversion equals the default AppVersion of PackageDefine, so this description never leads
// to the store alert; only resversion decides what happens.
const std::string kDesc = "<resources resversion=\"6\" appversion=\"0.0.0\">http://files.test/kv</resources><areas/>";

TEST(UpdateApp, SwitchOffStartsAfterAThirtiethWithoutARequest) {
    AppRig rig;
    rig.dir.put("bundle/game.zip", "PK\x03\x04 not loaded");
    kv::UpdateApp app(kv::PackageDefine{}, rig.services(), rig.hooks());
    kv::LogCapture log;
    app.run();
    EXPECT_NE(log.text().find("game.zip found and skipped"), std::string::npos);
    // One millisecond short of 1/30 s, then two more: the start has to fall inside that small
    // window.
    rig.timers.advance(1.0 / 30 - 1e-3);
    EXPECT_EQ(rig.roots, 0);
    rig.timers.advance(2e-3);
    EXPECT_EQ(rig.roots, 1);
    rig.runUntil([] { return false; }, 120);
    EXPECT_TRUE(rig.http.all.empty());
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "data/cached_res"));
    EXPECT_TRUE(rig.versions.values.empty());
    // Asks for the start a second time; roots must stay at 1.
    app.runRootScene();
    rig.runUntil([] { return false; }, 10);
    EXPECT_EQ(rig.roots, 1);  // once only

    // The resource root, then the 38 cache folders, then the 38 bundle folders, in table order.
    const auto& paths = rig.files.getSearchPaths();
    // 77 entries in all: the root at 0, the cache at 1 to 38 and the bundle at 39 to 76. Cache
    // before bundle means that a downloaded file is found ahead of the shipped one.
    ASSERT_EQ(paths.size(), 1u + 38 + 38);
    const std::string cache = rig.dir / "data/cached_res/";
    const std::string bundle = rig.dir / "bundle/";
    EXPECT_EQ(paths[0], bundle);
    EXPECT_EQ(paths[1], cache + "src/");
    EXPECT_EQ(paths[3], cache + "src/libs/protobuf/");
    EXPECT_EQ(paths[5], paths[9]);  // the folder named twice
    EXPECT_EQ(paths[38], cache + "res/sounds/SuperSale/");
    EXPECT_EQ(paths[39], bundle + "src/");
    EXPECT_EQ(paths[76], bundle + "res/sounds/SuperSale/");
}

TEST(UpdateApp, SearchFoldersInFrontKeepTheirOrder) {
    testutil::UpdaterRig rig;
    // Putting the folders in front one by one would reverse them, so "src/" at index 0 and the
    // last table entry at 37 prove that the order is kept. The folder that was there before moves
    // to 38.
    kv::UpdateApp::addSeatchPath(rig.files, "/x/", true);
    const auto& paths = rig.files.getSearchPaths();
    ASSERT_EQ(paths.size(), 39u);
    EXPECT_EQ(paths[0], "/x/src/");
    EXPECT_EQ(paths[37], "/x/res/sounds/SuperSale/");
    EXPECT_EQ(paths[38], rig.dir / "bundle/");
}

TEST(UpdateApp, AsksTheHostsInTurnUntilOneAnswers) {
    AppRig rig;
    kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
    app.run();
    // run() only schedules the first request, which goes out 1/30 s later.
    EXPECT_TRUE(rig.http.all.empty());
    // One answer per attempt, in this order; each failure moves on to the other host.
    std::vector<kv::HttpNotice> answers = {
        FakeHttp::failed(),
        FakeHttp::completed(500, "oops"),
        FakeHttp::completed(200, "<resources><areas></resources>"),  // does not parse
        FakeHttp::completed(200, "<other/>"),                        // neither element
        FakeHttp::completed(200, "<areas/>"),
    };
    size_t next = 0;
    for (int f = 0; f < 600 && rig.roots == 0; ++f) {
        rig.timers.advance(1.0 / 60);
        // at() throws if the app asks more often than the five planned answers, so an extra
        // attempt fails the test.
        for (auto& r : rig.http.open()) rig.http.deliver(r, answers.at(next++));
    }
    EXPECT_EQ(rig.roots, 1);
    std::vector<std::string> urls;
    for (auto& r : rig.http.all) urls.push_back(r->url);
    EXPECT_EQ(urls, (std::vector<std::string>{"http://a.test/res/version.xml", "https://b.test/res/version.xml",
                                              "http://a.test/res/version.xml", "https://b.test/res/version.xml",
                                              "http://a.test/res/version.xml"}));
    // The status alone does not settle an attempt: answers 3 and 4 are 200 but unusable, and they
    // move on to the next host like a failed connection.
    EXPECT_NEAR(rig.http.all[0]->startedAt, 1.0 / 30, 1e-6);
    EXPECT_EQ(rig.http.all[0]->timeout, kv::UpdateApp::kAreaListTimeout);
    // Each failure in a row waits twice as long as the one before: 1/30 s, 1/15 s, ...
    for (size_t i = 1; i < rig.http.all.size(); ++i) {
        EXPECT_EQ(rig.http.all[i]->timeout, kv::UpdateApp::kAreaListTimeout);
        // Time moves in whole frames here, so a retry may start up to one frame later than its
        // computed wait.
        EXPECT_NEAR(rig.http.all[i]->startedAt - rig.http.all[i - 1]->startedAt, kv::retryWait(1.0 / 30, int(i)),
                    1.0 / 60 + 1e-6);
    }
    // Hosts are counted from 1. The fifth request went to a.test, so b.test, number 2, is next.
    EXPECT_EQ(app.hostIndex(), 2);  // the next host to ask
}

// With no host reachable the scene once asked 20 times a second for ever and never started the game.
TEST(UpdateApp, UnreachableHostsAreAskedLessAndLessOftenThenTheGameStarts) {
    AppRig rig;
    kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
    app.run();
    for (int f = 0; f < 60 * 60 && rig.roots == 0; ++f) {
        rig.timers.advance(1.0 / 60);
        for (auto& r : rig.http.open()) rig.http.deliver(r, FakeHttp::failed());
    }
    EXPECT_EQ(rig.roots, 1);
    EXPECT_EQ(rig.http.all.size(), size_t(kv::UpdateApp::kMaxAreaListFailures));
    EXPECT_LT(rig.timers.now(), 20.0);
    // Lets more time pass after the start, to show that no retry timer is still running.
    rig.runUntil([] { return false; }, 600);
    EXPECT_EQ(rig.http.all.size(), size_t(kv::UpdateApp::kMaxAreaListFailures));  // and then asks no more
}

TEST(UpdateApp, AStuckRequestIsCancelledAtItsHundredAndFirstProgressNotice) {
    AppRig rig;
    kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
    app.run();
    rig.timers.advance(1.0 / 30);
    ASSERT_EQ(rig.http.all.size(), 1u);
    // Holds on to the request, so its flags can be read after the app has dropped it.
    auto first = rig.http.all[0];
    // Notices 0 to 99 make one hundred and are tolerated; the one numbered 100 is the hundred and
    // first.
    for (int i = 0; i < 100; ++i) rig.http.deliver(first, FakeHttp::progress(i));
    EXPECT_FALSE(first->cancelled);
    rig.http.deliver(first, FakeHttp::progress(100));
    EXPECT_TRUE(first->cancelled);
    rig.timers.advance(1.0 / 30);
    ASSERT_EQ(rig.http.all.size(), 2u);  // exactly one new attempt
    EXPECT_EQ(rig.http.all[1]->url, "https://b.test/res/version.xml");
    // A notice of the cancelled request, had it slipped through, starts nothing.
    first->cancelled = false;
    // Both flags are reset by hand, so that the fake treats the request as open again.
    first->done = false;
    rig.http.deliver(first, FakeHttp::completed(200, "<areas/>"));
    // Long enough for a retry or a start to show. Neither may come, since the second request is
    // still unanswered.
    rig.timers.advance(1.0);
    EXPECT_EQ(rig.http.all.size(), 2u);
    EXPECT_EQ(rig.roots, 0);
}

TEST(UpdateApp, NewResourceVersionRunsTheUpdateThenStarts) {
    AppRig rig;
    rig.host["http://a.test/res/version.xml"] = {200, kDesc};
    rig.publish("http://files.test/kv", {{"res/a.png", "A"}, {"res/b.png", "B"}});
    // One below the version in kDesc, which is what triggers the update.
    rig.versions.values["resversion"] = "5";
    kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
    app.run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots > 0; }));
    EXPECT_EQ(rig.roots, 1);
    EXPECT_EQ(rig.versions.values["resversion"], "6");
    EXPECT_EQ(rig.cached("res/b.png"), "B");
    EXPECT_EQ(app.progress().shownText(), "Enter Game");
    // The description names the address without a final slash; the updater holds it with one.
    EXPECT_EQ(app.updater().downloadUrl(), "http://files.test/kv/");
}

TEST(UpdateApp, SameVersionsStartWithoutFetchingAList) {
    AppRig rig;
    rig.host["http://a.test/res/version.xml"] = {200, kDesc};
    rig.versions.values["resversion"] = "6";
    kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
    app.run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots > 0; }));
    // The single request is version.xml; with equal versions no file list is asked for.
    EXPECT_EQ(rig.http.all.size(), 1u);
}

TEST(UpdateApp, SecondPackageWhenAskedFor) {
    AppRig rig;
    rig.host["http://a.test/res/version.xml"] = {200, kDesc};
    rig.publish("http://files.test/kv/6", {{"extra.png", "E"}}, "md51.txt");
    // The resource version already matches kDesc, so only the "1" in SecondRes can cause a
    // download, and it comes from the folder named after version 6.
    rig.versions.values = {{"resversion", "6"}, {"SecondRes", "1"}};
    kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
    app.run();
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots > 0; }));
    EXPECT_EQ(rig.versions.values["SecondRes"], "2");
    EXPECT_EQ(rig.versions.values["resversion"], "6");
    EXPECT_EQ(rig.cached("extra.png"), "E");
}

TEST(UpdateApp, AnotherApplicationVersionStopsAtTheStoreAlert) {
    // The second description has no appversion at all, and it is treated like a different version.
    for (const char* desc : {"<resources resversion=\"6\" appversion=\"1.2.0\">http://files.test/kv</resources>",
                             "<resources resversion=\"6\">http://files.test/kv</resources>"}) {
        SCOPED_TRACE(desc);
        AppRig rig;
        rig.host["http://a.test/res/version.xml"] = {200, desc};
        auto settings = rig.switchOn();
        settings.storeUrl = "https://store.test/kavoria";
        kv::UpdateApp app(settings, rig.services(), rig.hooks());
        app.run();
        rig.runUntil([&] { return !rig.alerts.empty(); });
        // Runs on after the alert, to show that it is not repeated and that the game does not
        // start behind it.
        rig.runUntil([] { return false; }, 200);
        ASSERT_EQ(rig.alerts.size(), 1u);
        EXPECT_EQ(rig.alerts[0].title, "游戏更新");
        EXPECT_EQ(rig.alerts[0].message, "请重新下载并安装最新版本！");
        EXPECT_EQ(rig.alerts[0].buttons, std::vector<std::string>{"下载游戏"});
        EXPECT_EQ(rig.roots, 0);
        EXPECT_EQ(rig.http.all.size(), 1u);
        EXPECT_TRUE(rig.opened.empty());
        // Pressing the only button opens the store address and ends the program, and still does
        // not start the game.
        rig.alerts[0].listener(0);
        EXPECT_EQ(rig.opened, std::vector<std::string>{"https://store.test/kavoria"});
        EXPECT_EQ(rig.ended, 1);
        EXPECT_EQ(rig.roots, 0);
    }
}

TEST(UpdateApp, ABaseAddressThatIsNotHttpIsNeverFetched) {
    for (const char* base : {"file:///etc", "", "<b/>"}) {
        SCOPED_TRACE(base);
        AppRig rig;
        // No version is saved in this rig, so resversion 6 would normally start an update. The
        // unusable base prevents it: the game starts after one request and no version is recorded.
        // In the last case the base is an element where text is expected.
        rig.host["http://a.test/res/version.xml"] = {
            200, std::string("<resources resversion=\"6\" appversion=\"0.0.0\">") + base + "</resources>"};
        kv::UpdateApp app(rig.switchOn(), rig.services(), rig.hooks());
        app.run();
        ASSERT_TRUE(rig.runUntil([&] { return rig.roots > 0; }));
        EXPECT_EQ(rig.http.all.size(), 1u);
        EXPECT_TRUE(rig.versions.values.empty());
    }
}

TEST(PackageDefine, SwitchesComeFromSettings) {
    auto envOf = [](std::map<std::string, std::string> m) {
        // The map lives inside the returned function, so the pointers it hands out stay valid
        // while fromSettings runs. A name that is not in the map gives a null pointer, as an unset
        // environment variable would.
        return [m = std::move(m)](const char* name) -> const char* {
            auto it = m.find(name);
            return it == m.end() ? nullptr : it->second.c_str();
        };
    };
    auto d = kv::PackageDefine::fromSettings(envOf({}));
    EXPECT_FALSE(d.IS_DOWNLOAD_PACKAGE);
    EXPECT_EQ(d.HOSTS.size(), 2u);
    EXPECT_EQ(d.AppVersion, "0.0.0");
    EXPECT_EQ(d.AREA_LIST_URL, "/res/version.xml");

    // Hosts are separated by semicolons or commas. Spaces and a final slash are trimmed, and empty
    // entries and schemes other than http and https are dropped, so five entries leave two.
    d = kv::PackageDefine::fromSettings(envOf({{"KAVORIA_DOWNLOAD_PACKAGE", "1"},
                                               {"KAVORIA_UPDATE_HOSTS", " http://127.0.0.1:8080/ ;https://b.test,ftp://c.test;;file:///x"},
                                               {"KAVORIA_STORE_URL", "javascript:alert(1)"}}));
    EXPECT_TRUE(d.IS_DOWNLOAD_PACKAGE);
    EXPECT_EQ(d.HOSTS, (std::vector<std::string>{"http://127.0.0.1:8080", "https://b.test"}));
    // A store address that is not a web address is ignored, and the default stays in place.
    EXPECT_EQ(d.storeUrl, kv::PackageDefine{}.storeUrl);
    // An empty value and arbitrary text count as off, just like "0" and "false".
    for (const char* off : {"0", "false", "", "yes please"})
        EXPECT_FALSE(kv::PackageDefine::fromSettings(envOf({{"KAVORIA_DOWNLOAD_PACKAGE", off}})).IS_DOWNLOAD_PACKAGE) << off;
}

TEST(UpdateApp, SwitchOnWithoutHostsStartsWithoutUpdate) {
    AppRig rig;
    // The empty braces replace the two default hosts with an empty list, while the switch itself
    // stays on.
    kv::UpdateApp app(rig.switchOn({}), rig.services(), rig.hooks());
    app.run();
    // The start comes after the same 1/30 s as with the switch off, with no retries in between.
    rig.timers.advance(1.0 / 30);
    EXPECT_EQ(rig.roots, 1);
    EXPECT_TRUE(rig.http.all.empty());
}

}  // namespace
