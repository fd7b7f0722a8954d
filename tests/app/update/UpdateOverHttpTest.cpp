// The update application with the download switch on, against an update host on loopback,
// through the engine's HTTP client, scheduler, file access and key-value store. Time is
// virtual: every loop turn is one 60 Hz frame, whatever the wall clock does.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/HttpTestHost.h"
#include "app/kavoria/kv_log.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/Digest.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/TempDir.h"
#include "engine/platform/UserDefault.h"
#include "update/EngineBindings.h"
#include "update/Md5List.h"
#include "update/SafePath.h"
#include "update/UpdateApp.h"

namespace {

namespace fs = std::filesystem;

// Owns everything an update run touches. Declaration order matters: http and timers are built from
// client and scheduler, so those must come first, and being destroyed in reverse they also outlive
// their users.
struct HttpRig {
    testutil::TempDir dir;
    engine::FileUtils files;
    std::unique_ptr<engine::UserDefault> store;
    engine::Scheduler scheduler;
    engine::HttpClient client;
    kv::EngineHttpGetter http{client, 4096};  // small, so a test can go over it
    kv::SchedulerDelayer timers{scheduler};
    std::unique_ptr<kv::UserDefaultVersions> versions;
    testutil::HttpTestHost host;
    // Counts how often the hook that starts the game has run; most tests wait for it to reach 1 as
    // the sign that the update is over.
    int roots = 0;
    std::vector<std::string> alerts;
    int64_t frames = 0;

    HttpRig() {
        fs::create_directories(dir / "bundle/res");
        fs::create_directories(dir / "data");
        files.setDefaultResourceRootPath(dir / "bundle/");
        files.setWritablePath(dir / "data/");
        reopenStore();
    }
    // A new process: the store is read back from its file.
    void reopenStore() {
        // The version wrapper refers to the store, so it goes first. The new store is constructed
        // before the assignment destroys the old one, so it sees only what was already in the
        // file. An app started earlier was given the old wrapper's pointer, so run no more frames
        // for it after this call.
        versions.reset();
        store = std::make_unique<engine::UserDefault>(dir / "data/UserDefault.json");
        versions = std::make_unique<kv::UserDefaultVersions>(*store);
    }
    // Hands out borrowed pointers; the rig has to outlive each app started from it.
    kv::ResourceUpdater::Services services() { return {&files, &http, &timers, versions.get(), kv::engineMd5()}; }

    kv::PackageDefine settings(std::vector<std::string> hosts = {}) {
        kv::PackageDefine d;
        d.IS_DOWNLOAD_PACKAGE = true;
        d.HOSTS = hosts.empty() ? std::vector<std::string>{host.base()} : hosts;
        return d;
    }
    std::unique_ptr<kv::UpdateApp> start(const kv::PackageDefine& d) {
        kv::UpdateAppHooks h;
        h.startApplication = [this] { ++roots; };
        h.showAlert = [this](auto& title, auto& message, auto&, auto) { alerts.push_back(title + "|" + message); };
        auto app = std::make_unique<kv::UpdateApp>(d, services(), h);
        app->run();
        return app;
    }
    // Each turn polls the client, then runs one frame. It waits for the network only while
    // requests are pending, so stretches where only timers run pass at full speed. Returns false
    // when the guard time runs out, which callers turn into a test failure.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a hang guard only
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            client.poll();
            scheduler.update(1.0f / 60);
            ++frames;
            if (!done() && client.pendingCount() > 0) client.wait(5);
        }
        return true;
    }
    // Runs a fixed number of frames without waiting, for showing that nothing more happens after
    // an end state.
    void runFrames(int n) {
        for (int i = 0; i < n; ++i) {
            client.poll();
            scheduler.update(1.0f / 60);
        }
    }
    // Serves `content` under `prefix` and its checksum list at prefix + "/" + listName.
    void publish(const std::string& prefix, const std::map<std::string, std::string>& content,
                 const std::string& listName = "res/md5.txt", const std::string& separator = "\r") {
        // The checksums come from the content given here. A test that later puts other bytes at
        // the same path, or removes it, leaves the list unchanged and so creates a mismatch or a
        // missing file.
        std::string list;
        for (const auto& [path, bytes] : content) {
            host.put(prefix + "/" + path, 200, bytes);
            list += path + "@" + engine::md5Hex(bytes) + separator;
        }
        host.put(prefix + "/" + listName, 200, list);
    }
    // The text of the resources element is the base address for downloads, so the prefix must fit
    // the one given to publish.
    void describe(const std::string& resversion, const std::string& appversion = "0.0.0", const std::string& prefix = "/kv") {
        host.put("/res/version.xml", 200,
                 "<?xml version=\"1.0\"?>\n<areas/>\n<resources resversion=\"" + resversion + "\" appversion=\"" +
                     appversion + "\">" + host.base() + prefix + "</resources>\n");
    }
    std::string cached(const std::string& rel) const {
        std::ifstream in(dir / ("data/cached_res/" + rel), std::ios::binary);
        // The marker tells an absent file from one that exists but is empty.
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    int fileRequests(const std::string& prefix) const {
        int n = 0;
        // Counts logged paths that begin with the prefix and leaves out those containing "md5", so
        // fetching a checksum list does not count as a file request.
        for (auto& p : host.log()) n += p.rfind(prefix, 0) == 0 && p.find("md5") == std::string::npos;
        return n;
    }
};

// Each file has its own length, from 100 to 803 bytes, and its own letter from a to t, so no two
// share a checksum and all stay under the rig's 4096 limit. Odd numbers go to hall, which is why
// file7 is found there.
std::map<std::string, std::string> twentyFiles() {
    std::map<std::string, std::string> out;
    for (int i = 0; i < 20; ++i)
        out["res/" + std::string(i % 2 ? "hall/" : "common/") + "file" + std::to_string(i) + ".png"] =
            std::string(100 + i * 37, char('a' + i));
    return out;
}

// One failed file must not block the game, but it must keep the update from counting as finished,
// so that the next start repairs only what is missing.
TEST(UpdateOverHttp, TwentyFilesWithOneMissingThenTheMissingOneAtTheNextStart) {
    HttpRig rig;
    auto content = twentyFiles();
    const std::string missing = "res/hall/file7.png";
    rig.publish("/kv", content);
    // Removed after publishing, so the checksum list still names the file while the host has no
    // content for it.
    rig.host.remove("/kv/" + missing);
    rig.describe("2");

    kv::LogCapture log;
    {
        auto app = rig.start(rig.settings());
        ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
        EXPECT_EQ(app->updater().md5Count(), 20);
        EXPECT_EQ(app->updater().errorCount(), 1);
        EXPECT_EQ(app->progress().shownText(), "Enter Game");
    }
    for (auto& [path, bytes] : content) EXPECT_EQ(rig.cached(path), path == missing ? "<missing>" : bytes) << path;
    EXPECT_NE(log.text().find("error load file 1"), std::string::npos);
    rig.reopenStore();
    // With an error in the run the new version is not saved. The next start therefore sees a
    // difference again and repeats the update.
    EXPECT_EQ(rig.versions->getString("resversion"), "");
    kv::Md5Map listed;
    kv::md52table(listed, rig.cached("md5.txt"));
    // The saved list holds only files that arrived, 19 of 20. That is how the next start finds the
    // missing one.
    EXPECT_EQ(listed.size(), 19u);

    // Next start: only the missing file is asked for, and this time it comes.
    rig.host.put("/kv/" + missing, 200, content[missing]);
    // The host's log runs on across both starts, so only the difference belongs to the second.
    int before = rig.fileRequests("/kv/");
    // Without this reset the wait below would end at once on the count from the first start.
    rig.roots = 0;
    auto again = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    // Counts the files to fetch, not the files listed: 20 at the first start, 1 now.
    EXPECT_EQ(again->updater().md5Count(), 1);
    EXPECT_EQ(rig.fileRequests("/kv/") - before, 1);
    EXPECT_EQ(rig.cached(missing), content[missing]);
    rig.reopenStore();
    EXPECT_EQ(rig.versions->getString("resversion"), "2");
}

TEST(UpdateOverHttp, AFileWithAnotherChecksumIsNotStored) {
    HttpRig rig;
    rig.publish("/kv", {{"res/a.png", "A"}, {"res/b.png", "B"}});
    // The list was made from "B", so these bytes no longer match their checksum.
    rig.host.put("/kv/res/b.png", 200, "tampered B");
    rig.describe("3");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    EXPECT_EQ(rig.cached("res/a.png"), "A");
    EXPECT_EQ(rig.cached("res/b.png"), "<missing>");
    EXPECT_EQ(rig.host.count("/kv/res/b.png"), 1);  // given up, not asked again
    // A rejected file counts against the run like a missing one, so the version stays unsaved.
    EXPECT_EQ(rig.versions->getString("resversion"), "");
}

TEST(UpdateOverHttp, ListsWithCrLfRecordsNameTheRightFiles) {
    HttpRig rig;
    rig.publish("/kv", {{"res/a.png", "A"}, {"res/sounds/b.mp3", "B"}}, "res/md5.txt", "\r\n");
    rig.describe("4");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    EXPECT_EQ(rig.cached("res/a.png"), "A");
    EXPECT_EQ(rig.cached("res/sounds/b.mp3"), "B");
    // A line feed left over from a CR LF pair would become the first character of the next path
    // and show up in the request as %0A.
    for (auto& p : rig.host.log()) EXPECT_EQ(p.find("%0A"), std::string::npos) << p;
    EXPECT_EQ(app->updater().errorCount(), 0);
    EXPECT_EQ(rig.versions->getString("resversion"), "4");
}

TEST(UpdateOverHttp, TheCacheCopyWinsOverTheBundleCopy) {
    HttpRig rig;
    rig.dir.put("bundle/res/common/logo.png", "bundle logo");
    rig.dir.put("bundle/res/common/other.png", "bundle other");
    // The bundle brings its own checksum list. Its logo differs from the published one and must be
    // downloaded; the other file has the same checksum and must not be.
    rig.dir.put("bundle/res/md5.txt", "\rres/common/logo.png@" + engine::md5Hex("bundle logo") +
                                          "\rres/common/other.png@" + engine::md5Hex("bundle other"));
    rig.publish("/kv", {{"res/common/logo.png", "cached logo"}, {"res/common/other.png", "bundle other"}});
    rig.describe("5");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    EXPECT_EQ(rig.host.count("/kv/res/common/other.png"), 0);  // the bundle's copy is current

    // The start set the lookup order: the cache folders, then the bundle's.
    EXPECT_EQ(rig.files.getStringFromFile("logo.png"), "cached logo");
    EXPECT_EQ(rig.files.fullPathForFilename("logo.png"), rig.dir / "data/cached_res/res/common/logo.png");
    EXPECT_EQ(rig.files.getStringFromFile("other.png"), "bundle other");
}

TEST(UpdateOverHttp, HostsAreAskedInTurnUntilOneAnswers) {
    HttpRig rig;
    // There is no resources element, so once this answer arrives there is nothing to update and
    // the game starts directly.
    rig.host.put("/res/version.xml", 200, "<areas/>");
    rig.host.dropNext("/res/version.xml", 1);
    const std::string dead = testutil::closedPortBase();
    auto app = rig.start(rig.settings({dead, rig.host.base()}));
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    // dead (refused), live (dropped), dead (refused), live (answers).
    EXPECT_EQ(rig.host.count("/res/version.xml"), 2);
    // The index counts attempts from zero and does not wrap: 0 and 2 fall on the dead host, 1 and
    // 3 on the live one, and the fourth attempt answers. The live host saw only its own two.
    EXPECT_EQ(app->hostIndex(), 3);
    EXPECT_EQ(rig.fileRequests("/kv"), 0);
}

TEST(UpdateOverHttp, AnotherApplicationVersionShowsTheStoreAlert) {
    HttpRig rig;
    rig.publish("/kv", {{"res/a.png", "A"}});
    rig.describe("6", "1.0.0");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return !rig.alerts.empty(); }));
    // Two seconds of virtual time, enough to notice a repeated alert, a started game or a download
    // that should not follow.
    rig.runFrames(120);
    EXPECT_EQ(rig.alerts, std::vector<std::string>{"游戏更新|请重新下载并安装最新版本！"});
    EXPECT_EQ(rig.roots, 0);
    EXPECT_EQ(rig.host.log(), std::vector<std::string>{"/res/version.xml"});
}

TEST(UpdateOverHttp, SecondPackageUpdate) {
    HttpRig rig;
    // The saved resource version equals the published one, so the decision falls to the second
    // package, whose state "1" means it is asked for.
    rig.versions->setString("resversion", "7");
    rig.versions->setString("SecondRes", "1");
    // This package lies in a folder named after the resource version below the base address, with
    // md51.txt as its list. The description still gives plain /kv as the base.
    rig.publish("/kv/7", {{"res/pack2/x.png", "X"}, {"res/pack2/y.png", "Y"}}, "md51.txt");
    rig.describe("7");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    EXPECT_EQ(rig.cached("res/pack2/y.png"), "Y");
    rig.reopenStore();
    // Success moves the state from "1" to "2", so a later start does not fetch the package again,
    // and leaves the resource version as it was.
    EXPECT_EQ(rig.versions->getString("SecondRes"), "2");
    EXPECT_EQ(rig.versions->getString("resversion"), "7");
}

TEST(UpdateOverHttp, AFileOverTheSizeLimitIsGivenUpNotAskedForAgain) {
    HttpRig rig;
    // 10000 bytes exceed the getter's limit of 4096, while the short checksum list and the small
    // file stay below it.
    rig.publish("/kv", {{"res/huge.bin", std::string(10000, 'h')}, {"res/small.bin", "s"}});
    rig.describe("10");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    // Asking again would bring the same oversized answer, so unlike a dropped connection this
    // failure is final after one request.
    EXPECT_EQ(rig.host.count("/kv/res/huge.bin"), 1);
    EXPECT_EQ(rig.cached("res/huge.bin"), "<missing>");
    EXPECT_EQ(rig.cached("res/small.bin"), "s");
    EXPECT_EQ(app->updater().errorCount(), 1);
}

TEST(UpdateOverHttp, DroppedDownloadsAreAskedAgain) {
    HttpRig rig;
    rig.publish("/kv", {{"res/a.png", "A"}});
    // Two dropped connections and then an answer make three requests for the file; the list,
    // dropped once, takes two. Neither leaves an error behind, so the version is saved.
    rig.host.dropNext("/kv/res/a.png", 2);
    rig.host.dropNext("/kv/res/md5.txt", 1);
    rig.describe("8");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    EXPECT_EQ(rig.host.count("/kv/res/a.png"), 3);
    EXPECT_EQ(rig.host.count("/kv/res/md5.txt"), 2);
    EXPECT_EQ(rig.cached("res/a.png"), "A");
    EXPECT_EQ(rig.versions->getString("resversion"), "8");
}

TEST(UpdateOverHttp, ListPathsThatCouldLeaveTheCacheAreNeverRequested) {
    HttpRig rig;
    fs::create_directories(rig.dir / "data/cached_res");
    fs::create_directories(rig.dir / "outside");
    // A link already inside the cache that leads out. The path through it has no suspicious piece,
    // so only the check against the disk can refuse it.
    fs::create_directory_symlink(rig.dir / "outside", rig.dir / "data/cached_res/escape");
    struct Case {
        std::string path;
        bool requested;
    };
    const std::vector<Case> cases = {
        {"res/ok.png", true},
        {"res/with space.png", true},
        {"../../outside/up.png", false},
        {"res/../../x.png", false},
        {"/etc/kavoria.png", false},
        {"res\\..\\win.png", false},
        {"escape/through-link.png", false},
        {"res//empty-piece.png", false},
        {"./res/dot.png", false},
        {"res/trailing/", false},
    };
    std::string list;
    for (auto& c : cases) {
        // The host has an answer ready even for the bad paths, so a path that is not stored was
        // refused by the updater and did not fail for want of content.
        rig.host.put("/kv/" + kv::urlPath(c.path), 200, "data");
        list += "\r" + c.path + "@" + engine::md5Hex("data");
    }
    rig.host.put("/kv/res/md5.txt", 200, list);
    rig.describe("9");
    auto app = rig.start(rig.settings());
    ASSERT_TRUE(rig.runUntil([&] { return rig.roots == 1; }));
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The same encoding is used for publishing and counting, so "with space.png" is looked up
        // under its %20 form.
        EXPECT_EQ(rig.host.count("/kv/" + kv::urlPath(c.path)), c.requested ? 1 : 0);
    }
    EXPECT_EQ(rig.cached("res/with space.png"), "data");
    EXPECT_TRUE(fs::is_empty(rig.dir / "outside"));
    EXPECT_FALSE(fs::exists("/etc/kavoria.png"));
    // Ten paths are listed and two are acceptable. The other eight each count as an error, which
    // also keeps the version from being saved.
    EXPECT_EQ(app->updater().errorCount(), 8);
    EXPECT_EQ(rig.versions->getString("resversion"), "");
}

}  // namespace
