#pragma once
// What the update code needs of the platform, as small interfaces, so that the logic runs and
// is tested the same against the engine's classes and against scripted doubles.
//
// Everything here is used on the main loop only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kv {

// One notice of an HTTP GET.
struct HttpNotice {
    enum class Kind {
        Progress,   // bytes received so far (`received`, `total` when known, else -1)
        Completed,  // `status` and `body`
        Failed,     // the request could not finish; `errorCode` is non-zero
    };
    Kind kind = Kind::Progress;
    int status = 0;
    std::string body;
    int64_t received = 0;
    int64_t total = -1;
    int errorCode = 0;
    std::string error;
    bool overLimit = false;  // Failed because the body was longer than the getter accepts
};

class HttpRequest {
public:
    virtual ~HttpRequest() = default;
    // No notice of a cancelled request reaches its callback afterwards.
    virtual void cancel() = 0;
};

class HttpGetter {
public:
    using Callback = std::function<void(const HttpNotice&)>;
    virtual ~HttpGetter() = default;
    // Starts a GET; `timeoutSeconds` 0 means none. Nothing when the request cannot be created.
    // Notices arrive later on the main loop, never from inside this call. The getter keeps the
    // request and its callback alive while a notice is delivered, so a callback may drop the
    // last handle of its own request.
    virtual std::shared_ptr<HttpRequest> get(const std::string& url, double timeoutSeconds, Callback callback) = 0;
};

// One-shot timers of the scheduler (`performWithDelayGlobal`).
class Delayer {
public:
    virtual ~Delayer() = default;
    virtual void performWithDelay(std::function<void()> listener, double seconds) = 0;
};

// The persistent store of texts that holds the saved versions; a set is flushed at once.
class VersionStore {
public:
    virtual ~VersionStore() = default;
    virtual std::string getString(const std::string& key) = 0;  // "" when never saved
    virtual void setString(const std::string& key, const std::string& value) = 0;
};

// How long to wait before asking again after `failures` failures in a row: the first wait, then
// twice as long each time, at most kMaxRetryWait seconds; an unreachable host is not hammered.
inline constexpr double kMaxRetryWait = 8;
inline double retryWait(double first, int failures) {
    double wait = first;
    for (int i = 1; i < failures && wait < kMaxRetryWait; ++i) wait *= 2;
    return wait < kMaxRetryWait ? wait : kMaxRetryWait;
}

// MD5 digest of bytes as lower-case hexadecimal text.
using Md5Hex = std::function<std::string(std::string_view bytes)>;

}  // namespace kv
