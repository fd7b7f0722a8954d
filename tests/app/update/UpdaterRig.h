/*
 * Lets a test run an updater frame by frame, with no network and no real waiting. A test fills the
 * host map through publish, builds the updater from services(), logs its events with recorder(),
 * steps with frame or runUntil, and then reads the events and the cached files. Services holds
 * pointers to the rig's members and the returned lambdas capture this, so the rig must stay in
 * place and outlive the updater built on it.
 */
#pragma once
// A resource updater on a temporary writable directory and bundle, with scripted HTTP and a
// virtual clock; `host` maps addresses to (status, body).

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "UpdateFakes.h"
#include "engine/platform/FileUtils.h"
#include "engine/platform/TempDir.h"
#include "update/Md5List.h"
#include "update/ResourceUpdater.h"

namespace testutil {

struct UpdaterRig {
    // Declared first and so destroyed last, after the members that were given paths inside it.
    TempDir dir;
    engine::FileUtils files;
    FakeTimers timers;
    FakeHttp http{&timers};
    MemoryVersions versions;
    std::map<std::string, std::pair<int, std::string>> host;
    std::vector<std::pair<std::string, engine::Value>> events;
    // Runs parallel to events: entry i is the virtual time at which event i arrived.
    std::vector<double> eventTimes;

    UpdaterRig() {
        files.setDefaultResourceRootPath(dir / "bundle/");
        files.setWritablePath(dir / "data/");
        std::filesystem::create_directories(dir / "bundle/res");
    }

    kv::ResourceUpdater::Services services() { return {&files, &http, &timers, &versions, md5Hex}; }

    kv::ResourceUpdater::Handler recorder() {
        return [this](const std::string& e, const engine::Value& v) {
            events.emplace_back(e, v);
            eventTimes.push_back(timers.now());
        };
    }

    // Serves the files under `base` + "/" and a checksum list of them at `base` + "/" + listName.
    void publish(const std::string& base, const std::map<std::string, std::string>& content,
                 const std::string& listName = "res/md5.txt") {
        kv::Md5Map list;
        for (const auto& [path, bytes] : content) {
            list[path] = md5Hex(bytes);
            host[base + "/" + path] = {200, bytes};
        }
        // Stored after the loop, so the list wins if content has an entry at the same path.
        host[base + "/" + listName] = {200, kv::md5ListText(list)};
    }

    FakeHttp::Responder responder() {
        // The host map is read when a request is served, so a test can change an answer between
        // frames. An unknown address gets a completed 404, not a failed connection.
        return [this](const FakeHttp::Request& r) {
            auto it = host.find(r.url);
            if (it == host.end()) return FakeHttp::completed(404, "not found");
            return FakeHttp::completed(it->second.first, it->second.second);
        };
    }

    // One 60 Hz frame: timers first, then the HTTP answers.
    void frame() {
        timers.advance(1.0 / 60);
        http.serve(responder());
    }
    // The condition is tested before each frame and once more after the last, so one that already
    // holds costs no frame. The default of 6000 frames is 100 virtual seconds.
    bool runUntil(const std::function<bool()>& done, int maxFrames = 6000) {
        for (int i = 0; i < maxFrames; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    bool sawEvent(const std::string& name) const {
        for (const auto& e : events)
            if (e.first == name) return true;
        return false;
    }
    int countEvents(const std::string& name) const {
        int n = 0;
        for (const auto& e : events) n += e.first == name;
        return n;
    }
    std::string cached(const std::string& rel) const {
        std::ifstream in(dir / ("data/cached_res/" + rel), std::ios::binary);
        // Keeps an absent file apart from an empty one, which gives an empty string.
        if (!in) return "<missing>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string cacheList() const { return cached("md5.txt"); }
};

}  // namespace testutil
