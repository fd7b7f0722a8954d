/*
 * Drives kv::ResourceUpdater through an UpdaterRig, which stands in for HTTP, timers, files and
 * the version store. A typical test publishes files with their checksum list under a base address,
 * calls setResource and update, and advances the timers until the "success" event. That event
 * means the update has ended, not that every file arrived, so tests also look at errorCount and
 * the cached files. updateFinalResInfo comes last, since the saved version and the final cache
 * list are checked after it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "UpdaterRig.h"
#include "app/kavoria/kv_log.h"

namespace {

using testutil::FakeHttp;
using testutil::md5Hex;
using testutil::UpdaterRig;

const std::string kBase = "http://update.test/kv";

// The folder is simply put in front of the name, so it must bring its own slash: numberedFiles(1)
// gives "res/f0.bin", and an empty folder gives "f0.bin".
std::map<std::string, std::string> numberedFiles(int n, const std::string& folder = "res/") {
    std::map<std::string, std::string> out;
    for (int i = 0; i < n; ++i) out[folder + "f" + std::to_string(i) + ".bin"] = "content of file " + std::to_string(i);
    return out;
}

TEST(ResourceUpdater, NothingNewSucceedsAtOnceAndSavesTheVersion) {
    UpdaterRig rig;
    auto files = numberedFiles(3);
    // The bundle list gets the same checksums as the published one, so the comparison leaves
    // nothing to download.
    kv::Md5Map bundle;
    for (auto& [p, c] : files) bundle[p] = md5Hex(c);
    rig.dir.put("bundle/res/md5.txt", kv::md5ListText(bundle));
    rig.publish(kBase, files);
    // An older version than the one set below, so that reading "5" afterwards proves a write.
    rig.versions.values["resversion"] = "4";

    kv::ResourceUpdater updater(rig.services());
    updater.setResource("5", kBase);
    updater.update(rig.recorder());
    // The list is requested inside update() itself, before any time has passed.
    ASSERT_EQ(rig.http.all.size(), 1u);
    EXPECT_EQ(rig.http.all[0]->url, kBase + "/res/md5.txt");
    EXPECT_EQ(rig.http.all[0]->timeout, kv::ResourceUpdater::kListTimeout);
    rig.frame();
    ASSERT_EQ(rig.events.size(), 2u);
    EXPECT_EQ(rig.events[0].first, "state");
    EXPECT_EQ(rig.events[0].second.asString(), "Check File");
    EXPECT_EQ(rig.events[1].first, "success");
    EXPECT_EQ(rig.events[1].second.asString(), "Enter Game");
    EXPECT_FALSE(rig.sawEvent("downloadStart"));
    updater.updateFinalResInfo();
    EXPECT_EQ(rig.versions.values["resversion"], "5");
    EXPECT_EQ(rig.versions.values.count("SecondRes"), 0u);
    // A condition that never holds makes this run to its limit, so a late request would still be
    // seen in the count.
    rig.runUntil([] { return false; }, 200);
    EXPECT_EQ(rig.http.all.size(), 1u);  // not one file was asked for
    EXPECT_TRUE(std::filesystem::is_directory(rig.dir / "data/cached_res"));
}

TEST(ResourceUpdater, ThreeFilesThreeChainsOnTheirSchedule) {
    UpdaterRig rig;
    auto files = numberedFiles(3);
    rig.publish(kBase, files);
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("2", kBase);
    updater.update(rig.recorder());
    rig.frame();  // the list arrives
    // The schedule is measured from here. The 70 frames that follow last about 1.17 s, which is
    // past the last expected first request at 1 + 4/60 s, about 1.07 s.
    const double listAt = rig.timers.now();
    // Nothing answers until every chain has asked: the three chains run side by side.
    for (int i = 0; i < 70; ++i) rig.timers.advance(1.0 / 60);
    // The list and one request per file, all open together. Had the chains waited for each other,
    // only two requests would be here.
    ASSERT_EQ(rig.http.all.size(), 4u);
    std::vector<double> starts;
    // Request 0 is the list, so the files start at index 1. The check below counts chains from 0
    // and therefore adds 2: chain 0 asks after about 1.033 s and chain 2 after about 1.067 s.
    for (size_t i = 1; i < rig.http.all.size(); ++i) {
        starts.push_back(rig.http.all[i]->startedAt - listAt);
        EXPECT_EQ(rig.http.all[i]->timeout, 60);
    }
    // Chain i takes its first entry 1 + i/60 s after the list, and asks for it 1/60 s later.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(starts[i], 1.0 + (i + 2) / 60.0, 1e-6) << i;
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent("success"); }));
    EXPECT_EQ(rig.http.all.size(), 4u);

    // downloadStart, three progress events counting up, success 0.5 s after the last.
    std::vector<std::string> names;
    for (auto& e : rig.events) names.push_back(e.first);
    EXPECT_EQ(names, (std::vector<std::string>{"state", "downloadStart", "progress", "progress", "progress", "success"}));
    EXPECT_EQ(rig.events[1].second.asString(), "0/3");
    for (int i = 0; i < 3; ++i) {
        // Events 0 and 1 are "state" and "downloadStart", so progress fills 2 to 4. Its value is a
        // list of files done and files in total, for example 1 and 3.
        const auto& v = rig.events[2 + i].second;
        ASSERT_TRUE(v.isList());
        EXPECT_EQ(v.at(0).asInt(), i + 1);
        EXPECT_EQ(v.at(1).asInt(), 3);
    }
    EXPECT_NEAR(rig.eventTimes[5] - rig.eventTimes[4], 0.5, 1e-6);
    for (auto& [p, c] : files) EXPECT_EQ(rig.cached(p), c);

    updater.updateFinalResInfo();
    EXPECT_EQ(rig.versions.values["resversion"], "2");
    // Read back through the list parser, so the check does not depend on the order of the entries.
    kv::Md5Map written;
    kv::md52table(written, rig.cacheList());
    EXPECT_EQ(written.size(), 3u);
    EXPECT_EQ(written["res/f1.bin"], md5Hex(files["res/f1.bin"]));
}

TEST(ResourceUpdater, CacheListOverridesTheBundleList) {
    UpdaterRig rig;
    std::map<std::string, std::string> files{{"a.png", "new a"}, {"b.png", "b"}, {"c.png", "c"}};
    rig.publish(kBase, files);
    // bundle: a has an old checksum, b matches; cache: a matches the new one, c is listed empty.
    rig.dir.put("bundle/res/md5.txt", "\ra.png@" + md5Hex("old a") + "\rb.png@" + md5Hex("b"));
    // An entry is a carriage return, the path, an at sign and the checksum. The text for c.png
    // ends right after the at sign, which leaves its checksum empty.
    rig.dir.put("data/cached_res/md5.txt", "\ra.png@" + md5Hex("new a") + "\rc.png@");
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("9", kBase);
    updater.update(rig.recorder());
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent("success"); }));
    EXPECT_EQ(rig.http.count(kBase + "/a.png"), 0u);
    EXPECT_EQ(rig.http.count(kBase + "/b.png"), 0u);
    EXPECT_EQ(rig.http.count(kBase + "/c.png"), 1u);  // an empty local checksum never matches
    // Of the three published files only c.png is left to fetch: a.png matches through the cache
    // list and b.png through the bundle list.
    EXPECT_EQ(updater.md5Count(), 1);
    updater.updateFinalResInfo();
    // The cache list now holds the bundle's entries beside the downloaded one.
    kv::Md5Map written;
    kv::md52table(written, rig.cacheList());
    EXPECT_EQ(written, (kv::Md5Map{{"a.png", md5Hex("new a")}, {"b.png", md5Hex("b")}, {"c.png", md5Hex("c")}}));
}

TEST(ResourceUpdater, RetriesAndGivesUpByTheRules) {
    UpdaterRig rig;
    std::map<std::string, std::string> files{
        {"ok.png", "ok"}, {"flaky.png", "flaky"}, {"busy.png", "busy"}, {"moved.png", "moved"},
        {"gone.png", "gone"}, {"forbidden.png", "forbidden"}, {"corrupt.png", "corrupt"},
        {"unavailable.png", "unavailable"}};
    rig.publish(kBase, files);
    // Only the body changes after publishing. The list still holds the checksum of "corrupt", so
    // the download succeeds and the comparison fails.
    rig.host[kBase + "/corrupt.png"].second = "corrupted on the way";
    // 400 and above give a file up; another status below it is asked again.
    rig.host[kBase + "/gone.png"].first = 404;
    rig.host[kBase + "/forbidden.png"].first = 403;
    rig.host[kBase + "/unavailable.png"] = {503, "try later"};
    // First answers that must be retried: a failure notice, a 503, a 304.
    std::map<std::string, FakeHttp::Responder> first{
        {kBase + "/flaky.png", [](auto&) { return FakeHttp::failed(); }},
        {kBase + "/busy.png", [](auto&) { return FakeHttp::completed(204); }},
        {kBase + "/moved.png", [](auto&) { return FakeHttp::completed(304); }},
        {kBase + "/res/md5.txt", [](auto&) { return FakeHttp::completed(500); }},
    };
    auto base = rig.responder();
    std::map<std::string, double> firstAt;
    // Gives each address in "first" its scripted answer once and notes the time; later requests
    // fall through to the normal host. The entry in firstAt doubles as the mark that the scripted
    // answer is spent.
    auto responder = [&](const FakeHttp::Request& r) {
        auto it = first.find(r.url);
        if (it != first.end() && !firstAt.count(r.url)) {
            firstAt[r.url] = rig.timers.now();
            return it->second(r);
        }
        return base(r);
    };

    kv::ResourceUpdater updater(rig.services());
    updater.setResource("3", kBase);
    updater.update(rig.recorder());
    // No time is advanced here, so the second list request must come from handling the failure
    // directly and not from a timer.
    rig.http.serve(responder);  // the list fails with 500 and is asked for again at once
    EXPECT_EQ(rig.http.count(kBase + "/res/md5.txt"), 2u);
    EXPECT_EQ(rig.countEvents("state"), 2);
    // At most 3000 steps of 1/600 s, which is 5 s on the fake clock.
    for (int i = 0; i < 3000 && !rig.sawEvent("success"); ++i) {
        rig.timers.advance(1.0 / 600);  // finer than a frame, to see the retry delays
        rig.http.serve(responder);
    }
    ASSERT_TRUE(rig.sawEvent("success"));

    // Measures from the moment of the scripted answer to the start of the second request. Any
    // number of requests other than two gives -1, which fails the checks below.
    auto retryDelay = [&](const std::string& url) {
        std::vector<double> at;
        for (auto& r : rig.http.all)
            if (r->url == url) at.push_back(r->startedAt);
        return at.size() == 2 ? at[1] - firstAt[url] : -1.0;
    };
    // A failure notice waits 1/50 s and an unexpected status below 400 waits 1/60 s. The tolerance
    // of 0.002 s is wider than one step of 1/600 s, yet narrower than the 0.0033 s between the two
    // delays, so they cannot be mistaken for each other.
    EXPECT_NEAR(retryDelay(kBase + "/flaky.png"), 1.0 / 50, 2e-3);
    EXPECT_NEAR(retryDelay(kBase + "/busy.png"), 1.0 / 60, 2e-3);
    EXPECT_NEAR(retryDelay(kBase + "/moved.png"), 1.0 / 60, 2e-3);
    for (const char* once : {"/gone.png", "/forbidden.png", "/unavailable.png", "/corrupt.png", "/ok.png"})
        EXPECT_EQ(rig.http.count(kBase + once), 1u) << once;

    // The four errors are gone, forbidden, unavailable and corrupt. downloadIndex counts settled
    // files of both kinds, hence 4 stored + 4 given up = 8.
    EXPECT_EQ(updater.errorCount(), 4);
    EXPECT_EQ(updater.downloadIndex(), 8);
    EXPECT_EQ(rig.countEvents("progress"), 4);  // only stored files report progress
    EXPECT_EQ(rig.cached("corrupt.png"), "<missing>");
    EXPECT_EQ(rig.cached("gone.png"), "<missing>");
    EXPECT_EQ(rig.cached("flaky.png"), "flaky");

    // Must exist before the call below, whose log line it is to catch.
    kv::LogCapture log;
    updater.updateFinalResInfo();
    // With errors the version is not saved, but the four stored files still enter the cache list.
    // That list is compared in a later run, as CacheListOverridesTheBundleList shows, so they need
    // not be fetched again.
    EXPECT_EQ(rig.versions.values.count("resversion"), 0u);
    EXPECT_NE(log.text().find("error load file 4"), std::string::npos);
    kv::Md5Map written;
    kv::md52table(written, rig.cacheList());
    EXPECT_EQ(written.size(), 4u);
    EXPECT_EQ(written.count("corrupt.png"), 0u);
}

// An unreachable host used to be asked 50 times a second for ever: failures in a row now wait
// longer each time, a file is given up after kMaxFailures, and so is the list, so the game starts.
TEST(ResourceUpdater, FailuresInARowBackOffAndEndInGivingUp) {
    UpdaterRig rig;
    rig.publish(kBase, {{"ok.png", "ok"}, {"down.png", "down"}});
    auto base = rig.responder();
    auto responder = [&](const FakeHttp::Request& r) {
        return r.url == kBase + "/down.png" ? FakeHttp::failed() : base(r);
    };
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("3", kBase);
    updater.update(rig.recorder());
    // The limit is 7200 frames, two minutes on the fake clock; it only keeps a broken update from
    // looping for ever.
    for (int i = 0; i < 60 * 120 && !rig.sawEvent("success"); ++i) {
        rig.timers.advance(1.0 / 60);
        rig.http.serve(responder);
    }
    ASSERT_TRUE(rig.sawEvent("success"));
    std::vector<double> at;
    for (auto& r : rig.http.all)
        if (r->url == kBase + "/down.png") at.push_back(r->startedAt);
    // The first request counts too: kMaxFailures is the total number of requests, not the number
    // of retries after the first.
    ASSERT_EQ(at.size(), size_t(kv::ResourceUpdater::kMaxFailures));
    // Starts at 2 because comparing two gaps takes three requests. Each gap must exceed 1.5 times
    // the one before, less two frames for rounding to the frame grid. A gap of 0.4 s after one of
    // 0.2 s passes, since 0.4 > 0.3 - 0.033; a constant gap fails once it is longer than about
    // 0.07 s.
    for (size_t i = 2; i < at.size(); ++i) EXPECT_GT(at[i] - at[i - 1], 1.5 * (at[i - 1] - at[i - 2]) - 1.0 / 30) << i;
    EXPECT_EQ(updater.errorCount(), 1);
    EXPECT_EQ(rig.cached("ok.png"), "ok");

    // A list that never comes: the update ends all the same, and no version is saved.
    UpdaterRig dark;
    // A rig of its own, so request counts and clock start from zero.
    kv::ResourceUpdater lost(dark.services());
    lost.setResource("3", kBase);
    lost.update(dark.recorder());
    for (int i = 0; i < 60 * 120 && !dark.sawEvent("success"); ++i) {
        dark.timers.advance(1.0 / 60);
        dark.http.serve([](auto&) { return FakeHttp::failed(); });
    }
    ASSERT_TRUE(dark.sawEvent("success"));
    EXPECT_EQ(dark.http.count(kBase + "/res/md5.txt"), size_t(kv::ResourceUpdater::kMaxFailures));
    EXPECT_LT(dark.timers.now(), 30.0);
    // Ending with "success" is not enough to save a version: no list was ever compared, so the
    // stored state must stay as it was.
    lost.updateFinalResInfo();
    EXPECT_EQ(dark.versions.values.count("resversion"), 0u);
}

TEST(ResourceUpdater, CacheListIsWrittenAtThe101stStoredFile) {
    UpdaterRig rig;
    // 102 files is the smallest number that shows both the write after file 101 and a progress
    // event that follows it.
    auto files = numberedFiles(102, "");
    rig.publish(kBase, files);
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("7", kBase);
    bool checked101 = false, checked102 = false;
    // A handler of its own in place of the recorder, because the cache list has to be read at the
    // moment of the event; afterwards the intermediate state is gone.
    updater.update([&](const std::string& e, const engine::Value& v) {
        if (e != "progress") return;
        kv::Md5Map listed;
        kv::md52table(listed, rig.cacheList());
        // maxsave counts the files stored since the list was last written. At the event for file
        // 101 it is 101 and no list exists yet; at the next event the list holds 101 entries and
        // the count is back at 1, for file 102 itself.
        if (v.at(0).asInt() == 101) {
            EXPECT_EQ(rig.cacheList(), "<missing>");  // written right after this event
            EXPECT_EQ(updater.maxsave(), 101);
            checked101 = true;
        } else if (v.at(0).asInt() == 102) {
            EXPECT_EQ(listed.size(), 101u);
            EXPECT_EQ(updater.maxsave(), 1);
            checked102 = true;
        }
        rig.events.emplace_back(e, v);
    });
    // Waits on isEnd and not on the "success" event, since the handler above returns early for
    // everything but progress and so never records it.
    ASSERT_TRUE(rig.runUntil([&] { return updater.isEnd(); }));
    // Without these flags the checks in the handler could be skipped unnoticed if an event never
    // came.
    EXPECT_TRUE(checked101);
    EXPECT_TRUE(checked102);
    // Writes the one entry still outstanding, which brings the list to 102 and the count to 0.
    updater.updateFinalResInfo();
    kv::Md5Map listed;
    kv::md52table(listed, rig.cacheList());
    EXPECT_EQ(listed.size(), 102u);
    EXPECT_EQ(updater.maxsave(), 0);
}

TEST(ResourceUpdater, RefusedPathsAreGivenUpWithoutARequest) {
    UpdaterRig rig;
    namespace fs = std::filesystem;
    fs::create_directories(rig.dir / "data/cached_res");
    fs::create_directories(rig.dir / "elsewhere");
    // A link inside the cache folder that leads out of it. The path "link/through.png" looks
    // harmless as text, so it can only be refused by looking at the disk.
    fs::create_directory_symlink(rig.dir / "elsewhere", rig.dir / "data/cached_res/link");
    const std::vector<std::string> bad = {"../escape.png", "/tmp/abs.png", "res\\win.png", "link/through.png",
                                          "a/../../x.png", "./dot.png", "res//double.png"};
    std::string list = "\rgood/one.png@" + md5Hex("good");
    // The refused entries carry well-formed checksums, so the path is the only thing that sets
    // them apart from the good one.
    for (auto& p : bad) list += "\r" + p + "@" + md5Hex("evil");
    rig.host[kBase + "/res/md5.txt"] = {200, list};
    rig.host[kBase + "/good/one.png"] = {200, "good"};

    kv::ResourceUpdater updater(rig.services());
    updater.setResource("1", kBase);
    updater.update(rig.recorder());
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent("success"); }));
    ASSERT_EQ(rig.http.all.size(), 2u);  // the list and the one good file
    EXPECT_EQ(rig.http.all[1]->url, kBase + "/good/one.png");
    // Each of the seven refused paths counts as an error, and that is what keeps the version from
    // being saved below.
    EXPECT_EQ(updater.errorCount(), static_cast<int>(bad.size()));
    EXPECT_EQ(rig.cached("good/one.png"), "good");
    EXPECT_TRUE(fs::is_empty(rig.dir / "elsewhere"));
    updater.updateFinalResInfo();
    EXPECT_EQ(rig.versions.values.count("resversion"), 0u);
}

TEST(ResourceUpdater, AFileThatCannotBeWrittenIsGivenUp) {
    UpdaterRig rig;
    rig.publish(kBase, {{"blocked.png", "x"}, {"fine.png", "y"}});
    std::filesystem::create_directories(rig.dir / "data/cached_res/blocked.png");  // a folder in the way
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("1", kBase);
    updater.update(rig.recorder());
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent("success"); }));
    // A failed write leads to a new download, so the number of requests equals the number of write
    // attempts.
    EXPECT_EQ(rig.http.count(kBase + "/blocked.png"), static_cast<size_t>(kv::ResourceUpdater::kMaxWriteFailures));
    // Counted once per file given up, not once per attempt.
    EXPECT_EQ(updater.errorCount(), 1);
    EXPECT_EQ(rig.cached("fine.png"), "y");
}

TEST(ResourceUpdater, SecondPackageComesFromTheVersionFolder) {
    UpdaterRig rig;
    // "1" in SecondRes asks for the second package; a finished update turns it into "2".
    rig.versions.values = {{"resversion", "8"}, {"SecondRes", "1"}};
    // The second package has its own list name, and both list and files lie under the version
    // number that setResource receives.
    rig.publish(kBase + "/8", {{"res/extra/big.png", "big"}, {"res/extra/more.plist", "more"}}, "md51.txt");
    kv::ResourceUpdater updater(rig.services());
    updater.setResource("8", kBase);
    updater.updateSecond(rig.recorder());
    EXPECT_EQ(rig.http.all[0]->url, kBase + "/8/md51.txt");
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent("success"); }));
    EXPECT_EQ(rig.cached("res/extra/big.png"), "big");  // folders made on the way
    updater.updateFinalResInfo();
    EXPECT_EQ(rig.versions.values["SecondRes"], "2");
    EXPECT_EQ(rig.versions.values["resversion"], "8");
    // The values are set directly above, so the single write counted here is the one that marks
    // the package as done.
    EXPECT_EQ(rig.versions.writes, 1);
}

TEST(ResourceUpdater, WithoutAResourceVersionNothingIsSaved) {
    UpdaterRig rig;
    rig.publish(kBase, {{"a", "a"}});
    kv::ResourceUpdater updater(rig.services());
    // Without a version the files are still downloaded, but there is nothing to record for them.
    updater.setResource(std::nullopt, kBase);
    updater.update(rig.recorder());
    ASSERT_TRUE(rig.runUntil([&] { return rig.sawEvent("success"); }));
    updater.updateFinalResInfo();
    EXPECT_TRUE(rig.versions.values.empty());
    EXPECT_EQ(rig.cached("a"), "a");
}

TEST(ResourceUpdater, DestroyedMidUpdateCancelsAndStaysQuiet) {
    UpdaterRig rig;
    rig.publish(kBase, numberedFiles(10));
    {
        // The inner block ends the updater's life while the rig lives on, so its requests, timers
        // and events can be checked after the destructor.
        kv::ResourceUpdater updater(rig.services());
        updater.setResource("1", kBase);
        updater.update(rig.recorder());
        rig.frame();
        // Only the timers advance and the host is not served, so the requests stay open. 70 frames
        // get past the wait of about one second before the first files are asked for.
        for (int i = 0; i < 70; ++i) rig.timers.advance(1.0 / 60);  // chains have asked, nothing answered
        EXPECT_FALSE(rig.http.open().empty());
    }
    EXPECT_TRUE(rig.http.open().empty());  // every open request was cancelled
    size_t seen = rig.events.size();
    // Time goes on after the destructor, so a timer left behind would fire now and could add an
    // event.
    rig.runUntil([] { return false; }, 300);
    EXPECT_EQ(rig.events.size(), seen);
}

}  // namespace
