// The older launcher against a launcher server on loopback, through the engine's HTTP client,
// scheduler and file access, on virtual time.
#include "launcher/Launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/HttpTestHost.h"
#include "StoredZip.h"
#include "engine/base/Scheduler.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/TempDir.h"
#include "update/EngineBindings.h"

namespace {

namespace fs = std::filesystem;
using Ret = kv::Launcher::UpdateRetType;

// Stands in for the launcher's screen and writes down what it is told. The first title and later
// changes go into one list, so a test can compare the whole sequence of texts in order.
struct RecordingLauncherView : kv::LauncherView {
    std::vector<std::string> titles;
    std::vector<std::string> percentTexts;
    std::vector<double> percents;
    int progressShown = 0;
    Label firstTitle, percentLabel;
    void showTitle(const Label& l) override {
        firstTitle = l;
        titles.push_back(l.text);
    }
    void setTitleText(const std::string& t) override { titles.push_back(t); }
    void showProgress(const Label& l, const std::string& logo, double, double) override {
        ++progressShown;
        percentLabel = l;
        // Checked inside the callback, so every test in which progress is shown also verifies the
        // logo path.
        EXPECT_EQ(logo, "launcher/logo.png");
    }
    void setProgress(double p, const std::string& text) override {
        percents.push_back(p);
        percentTexts.push_back(text);
    }
};

// Derives checksum and size from the same bytes, so an entry is consistent by construction. A test
// makes a bad download by serving other bytes than the ones given here.
kv::FileInfo entry(const std::string& name, const std::string& bytes) {
    return {name, kv::launcherChecksum(bytes), static_cast<int64_t>(bytes.size())};
}

// Holds a complete launcher environment: a temporary bundle and data folder, a loopback server and
// the engine services. The client and scheduler come before the adapters that refer to them. The
// launcher from run() keeps pointers into the rig, so the rig must outlive it.
struct LauncherRig {
    testutil::TempDir dir;
    engine::FileUtils files;
    engine::Scheduler scheduler;
    engine::HttpClient client;
    kv::EngineHttpGetter http{client};
    kv::SchedulerDelayer timers{scheduler};
    testutil::HttpTestHost host;
    RecordingLauncherView view;
    std::vector<Ret> results;
    std::optional<int64_t> nativeVersion;
    int platformCode = 1;
    // The same archive is put in the bundle and on the server, so by default the launcher finds
    // itself up to date and goes on to the file list. A test that wants a launcher update replaces
    // the server's copy.
    const std::string archive = testutil::storedZip("launcher/readme.txt", "launcher archive 1");

    LauncherRig() {
        fs::create_directories(dir / "bundle/lib");
        fs::create_directories(dir / "data");
        files.setDefaultResourceRootPath(dir / "bundle/");
        files.setWritablePath(dir / "data/");
        dir.put("bundle/lib/launcher.zip", archive);
        host.put("/udp/lib/launcher.zip", 200, archive);
    }
    // The list shipped with the app, in the bundle; stored() below writes the one kept in the
    // update folder by an earlier run.
    void packaged(const kv::FileList& l) { dir.put("bundle/flist", kv::fileListText(l)); }
    void stored(const kv::FileList& l) { dir.put("data/upd/flist", kv::fileListText(l)); }
    // The list and the bodies are given separately, so a test can list a file without serving it
    // or serve bytes that do not match. Names are relative, without a leading slash.
    void serve(const kv::FileList& l, const std::map<std::string, std::string>& bodies) {
        host.put("/udp/flist", 200, kv::fileListText(l));
        for (auto& [name, bytes] : bodies) host.put("/udp/" + name, 200, bytes);
    }
    std::unique_ptr<kv::Launcher> run() {
        kv::Launcher::Hooks h;
        h.runApp = [this](Ret r) { results.push_back(r); };
        h.appVersionCode = [this] { return nativeVersion; };
        // Copied here, so a test must set platformCode before run(). nativeVersion is read through
        // the rig when the hook is called.
        h.platformCode = platformCode;
        auto l = std::make_unique<kv::Launcher>(host.base() + "/udp/", kv::Launcher::Services{&files, &http, &timers}, h, &view);
        l->start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a hang guard only
        // Ends at the first result, so `results` must be empty on entry. If the guard runs out,
        // the list stays empty and the test fails on its comparison.
        while (results.empty() && std::chrono::steady_clock::now() < deadline) {
            client.poll();
            // Each round moves virtual time on by 1/60 second, however long it really took, so the
            // launcher's delays pass quickly.
            scheduler.update(1.0f / 60);
            // Blocks only while a request is under way and no result is in. With nothing pending,
            // the loop goes straight on to the next timer step.
            if (results.empty() && client.pendingCount() > 0) client.wait(5);
        }
        return l;
    }
    std::string upd(const std::string& rel) const {
        std::ifstream in(dir / ("data/upd/" + rel), std::ios::binary);
        // A marker and not an empty string, so that a missing file and a file of zero bytes can be
        // told apart.
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Finds staging copies by their last extension at any depth: res/kept.png.upd counts,
    // res/kept.png does not. A missing update folder gives an empty list.
    std::vector<std::string> stagedFiles() const {
        std::vector<std::string> out;
        if (!fs::exists(dir / "data/upd")) return out;
        for (auto& e : fs::recursive_directory_iterator(dir / "data/upd"))
            if (e.path().extension() == ".upd") out.push_back(e.path().string());
        return out;
    }
};

kv::FileList listV1() {
    kv::FileList l;
    l.appVersion = 1;
    l.version = "1";
    l.fileInfoList = {entry("a.png", "A"), entry("b.png", "B"), entry("gone.png", "G")};
    return l;
}

TEST(Launcher, StagesChangedFilesAndMovesThemAtTheEnd) {
    LauncherRig rig;
    kv::FileList v1 = listV1();
    // With other bytes than the new list has, kept.png counts as changed. Otherwise it would be
    // left to the bundle and the staging copy would not be put to use.
    v1.fileInfoList.push_back(entry("res/kept.png", "OLD KEPT"));
    rig.packaged(v1);
    kv::FileList v2;
    v2.appVersion = 1;
    v2.version = "2";
    v2.dirPaths = {"res", "res/deep"};
    v2.fileInfoList = {entry("a.png", "A"), entry("b.png", "B2"), entry("res/deep/new.png", "NEW"),
                       entry("res/kept.png", "KEPT")};
    // a.png needs no body, being the same in both lists. kept.png is served although it should not
    // be asked for, so a needless download would show in the log and not as an error.
    rig.serve(v2, {{"b.png", "B2"}, {"res/deep/new.png", "NEW"}, {"res/kept.png", "KEPT"}});
    // A valid staging copy of a changed file, left by an earlier cut-short run, is used as it is.
    rig.dir.put("data/upd/res/kept.png.upd", "KEPT");
    rig.dir.put("data/upd/gone.png", "G");

    auto launcher = rig.run();
    ASSERT_EQ(rig.results, std::vector<Ret>{Ret::SUCCESSED});
    // The exact log shows the order, archive first, then list, then files, and that neither a.png
    // nor kept.png was requested.
    EXPECT_EQ(rig.host.log(), (std::vector<std::string>{"/udp/lib/launcher.zip", "/udp/flist", "/udp/b.png",
                                                        "/udp/res/deep/new.png"}));
    EXPECT_EQ(rig.upd("b.png"), "B2");
    EXPECT_EQ(rig.upd("res/deep/new.png"), "NEW");
    EXPECT_EQ(rig.upd("res/kept.png"), "KEPT");
    EXPECT_EQ(rig.upd("a.png"), "<missing>");     // unchanged: stays the bundle's
    EXPECT_EQ(rig.upd("gone.png"), "<missing>");  // no longer listed: removed
    EXPECT_TRUE(rig.stagedFiles().empty());
    auto stored = kv::parseFileList(rig.upd("flist"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->version, "2");
    // Counts just what had to be downloaded: "B2" is 2 bytes and "NEW" is 3. The 4 bytes of
    // kept.png were already staged and are left out.
    EXPECT_EQ(launcher->totalBytes(), 2 + 3);

    EXPECT_EQ(rig.view.titles, (std::vector<std::string>{"正在检测更新,请耐心等待...", "正在更新数据资源,请耐心等待..."}));
    EXPECT_EQ(rig.view.firstTitle.font, "res/fonts/FZPangWa-M18T.ttf");
    EXPECT_EQ(rig.view.firstTitle.size, 20);
    EXPECT_DOUBLE_EQ(rig.view.firstTitle.y, 320 - 60);
    EXPECT_EQ(rig.view.percentLabel.text, "0%");
    EXPECT_DOUBLE_EQ(rig.view.percentLabel.y, 320 - 20);
    EXPECT_EQ(rig.view.progressShown, 1);
    // front() and back() are undefined on an empty list, so this has to stop the test first.
    ASSERT_FALSE(rig.view.percentTexts.empty());
    EXPECT_EQ(rig.view.percentTexts.front(), "0%");
    EXPECT_EQ(rig.view.percentTexts.back(), "100%");
    // Progress may repeat a value but must not go back.
    EXPECT_TRUE(std::is_sorted(rig.view.percents.begin(), rig.view.percents.end()));

    // Same version on the server next time: nothing is fetched, the stored list stays.
    rig.results.clear();
    auto again = rig.run();
    EXPECT_EQ(rig.results, std::vector<Ret>{Ret::SUCCESSED});
    // The host's log covers both runs, so 1 means that the second run did not fetch the file
    // again.
    EXPECT_EQ(rig.host.count("/udp/b.png"), 1);
    EXPECT_EQ(rig.upd("flist.upd"), "<missing>");
    EXPECT_EQ(kv::parseFileList(rig.upd("flist"))->version, "2");
}

TEST(Launcher, AFileFailingItsChecksumEndsWithMd5ErrorAndMovesNothing) {
    for (bool withoutCode : {false, true}) {
        SCOPED_TRACE(withoutCode ? "entry without a checksum" : "wrong bytes");
        LauncherRig rig;
        rig.packaged(listV1());
        // A stored list is put in place so that its removal can be seen at the end; without it the
        // last check would hold from the start.
        rig.stored(listV1());
        kv::FileList v2 = listV1();
        v2.version = "2";
        v2.fileInfoList = {entry("a.png", "A2"), entry("b.png", "B2")};
        // The bytes served for this entry are right. The case shows that an entry with no checksum
        // is refused and not let through unchecked.
        if (withoutCode) v2.fileInfoList[1].code.reset();
        // a.png is good in both cases, so one bad file is enough to keep the other from being
        // moved.
        rig.serve(v2, {{"a.png", "A2"}, {"b.png", withoutCode ? "B2" : "B2 damaged"}});
        rig.run();
        ASSERT_EQ(rig.results, std::vector<Ret>{Ret::MD5_ERROR});
        EXPECT_EQ(rig.upd("a.png"), "<missing>");  // downloaded, but never moved into place
        EXPECT_EQ(rig.upd("b.png"), "<missing>");
        EXPECT_EQ(rig.upd("flist"), "<missing>");  // the next start compares with the packaged list
    }
}

TEST(Launcher, FailuresStartTheGameWithWhatIsInPlace) {
    struct Case {
        const char* name;
        std::function<void(LauncherRig&)> arrange;
        Ret expected;
        // By default a stored list exists before the run. The case with no list turns this off, so
        // the launcher has neither a packaged nor a stored list to compare with.
        bool storedList = true;
    };
    const Case cases[] = {
        {"file list missing on the server", [](LauncherRig& r) { r.packaged(listV1()); }, Ret::NETWORK_ERROR},
        {"server unreachable",
         [](LauncherRig& r) {
             r.packaged(listV1());
             // The archive is the first thing asked for, so dropping this one request ends the run
             // before the file list is reached.
             r.host.dropNext("/udp/lib/launcher.zip", 1);
         },
         Ret::NETWORK_ERROR},
        {"no list at all", [](LauncherRig&) {}, Ret::OTHER_ERROR, false},
        {"file list that does not parse",
         [](LauncherRig& r) {
             r.packaged(listV1());
             // Valid JSON, but appVersion is text where a number is needed, so the parser refuses
             // the list.
             r.host.put("/udp/flist", 200, "{\"appVersion\": \"one\"}");
         },
         Ret::OTHER_ERROR},
        {"launcher archive that is not a zip",
         [](LauncherRig& r) {
             r.packaged(listV1());
             // The body differs from the bundled archive, so it looks like an update. It must be
             // turned down for not being a zip, and not be stored as lib/launcher.zip.
             r.host.put("/udp/lib/launcher.zip", 200, "#!/bin/sh\necho not an archive\n");
         },
         Ret::OTHER_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LauncherRig rig;
        c.arrange(rig);
        if (c.storedList) rig.stored(listV1());
        rig.run();
        EXPECT_EQ(rig.results, std::vector<Ret>{c.expected});
        // In each case the stored list is gone afterwards, or was not there to begin with, so the
        // next start falls back on the packaged one.
        EXPECT_EQ(rig.upd("flist"), "<missing>");
        EXPECT_EQ(rig.upd("lib/launcher.zip"), "<missing>");
    }
}

TEST(Launcher, ANewLauncherArchiveIsStoredAndTheLauncherStartsAgain) {
    LauncherRig rig;
    rig.packaged(listV1());
    const std::string fresh = testutil::storedZip("launcher/readme.txt", "launcher archive 2");
    rig.host.put("/udp/lib/launcher.zip", 200, fresh);
    // The served list is the packaged one, so no files need updating and the new archive is the
    // only change in this run.
    rig.serve(listV1(), {});
    auto launcher = rig.run();
    EXPECT_EQ(rig.results, std::vector<Ret>{Ret::SUCCESSED});
    EXPECT_EQ(launcher->restarts(), 1);
    EXPECT_EQ(rig.upd("lib/launcher.zip"), fresh);
    EXPECT_EQ(rig.host.count("/udp/lib/launcher.zip"), 2);  // the second run finds it equal
    // The first pass stops at the new archive and starts over without asking for the list, so only
    // the second pass fetches it.
    EXPECT_EQ(rig.host.count("/udp/flist"), 1);
}

TEST(Launcher, AnotherNativeBuildWipesTheFolderBeforeAnyRequest) {
    LauncherRig rig;
    rig.platformCode = 4;  // an iPhone: the native build code counts
    kv::FileList old = listV1();
    old.appVersion = 7;
    rig.stored(old);
    // A leftover file whose absence at the end proves that the folder was wiped, since the b.png
    // of the packaged list is not downloaded.
    rig.dir.put("data/upd/b.png", "stale B");
    rig.packaged(listV1());
    rig.nativeVersion = 1;
    rig.serve(listV1(), {});
    // The stored list says 7, the native code says 1: wiped, then the packaged list is used.
    auto launcher = rig.run();
    EXPECT_EQ(rig.results, std::vector<Ret>{Ret::SUCCESSED});
    // One archive request together with one restart shows that the wipe came before any request. A
    // restart caused by a new archive would have asked for it twice.
    EXPECT_EQ(rig.host.count("/udp/lib/launcher.zip"), 1);
    EXPECT_EQ(rig.upd("b.png"), "<missing>");
    EXPECT_EQ(launcher->restarts(), 1);
    EXPECT_EQ(launcher->platform(), "ios");
    EXPECT_EQ(launcher->model(), "iphone");
}

TEST(Launcher, NamesThatCouldLeaveTheFolderOrHitItsOwnFilesAreRefused) {
    LauncherRig rig;
    rig.packaged(listV1());
    kv::FileList v2 = listV1();
    // The version must differ from the packaged one, or the launcher would stop before looking at
    // the names.
    v2.version = "2";
    v2.dirPaths = {"../outside-dir", "/abs-dir", "ok-dir"};
    // The names cover a step up, an absolute path, a backslash, the launcher's own list and
    // archive, the staging suffix and an empty path part.
    for (const char* bad : {"../escape.png", "/etc/launcher.png", "dir\\win.png", "flist", "flist.upd",
                            "lib/launcher.zip", "a.png.upd", "x//y.png"})
        v2.fileInfoList.push_back(entry(bad, "evil"));
    // No bodies are served. A request for any of the bad names would still appear in the host's
    // log, which is compared in full below.
    rig.serve(v2, {});
    rig.run();
    // Refused names are passed over and do not fail the update: the run succeeds and the new list
    // is stored.
    EXPECT_EQ(rig.results, std::vector<Ret>{Ret::SUCCESSED});
    EXPECT_EQ(rig.host.log(), (std::vector<std::string>{"/udp/lib/launcher.zip", "/udp/flist"}));
    // The good folder beside the bad ones is still created, so the filter works name by name.
    EXPECT_TRUE(fs::is_directory(rig.dir / "data/upd/ok-dir"));
    // This is where "../outside-dir" would lead when joined to data/upd.
    EXPECT_FALSE(fs::exists(rig.dir / "data/outside-dir"));
    EXPECT_FALSE(fs::exists("/abs-dir"));
    EXPECT_EQ(kv::parseFileList(rig.upd("flist"))->version, "2");
}

TEST(LauncherFileList, ParsesItsOwnFormAndTheChecksum) {
    kv::FileList l = listV1();
    l.dirPaths = {"res"};
    // An entry without a checksum has to survive writing and parsing as "no value", since
    // passesChecksum treats that as a failure.
    l.fileInfoList.push_back({"nocode.png", std::nullopt, 3});
    auto back = kv::parseFileList(kv::fileListText(l));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->appVersion, 1);
    EXPECT_EQ(back->version, "1");
    EXPECT_EQ(back->dirPaths, std::vector<std::string>{"res"});
    ASSERT_EQ(back->fileInfoList.size(), 4u);
    EXPECT_EQ(back->fileInfoList[3].code, std::nullopt);
    // A numeric version is accepted and turned into text, and the directory and file lists may be
    // left out.
    EXPECT_EQ(kv::parseFileList("{\"appVersion\":2,\"version\":12}")->version, "12");
    // In turn: empty text, an array in place of an object, no appVersion, no version, an entry
    // without a name, a negative size, and text that is not JSON.
    for (const char* bad : {"", "[]", "{\"version\":\"1\"}", "{\"appVersion\":1}", "{\"appVersion\":1,\"version\":\"1\",\"fileInfoList\":[{\"size\":1}]}",
                            "{\"appVersion\":1,\"version\":\"1\",\"fileInfoList\":[{\"name\":\"a\",\"size\":-1}]}", "return {}"})
        EXPECT_FALSE(kv::parseFileList(bad)) << bad;
    // MD5 of the upper-case hexadecimal text, not of the bytes: "\x01\xab" is hashed as "01AB".
    EXPECT_EQ(kv::launcherChecksum(std::string("\x01\xab", 2)), "c30e7a7827dd9a8c9dd62af48e67c846");
    EXPECT_TRUE(kv::passesChecksum("A", kv::launcherChecksum("A")));
    EXPECT_FALSE(kv::passesChecksum("A", std::nullopt));
    // An empty checksum is refused even for empty content, so it cannot serve as a wildcard.
    EXPECT_FALSE(kv::passesChecksum("", std::string()));
}

TEST(LauncherFileList, PlatformNames) {
    // Each row is platform code, platform name and model name. Only 4 and 5 have a model, which
    // tells the two "ios" codes apart; the other rows give "unknown".
    const std::tuple<int, const char*, const char*> cases[] = {{0, "windows", "unknown"}, {1, "unknown", "unknown"},
                                                               {2, "mac", "unknown"},     {3, "android", "unknown"},
                                                               {4, "ios", "iphone"},      {5, "ios", "ipad"},
                                                               {10, "winrt", "unknown"},  {11, "wp8", "unknown"}};
    for (auto [code, platform, model] : cases) {
        EXPECT_EQ(kv::Launcher::platformName(code), platform) << code;
        EXPECT_EQ(kv::Launcher::modelName(code), model) << code;
    }
}

}  // namespace
