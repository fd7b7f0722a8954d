#pragma once
// The frame codec: the one road between the game and the game server.
//
// A request is a dotted path ("slots.spin") and a field map; it becomes a `main.Request` envelope
// with the package field and the operation field present, framed as
//     [body length: u16 BE][id: u16 BE][body]
// and handed to the transport. Requests with a reply callback carry ids 1..300 and wait in
// `_messagesTab` until the reply with their id arrives or the sweep (every 18 s) finds them older
// than 6 whole seconds and fails them with "TIME OUT". Frames with id 0 are pushes, or heartbeat
// answers when their body is empty.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/pb/FrameLayout.h"
#include "app/kavoria/kv_global.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"

namespace google::protobuf {
class FieldDescriptor;
class Message;
class Reflection;
}

class CoreHelper;

namespace kv {

using Bytes = std::vector<uint8_t>;
// A reply or pushed sub-message. It shares ownership of the envelope it was read from.
using MessagePtr = std::shared_ptr<const google::protobuf::Message>;
// (reply or null, error word or "" for none). Null means a time-out, or an operation whose
// package answers with no message.
using ReplyCallback = std::function<void(const MessagePtr& reply, const std::string& error)>;
// The value found at the listener's path: a message as an object Value (read it with
// `pushMessage<T>`), a scalar as its Value, a list field as a list.
using PushCallback = std::function<void(const engine::Value& value)>;

struct PushListener {
    std::string path;
    PushCallback callback;
};
// registerPush hands out the record; unregisterPush compares by identity.
using PushListenerPtr = std::shared_ptr<PushListener>;

// A message as the codec delivers it inside a push Value, typed; null when the value holds no
// message of that type.
template <class T>
std::shared_ptr<const T> pushMessage(const engine::Value& v) {
    auto m = v.as<google::protobuf::Message>();
    return std::dynamic_pointer_cast<const T>(std::shared_ptr<const google::protobuf::Message>(m));
}
template <class T>
const T* replyAs(const MessagePtr& reply) {
    return dynamic_cast<const T*>(reply.get());
}

// Where the bytes go: the native part's connection helper (through), or what a test records.
struct SocketTransport {
    std::function<void(const std::string& host, int port)> connect;
    std::function<void(std::span<const uint8_t> bytes)> sendMsg;
    std::function<void()> close;

    // Sends through `core`, which outlives the codec (the bootstrap makes it first).
    static SocketTransport through(::CoreHelper& core);
};

// The game server: a start-up setting handed to the codec once.
struct ServerAddress {
    std::string host;
    int port = 0;
};

struct Frame {
    uint16_t id = 0;
    Bytes body;
};

// A frame seen in place: its body points into the bytes it was cut from.
struct FrameView {
    uint16_t id = 0;
    std::span<const uint8_t> body;
};

// Cuts a byte stream into frames. Bytes of an incomplete frame wait for the next feed.
class FrameCutter {
public:
    // Appends every whole frame to `out`, in order.
    void feed(std::span<const uint8_t> bytes, std::vector<Frame>& out);
    // The same without copying bodies: the views point into `bytes`, or into `joined` when kept
    // bytes had to be put in front of them; both must outlive the views.
    void cut(std::span<const uint8_t> bytes, std::vector<FrameView>& out, Bytes& joined);
    void reset() { _kept.clear(); }
    size_t keptBytes() const { return _kept.size(); }

private:
    Bytes _kept;
};

class SocketUtil {
public:
    static constexpr std::string_view PATH_DILIMITER = ".";
    static constexpr uint16_t MSG_ID_PUSH = wire::kPushId;
    static constexpr uint16_t MSG_ID_MIN = 1;
    static constexpr uint16_t MSG_ID_MAX = 300;
    static constexpr int64_t MSG_TIME_OUT = 6;       // whole seconds a request may wait
    static constexpr float kSweepInterval = 18.0f;   // seconds between time-out sweeps
    static constexpr size_t kMaxBody = wire::kMaxBody;
    static constexpr const char* kTimeOut = "TIME OUT";

    // Starts the repeating sweep on `scheduler` at once. Heartbeat answers go to `events`.
    SocketUtil(engine::Scheduler& scheduler, EventDispatcher& events, SocketTransport transport);
    ~SocketUtil();
    SocketUtil(const SocketUtil&) = delete;
    SocketUtil& operator=(const SocketUtil&) = delete;

    // The installed instance (the bootstrap installs it).
    static SocketUtil& instance();

    // Builds, frames and sends one request; returns the frame. `fields` is a map from field path
    // ("uid", "from.x") to value; nil entries set nothing. Without a callback the frame carries
    // id 0 and nothing waits for a reply. A path that names no operation sends nothing (logged);
    // its callback is still failed by the sweep, so every callback is called once.
    Bytes send(std::string_view path, const engine::Value& fields = engine::Value::nil(), ReplyCallback callback = {});

    // A chunk of received bytes, in arrival order; chunks need not follow frame boundaries.
    void receive(std::span<const uint8_t> bytes);

    PushListenerPtr registerPush(std::string path, PushCallback callback);
    void unregisterPush(const PushListenerPtr& listener);

    // A new connection starts a new byte stream: connect and close drop a partial frame, and
    // the connection notices (connected, closed, error, reconnect) call dropPartialFrame too.
    void connect(const std::string& host, int port);
    // Connects to the server handed down at start-up.
    void connect() { connect(_server.host, _server.port); }
    void setServer(ServerAddress server) { _server = std::move(server); }
    const ServerAddress& server() const { return _server; }
    void close();
    void dropPartialFrame() { _cutter.reset(); }

    static Bytes pack(uint16_t id, std::span<const uint8_t> body);

    // Inspection.
    uint16_t msgId() const { return _msgId; }
    size_t pendingCount() const { return _pendingCount; }
    bool isPending(uint16_t id) const { return id < _messagesTab.size() && _messagesTab[id].waiting; }
    size_t keptBytes() const { return _cutter.keptBytes(); }
    size_t pushListenerCount() const { return _pushMsgListener.size(); }

private:
    // A request path resolved once: the package and operation fields of the request envelope and
    // of the response envelope (null when the path names none), and the field paths sent with it
    // so far, resolved field by field.
    struct Route {
        std::string path;
        const google::protobuf::FieldDescriptor* package = nullptr;
        const google::protobuf::FieldDescriptor* operation = nullptr;
        const google::protobuf::FieldDescriptor* responsePackage = nullptr;
        const google::protobuf::FieldDescriptor* responseOperation = nullptr;
        // Of the response envelope and of its package message, looked up once.
        const google::protobuf::Reflection* responseReflection = nullptr;
        const google::protobuf::Reflection* responsePackageReflection = nullptr;
        std::vector<std::pair<std::string, std::vector<const google::protobuf::FieldDescriptor*>>> fields;
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    struct Pending {
        bool waiting = false;
        const Route* route = nullptr;  // its path names the request in logs
        ReplyCallback callback;
        int64_t sendTime = 0;
    };

    Route& route(std::string_view path);
    // The chain of fields a field path runs through, or null when a step is missing or not a
    // message (those paths go the slow way, which also says why).
    const std::vector<const google::protobuf::FieldDescriptor*>* fieldChain(Route& r, std::string_view fieldPath);
    void fillRequest(std::string_view path, Route& r, google::protobuf::Message& op, const engine::Value& fields);
    Bytes frameRequest(std::string_view path, uint16_t id, google::protobuf::Message& envelope);
    uint16_t allotId(std::vector<ReplyCallback>& evicted);
    void handleFrame(uint16_t id, std::span<const uint8_t> body);
    void dispatchMsg(uint16_t id, std::span<const uint8_t> body);
    void dispatchPush(std::span<const uint8_t> body);
    void scheduleUpdateMessages();
    // A reply envelope for the next parse: the kept one when nothing holds on to it any more.
    std::shared_ptr<google::protobuf::Message> takeReplyEnvelope();
    void keepReplyEnvelope(std::shared_ptr<google::protobuf::Message> envelope);

    engine::Scheduler& _scheduler;
    EventDispatcher& _events;
    SocketTransport _transport;
    engine::Scheduler::Handle _sweep = 0;

    uint16_t _msgId = 0;
    ServerAddress _server;
    FrameCutter _cutter;  // holds `_restoreStr`
    std::vector<Pending> _messagesTab;  // by id; `waiting` marks the ids in use
    size_t _pendingCount = 0;
    std::vector<PushListenerPtr> _pushMsgListener;

    std::unordered_map<std::string, Route, TextHash, std::equal_to<>> _routes;  // nodes stay put
    Route* _lastRoute = nullptr;  // the route asked for last: a game sends one path many times
    // Kept between calls so that a send or a reply allocates nothing once they have grown; a
    // nested call (from a callback) uses fresh ones.
    std::unique_ptr<google::protobuf::Message> _request;
    // The route the kept request last carried and its operation message inside it: the next send
    // on that route clears only the operation (the envelope holds nothing else).
    const Route* _requestRoute = nullptr;
    google::protobuf::Message* _requestOperation = nullptr;
    bool _sending = false;
    std::shared_ptr<google::protobuf::Message> _spareReply;
    std::vector<FrameView> _views;
    Bytes _joined;
    bool _receiving = false;
};

struct SocketUtilTag {
    static constexpr const char name[] = "SocketUtil";
};
using SocketUtilGlobal = Global<SocketUtil, SocketUtilTag>;
inline SocketUtil& SocketUtil::instance() { return SocketUtilGlobal::get(); }

}  // namespace kv
