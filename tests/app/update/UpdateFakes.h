/*
 * Tests drive the update code by hand through these doubles: time moves only inside advance, and a
 * request gets its answer only when the test calls deliver or serve. Callbacks run on the caller's
 * stack, so a listener may start new timers or requests while advance or serve is still looping,
 * and both loops are built to allow that. The HTTP double can borrow the timer double's clock to
 * stamp requests with virtual time, so that clock must outlive it. Finished and cancelled requests
 * stay on record, which lets a test count attempts afterwards.
 */
#pragma once
// Scripted doubles for the update code's seams: a virtual clock of one-shot timers, an HTTP
// getter whose requests the test answers, an in-memory version store and MD5 by OpenSSL.

#include <openssl/evp.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "update/UpdateSeams.h"

namespace testutil {

// Writes each byte as two lower-case digits, high half first, so a byte of 0x9e becomes "9e" and
// the 16 MD5 bytes give 32 characters.
inline std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

class FakeTimers : public kv::Delayer {
public:
    void performWithDelay(std::function<void()> listener, double seconds) override {
        _pending.push_back({_now + seconds, _seq++, std::move(listener)});
    }
    // Moves the clock on, firing every timer that falls due on the way, earliest first.
    void advance(double seconds) {
        double until = _now + seconds;
        while (true) {
            auto it = std::min_element(_pending.begin(), _pending.end(), [](const Entry& a, const Entry& b) {
                // Timers due at the same moment fire in the order they were added; the sequence
                // number breaks the tie.
                return a.due != b.due ? a.due < b.due : a.seq < b.seq;
            });
            // The small slack absorbs rounding: ten steps of 0.1 add up to slightly less than 1.0,
            // yet a timer due at 1.0 must still fire on the tenth.
            if (it == _pending.end() || it->due > until + 1e-9) break;
            // The entry leaves the vector before its listener runs, because the listener may add a
            // timer, and the push can reallocate and invalidate the iterator.
            Entry e = std::move(*it);
            _pending.erase(it);
            // The clock stands at the timer's own due time during the call, so a listener that
            // rearms itself with 0.25 fires four times within advance(1). The max keeps a negative
            // delay from turning the clock back.
            _now = std::max(_now, e.due);
            e.fn();
        }
        _now = until;
    }
    double now() const { return _now; }
    size_t pending() const { return _pending.size(); }

private:
    struct Entry {
        double due;
        long seq;
        std::function<void()> fn;
    };
    std::vector<Entry> _pending;
    double _now = 0;
    long _seq = 0;
};

class FakeHttp : public kv::HttpGetter {
public:
    struct Request : kv::HttpRequest {
        std::string url;
        double timeout = 0;
        double startedAt = 0;
        Callback callback;
        bool cancelled = false;
        bool done = false;
        void cancel() override { cancelled = true; }
    };
    using Responder = std::function<kv::HttpNotice(const Request&)>;

    explicit FakeHttp(const FakeTimers* clock = nullptr) : _clock(clock) {}

    std::shared_ptr<kv::HttpRequest> get(const std::string& url, double timeout, Callback cb) override {
        // A refused request is not recorded, so count and open do not see it, and its callback is
        // dropped without being called.
        if (refuseCreate) return nullptr;
        auto r = std::make_shared<Request>();
        r->url = url;
        r->timeout = timeout;
        r->startedAt = _clock ? _clock->now() : 0;
        r->callback = std::move(cb);
        all.push_back(r);
        return r;
    }

    // Delivers one notice to a live request; a final notice ends it.
    void deliver(const std::shared_ptr<Request>& r, const kv::HttpNotice& n) {
        if (r->cancelled || r->done) return;
        // Marked done before the callback runs, so a nested serve or open no longer treats this
        // request as live.
        if (n.kind != kv::HttpNotice::Kind::Progress) r->done = true;
        auto keep = r;  // the callback may drop the caller's handle
        auto cb = r->callback;
        cb(n);
    }
    // Answers every open request with the responder (requests started meanwhile wait for the next call).
    void serve(const Responder& responder) {
        // Works on a copy of the live requests, since a callback may call get and grow the full
        // list during the loop. If an earlier callback cancels a later request, deliver checks
        // again and drops the notice.
        std::vector<std::shared_ptr<Request>> open;
        for (auto& r : all)
            if (!r->done && !r->cancelled) open.push_back(r);
        for (auto& r : open) deliver(r, responder(*r));
    }
    std::vector<std::shared_ptr<Request>> open() const {
        std::vector<std::shared_ptr<Request>> out;
        for (auto& r : all)
            if (!r->done && !r->cancelled) out.push_back(r);
        return out;
    }
    size_t count(const std::string& url) const {
        return static_cast<size_t>(std::count_if(all.begin(), all.end(), [&](auto& r) { return r->url == url; }));
    }

    static kv::HttpNotice completed(int status, std::string body = {}) {
        kv::HttpNotice n;
        n.kind = kv::HttpNotice::Kind::Completed;
        n.status = status;
        n.body = std::move(body);
        return n;
    }
    static kv::HttpNotice failed(int code = 7) {
        kv::HttpNotice n;
        n.kind = kv::HttpNotice::Kind::Failed;
        n.errorCode = code;
        n.error = "connection refused";
        return n;
    }
    static kv::HttpNotice progress(int64_t received) {
        kv::HttpNotice n;
        n.kind = kv::HttpNotice::Kind::Progress;
        n.received = received;
        return n;
    }

    std::vector<std::shared_ptr<Request>> all;
    bool refuseCreate = false;

private:
    const FakeTimers* _clock;
};

class MemoryVersions : public kv::VersionStore {
public:
    std::string getString(const std::string& key) override {
        auto it = values.find(key);
        // A key that was never set reads as an empty string, the same as a key set to empty.
        return it == values.end() ? std::string() : it->second;
    }
    void setString(const std::string& key, const std::string& value) override {
        values[key] = value;
        ++writes;
    }
    std::map<std::string, std::string> values;
    int writes = 0;
};

}  // namespace testutil
