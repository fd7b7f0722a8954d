/*
 * Turns dotted request paths and field values into protobuf frames for the transport, and received
 * bytes back into reply callbacks, push callbacks and heartbeat events. Going out, send resolves
 * the path to a Route, reserves an id if there is a callback, fills the request envelope by
 * reflection and frames it. Coming in, receive cuts whole frames; id 0 goes to the push side,
 * other ids are looked up in `_messagesTab`. Callbacks run inside these calls and may call back
 * in, so a pending record is cleared before its callback runs, and `_sending` and `_receiving`
 * guard the kept buffers.
 */
#include "app/utils/SocketUtil.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/pb/FrameLayout.h"
#include "app/utils/PbValue.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "engine/base/Clock.h"
#include "main.pb.h"

namespace kv {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// ---- frames ----------------------------------------------------------------------------------

Bytes SocketUtil::pack(uint16_t id, std::span<const uint8_t> body) {
    Bytes out(wire::kHeaderSize);
    wire::writeHeader(out.data(), body.size(), id);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Steps from header to header and stops at the first frame that is not whole. If a header
// announces 10 body bytes and only 6 have come, the header and those 6 go to `_kept` and are put
// in front of the next delivery.
void FrameCutter::cut(std::span<const uint8_t> bytes, std::vector<FrameView>& out, Bytes& joined) {
    // Kept bytes first; cut from a view so that a delivery of whole frames is never copied.
    std::span<const uint8_t> data = bytes;
    if (!_kept.empty()) {
        // The swap hands the kept bytes over without a copy. `_kept` must then be emptied, because
        // the last line refills it only when a tail is left; otherwise old bytes would be joined
        // again.
        joined.swap(_kept);
        _kept.clear();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        data = joined;
    }
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t left = data.size() - pos;
        if (left < wire::kHeaderSize) break;
        const wire::FrameHeader h = wire::readHeader(data.data() + pos);
        if (left - wire::kHeaderSize < h.length) break;
        // A length of 0 passes both checks and yields a frame with an empty body, which is how a
        // heartbeat answer comes through.
        out.push_back({h.id, data.subspan(pos + wire::kHeaderSize, h.length)});
        pos += wire::kHeaderSize + h.length;
    }
    // The tail is copied because the caller's bytes need not outlive this call.
    if (pos < data.size()) _kept.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
}

void FrameCutter::feed(std::span<const uint8_t> bytes, std::vector<Frame>& out) {
    std::vector<FrameView> views;
    Bytes joined;
    cut(bytes, views, joined);
    // The bodies are copied while `joined` is still alive, since the views may point into it.
    for (const FrameView& v : views) out.push_back({v.id, Bytes(v.body.begin(), v.body.end())});
}

// ---- codec -----------------------------------------------------------------------------------

SocketUtil::SocketUtil(engine::Scheduler& scheduler, EventDispatcher& events, SocketTransport transport)
    : _scheduler(scheduler),
      _events(events),
      _transport(std::move(transport)),
      _messagesTab(MSG_ID_MAX + 1),
      _request(std::make_unique<kv::pb::main::Request>()) {
    // The timer captures a raw `this`, so the destructor has to unschedule it.
    _sweep = _scheduler.schedule([this](float) { scheduleUpdateMessages(); }, engine::TimerTarget(this),
                                 kSweepInterval, false);
}

SocketUtil::~SocketUtil() { _scheduler.unschedule(_sweep); }

// Searches onward from the last id given out and wraps from 300 to 1, so a freed id is not reused
// at once and a late reply is less likely to meet a new request. The caller fills the returned
// slot and counts it.
uint16_t SocketUtil::allotId(std::vector<ReplyCallback>& evicted) {
    // Ids still waiting for their reply are skipped; only when all 300 wait is the next one taken
    // over, and its older request is failed rather than forgotten.
    uint16_t id = _msgId;
    for (int tries = 0; tries < MSG_ID_MAX; ++tries) {
        id = id >= MSG_ID_MAX ? MSG_ID_MIN : static_cast<uint16_t>(id + 1);
        if (!_messagesTab[id].waiting) {
            _msgId = id;
            return id;
        }
    }
    id = _msgId >= MSG_ID_MAX ? MSG_ID_MIN : static_cast<uint16_t>(_msgId + 1);
    Pending& taken = _messagesTab[id];
    logWARNING("request id " + std::to_string(id) + " taken over from a waiting " + taken.route->path);
    // The callback is only collected here. send calls it at its very end, when the new request has
    // its record and the envelope is free again.
    evicted.push_back(std::move(taken.callback));
    taken = Pending{};
    --_pendingCount;
    _msgId = id;
    return id;
}

// Resolves a path once and remembers the result, including a failed one, whose `operation` stays
// null. "slots.spin" gives package field "slots" and operation field "spin"; a path without a dot
// gets an empty operation name and so resolves to no operation. The returned reference stays good
// because map nodes do not move, which `_lastRoute`, `_requestRoute` and the pending records rely
// on.
SocketUtil::Route& SocketUtil::route(std::string_view path) {
    if (_lastRoute && _lastRoute->path == path) return *_lastRoute;
    if (auto it = _routes.find(path); it != _routes.end()) return *(_lastRoute = &it->second);
    Route r;
    r.path = path;
    const size_t dot = path.find(PATH_DILIMITER);
    const std::string pkgName(path.substr(0, dot));
    const std::string opName(dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1));
    const FieldDescriptor* pkg = kv::pb::main::Request::descriptor()->FindFieldByName(pkgName);
    if (pkg && pkg->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        r.package = pkg;
        const FieldDescriptor* opField = pkg->message_type()->FindFieldByName(opName);
        if (opField && opField->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !opField->is_repeated())
            r.operation = opField;
    }
    // Replies are read through the same names in the response envelope.
    const FieldDescriptor* replyPkg = kv::pb::main::Response::descriptor()->FindFieldByName(pkgName);
    if (replyPkg && replyPkg->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        const FieldDescriptor* opField = replyPkg->message_type()->FindFieldByName(opName);
        if (opField && opField->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !opField->is_repeated()) {
            r.responsePackage = replyPkg;
            r.responseOperation = opField;
            r.responseReflection = kv::pb::main::Response::GetReflection();
            r.responsePackageReflection =
                google::protobuf::MessageFactory::generated_factory()->GetPrototype(replyPkg->message_type())->GetReflection();
        }
    }
    return *(_lastRoute = &_routes.emplace(std::string(path), std::move(r)).first->second);
}

// Needs a route with a non-null operation. "from.x" gives the chain {from, x}, where "from" must
// be a single message. The pointer leads into `r.fields`, which a later call may reallocate, so
// use it before asking for another path.
const std::vector<const FieldDescriptor*>* SocketUtil::fieldChain(Route& r, std::string_view fieldPath) {
    for (const auto& [name, chain] : r.fields)
        if (name == fieldPath) return chain.empty() ? nullptr : &chain;
    // Field names come from the game's code; a map that keeps growing is not a cache any more.
    constexpr size_t kMaxFieldsPerRoute = 64;
    // From the 65th distinct path on, null sends the caller to setPath, so the field is still set,
    // just without the cache.
    if (r.fields.size() >= kMaxFieldsPerRoute) return nullptr;
    std::vector<const FieldDescriptor*> chain;
    const Descriptor* type = r.operation->message_type();
    std::string_view rest = fieldPath;
    while (true) {
        const size_t dot = rest.find('.');
        const FieldDescriptor* f = type->FindFieldByName(std::string(rest.substr(0, dot)));
        if (!f) {
            chain.clear();
            break;
        }
        chain.push_back(f);
        if (dot == std::string_view::npos) break;
        if (f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || f->is_repeated()) {
            chain.clear();
            break;
        }
        type = f->message_type();
        rest.remove_prefix(dot + 1);
    }
    // A path that fails is stored with an empty chain, so the next send skips the lookup and goes
    // straight to setPath.
    r.fields.emplace_back(std::string(fieldPath), std::move(chain));
    return r.fields.back().second.empty() ? nullptr : &r.fields.back().second;
}

// A field that cannot be set is logged and skipped; the others are still set and the request still
// goes out.
void SocketUtil::fillRequest(std::string_view path, Route& r, Message& op, const engine::Value& fields) {
    for (const auto& [fieldPath, value] : fields.entries()) {
        if (value.isNil()) continue;  // sets nothing, not even the messages on its way
        std::string why;
        bool ok;
        if (const auto* chain = fieldChain(r, fieldPath)) {
            Message* at = &op;
            // MutableMessage creates each message on the way if it is absent. The last field of
            // the chain is left to setField.
            for (size_t i = 0; i + 1 < chain->size(); ++i) at = at->GetReflection()->MutableMessage(at, (*chain)[i]);
            ok = pb_value::setField(*at, chain->back(), value, &why);
        } else {
            ok = pb_value::setPath(op, fieldPath, value, &why);
        }
        if (!ok) logERROR("send " + std::string(path) + ": " + why);
    }
}

// Returns an empty buffer and sends nothing when the body exceeds kMaxBody; a waiting callback is
// then failed by the sweep.
Bytes SocketUtil::frameRequest(std::string_view path, uint16_t id, Message& envelope) {
    const size_t size = envelope.ByteSizeLong();
    if (size > kMaxBody) {
        logERROR("send " + std::string(path) + ": body of " + std::to_string(size) + " bytes cannot be framed");
        return {};
    }
    // Header and body in one buffer: the body is serialised in place.
    Bytes frame(wire::kHeaderSize + size);
    wire::writeHeader(frame.data(), size, id);
    // Uses the sizes that ByteSizeLong cached above, so the envelope must not change between the
    // two calls.
    envelope.SerializeWithCachedSizesToArray(frame.data() + wire::kHeaderSize);
    if (_transport.sendMsg) _transport.sendMsg(frame);
    return frame;
}

Bytes SocketUtil::send(std::string_view path, const engine::Value& fields, ReplyCallback callback) {
    std::vector<ReplyCallback> evicted;
    Route& r = route(path);
    uint16_t id = MSG_ID_PUSH;
    if (callback) {
        id = allotId(evicted);
        // The record is stored before anything is sent, so a reply that arrives during the
        // transport call already finds it. It is stored for an unresolved path too, which is what
        // lets the sweep fail that callback.
        _messagesTab[id] = Pending{true, &r, std::move(callback), engine::deviceTime()};
        ++_pendingCount;
    }

    Bytes frame;
    if (!r.operation) {
        logERROR("send: no request path " + std::string(path));
    } else {
        // The kept envelope, cleared (it keeps its inner messages), unless a send is under way.
        std::unique_ptr<Message> fresh;
        Message* envelope = _request.get();
        Message* op = nullptr;
        if (_sending) {
            // A send started from within the transport call must not touch the envelope the outer
            // send is still using.
            envelope = (fresh = std::make_unique<kv::pb::main::Request>()).get();
        } else if (_requestRoute == &r) {
            // It holds this route's package and operation and nothing else: clearing the
            // operation leaves it as a cleared envelope with both set again would be.
            op = _requestOperation;
            op->Clear();
        } else {
            envelope->Clear();
            // Forgotten until the new operation is set, because clearing the envelope ends the use
            // of the old operation pointer.
            _requestRoute = nullptr;
        }
        const bool outer = !_sending;
        _sending = true;
        if (!op) {
            Message* pkgMsg = envelope->GetReflection()->MutableMessage(envelope, r.package);
            // MutableMessage marks the operation as present, so a request without fields still
            // tells the server which operation is meant.
            op = pkgMsg->GetReflection()->MutableMessage(pkgMsg, r.operation);
            if (outer) _requestRoute = &r, _requestOperation = op;
        }
        fillRequest(path, r, *op, fields);
        frame = frameRequest(path, id, *envelope);
        if (outer) _sending = false;
    }

    // Run last, because these callbacks may send again and can then use the kept envelope.
    for (auto& cb : evicted)
        if (cb) cb(nullptr, kTimeOut);
    return frame;
}

void SocketUtil::receive(std::span<const uint8_t> bytes) {
    // Every whole frame is cut before any is handled: handlers may receive or drop the stream.
    if (_receiving) {
        // The outer call is still looping over `_views`, whose bodies may point into `_joined`, so
        // a nested call needs its own buffers.
        std::vector<FrameView> views;
        Bytes joined;
        _cutter.cut(bytes, views, joined);
        for (const FrameView& f : views) handleFrame(f.id, f.body);
        return;
    }
    _receiving = true;
    struct Done {
        SocketUtil& s;
        // A destructor does this so that `_receiving` is also reset when a handler throws;
        // otherwise each later call would be treated as nested.
        ~Done() {
            s._views.clear();
            s._joined.clear();
            s._receiving = false;
        }
    } done{*this};
    _views.clear();
    _joined.clear();
    _cutter.cut(bytes, _views, _joined);
    for (size_t i = 0; i < _views.size(); ++i) handleFrame(_views[i].id, _views[i].body);
}

void SocketUtil::handleFrame(uint16_t id, std::span<const uint8_t> body) {
    if (id == MSG_ID_PUSH) {
        if (body.empty()) _events.sendEvent(EventType::MSG_HEART_BEAT);
        else dispatchPush(body);
    } else {
        dispatchMsg(id, body);
    }
}

std::shared_ptr<Message> SocketUtil::takeReplyEnvelope() {
    // Only a kept envelope nothing else shares is reused (a reply a callback kept aliases it).
    if (_spareReply && _spareReply.use_count() == 1) return std::move(_spareReply);
    _spareReply.reset();
    return std::make_shared<kv::pb::main::Response>();
}

void SocketUtil::keepReplyEnvelope(std::shared_ptr<Message> envelope) {
    if (envelope.use_count() == 1 && !_spareReply) _spareReply = std::move(envelope);
}

namespace {

// Parses an envelope response; wire-valid bodies parse even when a required field is missing, so
// a reader gets the defaults instead of losing the whole message.
bool parseResponse(Message& env, std::span<const uint8_t> body) {
    // Parsing clears the message first, so nothing of an earlier reply remains in a reused
    // envelope.
    return env.ParsePartialFromArray(body.data(), static_cast<int>(body.size()));
}

}  // namespace

void SocketUtil::dispatchMsg(uint16_t id, std::span<const uint8_t> body) {
    if (id > MSG_ID_MAX || !_messagesTab[id].waiting) return;  // late, duplicate or never awaited: dropped unread

    std::shared_ptr<Message> env = takeReplyEnvelope();
    if (!parseResponse(*env, body)) {
        // The request stays pending: its callback is failed by the sweep.
        logWARNING("dropped a reply that does not parse (id " + std::to_string(id) + ", " + _messagesTab[id].route->path + ")");
        keepReplyEnvelope(std::move(env));
        return;
    }
    Pending rec = std::move(_messagesTab[id]);
    // The slot is freed before the callback runs, so the callback can send again and the sweep
    // cannot fail this request a second time.
    _messagesTab[id] = Pending{};
    --_pendingCount;

    const auto& response = static_cast<const kv::pb::main::Response&>(*env);
    const std::string& error = response.system().error();

    MessagePtr reply;
    // The request's package and operation, by name in the response envelope.
    if (rec.route && rec.route->responseOperation) {
        const Route& to = *rec.route;
        // GetMessage returns the default message when a field is absent, so an unanswered
        // operation reads as defaults here.
        const Message& pkgMsg = to.responseReflection->GetMessage(*env, to.responsePackage);
        reply = pb_value::alias(env, to.responsePackageReflection->GetMessage(pkgMsg, to.responseOperation));
    }
    if (rec.callback) rec.callback(reply, error);
    // The callback's captures and `reply` are released first, because the envelope is kept only if
    // its use count is back to 1.
    rec.callback = nullptr;
    reply.reset();
    keepReplyEnvelope(std::move(env));
}

// Walks the fields present in the pushed message and calls the listeners whose path equals the
// field's. Each push gets a fresh envelope, since the values handed out are built with shared
// ownership of it.
void SocketUtil::dispatchPush(std::span<const uint8_t> body) {
    auto env = std::make_shared<kv::pb::main::Response>();
    if (!parseResponse(*env, body)) {
        logWARNING("dropped a push that does not parse");
        return;
    }
    if (_pushMsgListener.empty()) return;
    const std::shared_ptr<const Message> owner = env;
    // Listeners as they stood when the push arrived; one removed meanwhile is not called.
    const std::vector<PushListenerPtr> listeners = _pushMsgListener;
    auto registered = [this](const PushListenerPtr& l) {
        for (const auto& x : _pushMsgListener)
            if (x == l) return true;
        return false;
    };
    // Tells whether some listener's path goes on below `prefix`. For "slots", "slots.spin" counts,
    // while "slots" itself and "slotsx.spin" do not, as the next character must be a dot.
    auto wantsBelow = [&listeners](const std::string& prefix) {
        for (const auto& l : listeners)
            if (l->path.size() > prefix.size() && l->path.compare(0, prefix.size(), prefix) == 0 &&
                l->path[prefix.size()] == '.')
                return true;
        return false;
    };

    // Every present field, in field-number order, depth first; a message is entered only when some
    // listener waits below it. Pushes hold one field per level, so this is the one path.
    std::function<void(const Message&, const std::string&)> walk = [&](const Message& msg, const std::string& path) {
        std::vector<const FieldDescriptor*> present;
        msg.GetReflection()->ListFields(msg, &present);
        for (const FieldDescriptor* f : present) {
            const std::string here = path.empty() ? f->name() : path + std::string(PATH_DILIMITER) + f->name();
            bool matched = false;
            for (const auto& l : listeners)
                if (l->path == here) matched = true;
            if (matched) {
                engine::Value v = pb_value::fieldValue(owner, msg, f);
                // Checked again before each call, because an earlier callback may have
                // unregistered this listener. The copied list keeps the record alive even if a
                // callback unregisters itself.
                for (const auto& l : listeners)
                    if (l->path == here && l->callback && registered(l)) l->callback(v);
            }
            // A match does not end the descent: with listeners on "a" and "a.b", "a" is called
            // first, then "a.b".
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !f->is_repeated() && wantsBelow(here))
                walk(msg.GetReflection()->GetMessage(msg, f), here);
        }
    };
    walk(*env, std::string());
}

// Equal paths are allowed; each registration is a record of its own, called in order of
// registration.
PushListenerPtr SocketUtil::registerPush(std::string path, PushCallback callback) {
    auto l = std::make_shared<PushListener>(PushListener{std::move(path), std::move(callback)});
    _pushMsgListener.push_back(l);
    return l;
}

// An unknown or already removed listener changes nothing.
void SocketUtil::unregisterPush(const PushListenerPtr& listener) {
    for (auto it = _pushMsgListener.begin(); it != _pushMsgListener.end(); ++it)
        if (*it == listener) {
            _pushMsgListener.erase(it);
            return;
        }
}

SocketTransport SocketTransport::through(::CoreHelper& core) {
    return {[&core](const std::string& host, int port) { core.connect(host, port); },
            [&core](std::span<const uint8_t> bytes) { core.sendMsg(bytes); }, [&core] { core.close(); }};
}

// Leftover bytes of the old stream would be read as the start of the new one and shift every later
// header. Waiting requests are kept; without a reply the sweep fails them.
void SocketUtil::connect(const std::string& host, int port) {
    dropPartialFrame();
    if (_transport.connect) _transport.connect(host, port);
}

void SocketUtil::close() {
    dropPartialFrame();
    if (_transport.close) _transport.close();
}

// With whole seconds, a request sent at 100 is still waiting at 106 and expires from 107. One sent
// 5 seconds before a sweep survives it and fails at the next, after about 23 seconds.
void SocketUtil::scheduleUpdateMessages() {
    const int64_t now = engine::deviceTime();
    std::vector<uint16_t> expired;
    for (uint16_t id = MSG_ID_MIN; id <= MSG_ID_MAX; ++id)
        if (_messagesTab[id].waiting && now - _messagesTab[id].sendTime > MSG_TIME_OUT) expired.push_back(id);
    for (uint16_t id : expired) {
        // A callback may have sent more requests; those are new records and not looked at here.
        Pending& rec = _messagesTab[id];
        // An earlier callback in this loop may have led to the id being answered or given to a new
        // request, so the age is tested again.
        if (!rec.waiting || now - rec.sendTime <= MSG_TIME_OUT) continue;
        ReplyCallback cb = std::move(rec.callback);
        rec = Pending{};
        --_pendingCount;
        if (cb) cb(nullptr, kTimeOut);
    }
}

}  // namespace kv
