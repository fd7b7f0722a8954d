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
#include <vector>

#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_global.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"

namespace google::protobuf {
class Message;
}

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

// Where the bytes go. The CoreHelper wrapper fills it; tests record.
struct SocketTransport {
    std::function<void(const std::string& host, int port)> connect;
    std::function<void(std::span<const uint8_t> bytes)> sendMsg;
    std::function<void()> close;
};

struct Frame {
    uint16_t id = 0;
    Bytes body;
};

// Cuts a byte stream into frames. Bytes of an incomplete frame wait for the next feed.
class FrameCutter {
public:
    // Appends every whole frame to `out`, in order.
    void feed(std::span<const uint8_t> bytes, std::vector<Frame>& out);
    void reset() { _kept.clear(); }
    size_t keptBytes() const { return _kept.size(); }

private:
    Bytes _kept;
};

class SocketUtil {
public:
    static constexpr std::string_view PATH_DILIMITER = ".";
    static constexpr uint16_t MSG_ID_PUSH = 0;
    static constexpr uint16_t MSG_ID_MIN = 1;
    static constexpr uint16_t MSG_ID_MAX = 300;
    static constexpr int64_t MSG_TIME_OUT = 6;       // whole seconds a request may wait
    static constexpr float kSweepInterval = 18.0f;   // seconds between time-out sweeps
    static constexpr size_t kMaxBody = 0xFFFF;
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
    void close();
    void dropPartialFrame() { _cutter.reset(); }

    static Bytes pack(uint16_t id, std::span<const uint8_t> body);

    // Inspection.
    uint16_t msgId() const { return _msgId; }
    size_t pendingCount() const { return _messagesTab.size(); }
    bool isPending(uint16_t id) const { return _messagesTab.count(id) != 0; }
    size_t keptBytes() const { return _cutter.keptBytes(); }
    size_t pushListenerCount() const { return _pushMsgListener.size(); }

private:
    struct Pending {
        std::string path;
        ReplyCallback callback;
        int64_t sendTime = 0;
    };

    uint16_t allotId(std::vector<ReplyCallback>& evicted);
    void handleFrame(const Frame& frame);
    void dispatchMsg(uint16_t id, const Bytes& body);
    void dispatchPush(const Bytes& body);
    void scheduleUpdateMessages();

    engine::Scheduler& _scheduler;
    EventDispatcher& _events;
    SocketTransport _transport;
    engine::Scheduler::Handle _sweep = 0;

    uint16_t _msgId = 0;
    FrameCutter _cutter;  // holds `_restoreStr`
    std::map<uint16_t, Pending> _messagesTab;
    std::vector<PushListenerPtr> _pushMsgListener;
};

struct SocketUtilTag {
    static constexpr const char name[] = "SocketUtil";
};
using SocketUtilGlobal = Global<SocketUtil, SocketUtilTag>;
inline SocketUtil& SocketUtil::instance() { return SocketUtilGlobal::get(); }

}  // namespace kv
