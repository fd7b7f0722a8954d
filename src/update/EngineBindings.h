#pragma once
// The update code's seams bound to the engine: HTTP over `engine::HttpClient`, one-shot timers
// on `engine::Scheduler`, saved versions in `engine::UserDefault`, MD5 from the engine's digests.

#include <cstdint>
#include <memory>

#include "update/UpdateSeams.h"

namespace engine {
class HttpClient;
class Scheduler;
class UserDefault;
}  // namespace engine

namespace kv {

class EngineHttpGetter : public HttpGetter {
public:
    // A body longer than `maxBodyBytes` fails its request (0: no limit); the updater gives such a file up.
    explicit EngineHttpGetter(engine::HttpClient& client, uint64_t maxBodyBytes = 64ull << 20)
        : _client(client), _maxBody(maxBodyBytes) {}
    std::shared_ptr<HttpRequest> get(const std::string& url, double timeoutSeconds, Callback callback) override;

private:
    engine::HttpClient& _client;
    uint64_t _maxBody;
};

class SchedulerDelayer : public Delayer {
public:
    explicit SchedulerDelayer(engine::Scheduler& scheduler) : _scheduler(scheduler) {}
    void performWithDelay(std::function<void()> listener, double seconds) override;

private:
    engine::Scheduler& _scheduler;
};

class UserDefaultVersions : public VersionStore {
public:
    explicit UserDefaultVersions(engine::UserDefault& store) : _store(store) {}
    std::string getString(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;

private:
    engine::UserDefault& _store;
};

// engine::md5Hex as the update code's digest.
Md5Hex engineMd5();

}  // namespace kv
