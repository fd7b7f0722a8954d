#include "app/utils/SocketUtil.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "app/event_type.h"
#include "app/kavoria/kv_log.h"
#include "app/utils/PbValue.h"
#include "engine/base/Clock.h"
#include "main.pb.h"

namespace kv {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// ---- frames ----------------------------------------------------------------------------------

Bytes SocketUtil::pack(uint16_t id, std::span<const uint8_t> body) {
    Bytes out;
    out.reserve(4 + body.size());
    const size_t len = body.size();
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(len & 0xFF));
    out.push_back(static_cast<uint8_t>(id >> 8));
    out.push_back(static_cast<uint8_t>(id & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void FrameCutter::feed(std::span<const uint8_t> bytes, std::vector<Frame>& out) {
    // Kept bytes first; cut from a view so that a delivery of whole frames is never copied twice.
    std::span<const uint8_t> data = bytes;
    Bytes joined;
    if (!_kept.empty()) {
        joined = std::move(_kept);
        _kept.clear();
        joined.insert(joined.end(), bytes.begin(), bytes.end());
        data = joined;
    }
    size_t pos = 0;
    while (pos < data.size()) {
        const size_t left = data.size() - pos;
        if (left < 4) break;
        const size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        if (left - 2 < len + 2) break;
        Frame f;
        f.id = static_cast<uint16_t>((data[pos + 2] << 8) | data[pos + 3]);
        f.body.assign(data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                      data.begin() + static_cast<std::ptrdiff_t>(pos + 4 + len));
        out.push_back(std::move(f));
        pos += 4 + len;
    }
    if (pos < data.size()) _kept.assign(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
}

// ---- codec -----------------------------------------------------------------------------------

SocketUtil::SocketUtil(engine::Scheduler& scheduler, EventDispatcher& events, SocketTransport transport)
    : _scheduler(scheduler), _events(events), _transport(std::move(transport)) {
    _sweep = _scheduler.schedule([this](float) { scheduleUpdateMessages(); }, engine::TimerTarget(this),
                                 kSweepInterval, false);
}

SocketUtil::~SocketUtil() { _scheduler.unschedule(_sweep); }

uint16_t SocketUtil::allotId(std::vector<ReplyCallback>& evicted) {
    // Ids still waiting for their reply are skipped; only when all 300 wait is the next one taken
    // over, and its older request is failed rather than forgotten.
    uint16_t id = _msgId;
    for (int tries = 0; tries < MSG_ID_MAX; ++tries) {
        id = id >= MSG_ID_MAX ? MSG_ID_MIN : static_cast<uint16_t>(id + 1);
        if (!_messagesTab.count(id)) {
            _msgId = id;
            return id;
        }
    }
    id = _msgId >= MSG_ID_MAX ? MSG_ID_MIN : static_cast<uint16_t>(_msgId + 1);
    auto it = _messagesTab.find(id);
    logWARNING("request id " + std::to_string(id) + " taken over from a waiting " + it->second.path);
    evicted.push_back(std::move(it->second.callback));
    _messagesTab.erase(it);
    _msgId = id;
    return id;
}

Bytes SocketUtil::send(std::string_view path, const engine::Value& fields, ReplyCallback callback) {
    std::vector<ReplyCallback> evicted;
    uint16_t id = MSG_ID_PUSH;
    if (callback) {
        id = allotId(evicted);
        _messagesTab[id] = Pending{std::string(path), std::move(callback), engine::deviceTime()};
    }

    Bytes frame;
    kv::pb::main::Request envelope;
    Message* op = nullptr;
    {
        const size_t dot = path.find(PATH_DILIMITER);
        const std::string pkgName(path.substr(0, dot));
        const std::string opName(dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1));
        const FieldDescriptor* pkg = envelope.GetDescriptor()->FindFieldByName(pkgName);
        if (pkg && pkg->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            Message* pkgMsg = envelope.GetReflection()->MutableMessage(&envelope, pkg);
            const FieldDescriptor* opField = pkgMsg->GetDescriptor()->FindFieldByName(opName);
            if (opField && opField->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !opField->is_repeated())
                op = pkgMsg->GetReflection()->MutableMessage(pkgMsg, opField);
        }
    }
    if (!op) {
        logERROR("send: no request path " + std::string(path));
    } else {
        for (const auto& [fieldPath, value] : fields.entries()) {
            std::string why;
            if (!pb_value::setPath(*op, fieldPath, value, &why)) logERROR("send " + std::string(path) + ": " + why);
        }
        const size_t size = envelope.ByteSizeLong();
        if (size > kMaxBody) {
            logERROR("send " + std::string(path) + ": body of " + std::to_string(size) + " bytes cannot be framed");
        } else {
            // Header and body in one buffer: the body is serialised in place.
            frame = pack(id, {});
            frame[0] = static_cast<uint8_t>(size >> 8);
            frame[1] = static_cast<uint8_t>(size & 0xFF);
            frame.resize(4 + size);
            envelope.SerializeWithCachedSizesToArray(frame.data() + 4);
            if (_transport.sendMsg) _transport.sendMsg(frame);
        }
    }

    for (auto& cb : evicted)
        if (cb) cb(nullptr, kTimeOut);
    return frame;
}

void SocketUtil::receive(std::span<const uint8_t> bytes) {
    std::vector<Frame> frames;
    _cutter.feed(bytes, frames);
    for (const Frame& f : frames) handleFrame(f);
}

void SocketUtil::handleFrame(const Frame& frame) {
    if (frame.id == MSG_ID_PUSH) {
        if (frame.body.empty()) _events.sendEvent(EventType::MSG_HEART_BEAT);
        else dispatchPush(frame.body);
    } else {
        dispatchMsg(frame.id, frame.body);
    }
}

namespace {

// Parses an envelope response; wire-valid bodies parse even when a required field is missing, so
// a reader gets the defaults instead of losing the whole message.
std::shared_ptr<kv::pb::main::Response> parseResponse(const Bytes& body) {
    auto env = std::make_shared<kv::pb::main::Response>();
    if (!env->ParsePartialFromArray(body.data(), static_cast<int>(body.size()))) return nullptr;
    return env;
}

}  // namespace

void SocketUtil::dispatchMsg(uint16_t id, const Bytes& body) {
    auto it = _messagesTab.find(id);
    if (it == _messagesTab.end()) return;  // late, duplicate or never awaited: dropped unread

    auto env = parseResponse(body);
    if (!env) {
        // The request stays pending: its callback is failed by the sweep.
        logWARNING("dropped a reply that does not parse (id " + std::to_string(id) + ", " + it->second.path + ")");
        return;
    }
    Pending rec = std::move(it->second);
    _messagesTab.erase(it);

    const std::string& error = env->system().error();

    MessagePtr reply;
    std::shared_ptr<const Message> owner = env;
    const size_t dot = rec.path.find(PATH_DILIMITER);
    const std::string pkgName = rec.path.substr(0, dot);
    const std::string opName = dot == std::string::npos ? std::string() : rec.path.substr(dot + 1);
    const FieldDescriptor* pkg = env->GetDescriptor()->FindFieldByName(pkgName);
    if (pkg && pkg->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        const Message& pkgMsg = env->GetReflection()->GetMessage(*env, pkg);
        const FieldDescriptor* opField = pkgMsg.GetDescriptor()->FindFieldByName(opName);
        if (opField && opField->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !opField->is_repeated())
            reply = pb_value::alias(owner, pkgMsg.GetReflection()->GetMessage(pkgMsg, opField));
    }
    if (rec.callback) rec.callback(reply, error);
}

void SocketUtil::dispatchPush(const Bytes& body) {
    auto env = parseResponse(body);
    if (!env) {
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
                for (const auto& l : listeners)
                    if (l->path == here && l->callback && registered(l)) l->callback(v);
            }
            if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !f->is_repeated() && wantsBelow(here))
                walk(msg.GetReflection()->GetMessage(msg, f), here);
        }
    };
    walk(*env, std::string());
}

PushListenerPtr SocketUtil::registerPush(std::string path, PushCallback callback) {
    auto l = std::make_shared<PushListener>(PushListener{std::move(path), std::move(callback)});
    _pushMsgListener.push_back(l);
    return l;
}

void SocketUtil::unregisterPush(const PushListenerPtr& listener) {
    for (auto it = _pushMsgListener.begin(); it != _pushMsgListener.end(); ++it)
        if (*it == listener) {
            _pushMsgListener.erase(it);
            return;
        }
}

void SocketUtil::connect(const std::string& host, int port) {
    dropPartialFrame();
    if (_transport.connect) _transport.connect(host, port);
}

void SocketUtil::close() {
    dropPartialFrame();
    if (_transport.close) _transport.close();
}

void SocketUtil::scheduleUpdateMessages() {
    const int64_t now = engine::deviceTime();
    std::vector<uint16_t> expired;
    for (const auto& [id, rec] : _messagesTab)
        if (now - rec.sendTime > MSG_TIME_OUT) expired.push_back(id);
    for (uint16_t id : expired) {
        // A callback may have sent more requests; those are new records and not looked at here.
        auto it = _messagesTab.find(id);
        if (it == _messagesTab.end() || now - it->second.sendTime <= MSG_TIME_OUT) continue;
        ReplyCallback cb = std::move(it->second.callback);
        _messagesTab.erase(it);
        if (cb) cb(nullptr, kTimeOut);
    }
}

}  // namespace kv
