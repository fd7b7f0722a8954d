#include "update/EngineBindings.h"

#include "engine/base/Scheduler.h"
#include "engine/platform/Digest.h"
#include "engine/platform/HttpClient.h"
#include "engine/platform/UserDefault.h"

namespace kv {
namespace {

class EngineRequest : public HttpRequest {
public:
    EngineRequest(engine::HttpClient& client, engine::HttpRequestId id) : _client(client), _id(id) {}
    void cancel() override { _client.cancel(_id); }

private:
    engine::HttpClient& _client;
    engine::HttpRequestId _id;
};

}  // namespace

std::shared_ptr<HttpRequest> EngineHttpGetter::get(const std::string& url, double timeoutSeconds, Callback callback) {
    engine::HttpRequest r;
    r.url = url;
    r.timeoutSeconds = timeoutSeconds;
    r.maxBodyBytes = _maxBody;
    // The client holds the listener (and so the callback) until the request's end is delivered.
    auto id = _client.get(std::move(r), [callback = std::move(callback)](const engine::HttpEvent& e) {
        HttpNotice n;
        switch (e.kind) {
            case engine::HttpEvent::Kind::Progress:
                n.kind = HttpNotice::Kind::Progress;
                n.received = e.received;
                n.total = e.total;
                break;
            case engine::HttpEvent::Kind::Completed:
                n.kind = HttpNotice::Kind::Completed;
                n.status = static_cast<int>(e.status);
                n.body = e.body;
                break;
            case engine::HttpEvent::Kind::Failed:
                n.kind = HttpNotice::Kind::Failed;
                n.errorCode = e.errorCode != 0 ? e.errorCode : -1;
                n.error = e.reason;
                // The client names this failure only in its reason text.
                n.overLimit = e.reason == "body over its limit";
                break;
            case engine::HttpEvent::Kind::Cancelled:
                return;  // asked for by the update code itself
        }
        callback(n);
    });
    if (id == 0) return nullptr;
    return std::make_shared<EngineRequest>(_client, id);
}

void SchedulerDelayer::performWithDelay(std::function<void()> listener, double seconds) {
    // A global entry (no target): no scene pauses it, and it removes itself by firing once.
    _scheduler.scheduleOnce([listener = std::move(listener)](float) { listener(); }, nullptr,
                            static_cast<float>(seconds));
}

std::string UserDefaultVersions::getString(const std::string& key) { return _store.getStringForKey(key); }

void UserDefaultVersions::setString(const std::string& key, const std::string& value) {
    _store.setStringForKey(key, value);  // every set is written through at once
}

Md5Hex engineMd5() {
    return [](std::string_view bytes) { return engine::md5Hex(bytes); };
}

}  // namespace kv
