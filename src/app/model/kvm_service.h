#pragma once
// What the service objects share: request field maps, the five ways a result leaves a service
// (centre event, engine event, model update, GlobalVar field, the caller's function) and the
// one-second delayed engine event.
//
// A reply counts as failed when it is missing (a time-out) or carries an error word: an error
// reply brings an empty message whose defaults would otherwise pass for data.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/utils/SocketUtil.h"
#include "engine/base/Scheduler.h"
#include "engine/base/Value.h"

namespace kvm::service {

// A request field map; entries with a nil value are left out of the request.
engine::Value fields(std::initializer_list<std::pair<std::string_view, engine::Value>> entries);

// The reply as an event parameter (nil when there is none); read it with kv::pushMessage<T>.
inline engine::Value messageValue(const kv::MessagePtr& reply) {
    return reply ? engine::Value::object(reply) : engine::Value();
}

// A typed reply, or null when it is missing, of another type, or comes with an error word.
template <class T>
const T* okReply(const kv::MessagePtr& reply, const std::string& error) {
    if (!error.empty()) return nullptr;
    return kv::replyAs<T>(reply);
}

void centreEvent(std::string_view name, const engine::Value& param = engine::Value());
// An engine custom event with `usedata` as its `_usedata` (nil: no payload).
void engineEvent(std::string_view name, const engine::Value& usedata = engine::Value());
// The same, one second later: a timer of its own per call, owned by `owner` (unscheduling the
// owner's timers drops the events still waiting).
void engineEventLater(engine::Scheduler& scheduler, const void* owner, std::string_view name,
                      const engine::Value& usedata = engine::Value());

// Every field the message class declares (present or at its default) as a map: scalars as
// numbers, texts and booleans, enums as numbers, messages as maps, lists as lists. For records
// that screens read by field name (chip packages, coupons).
engine::Value messageRecord(const google::protobuf::Message& msg);

kv::SocketUtil& socket();

// The signed-in user's uid as GlobalVar holds it (decimal text); none before the first sign-in.
std::optional<uint32_t> signedInUid();

}  // namespace kvm::service
