/*
 * Gives the service objects their common path: build a request map, send it over the shared
 * socket, then pass the result on as an event. Centre events go straight to the event centre,
 * while engine events pass through the session seams. Protobuf replies become engine values by
 * reflection, where messageRecord and scalar call each other to descend into nested messages. The
 * functions keep no state of their own.
 */
#include "app/model/kvm_service.h"

#include <charconv>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "app/GlobalVar.h"
#include "app/kavoria/kv_event_dispatcher.h"
#include "app/kavoria/kv_session_seams.h"

namespace kvm::service {

engine::Value fields(std::initializer_list<std::pair<std::string_view, engine::Value>> entries) {
    engine::Value f = engine::Value::map();
    for (const auto& [k, v] : entries)
        if (!v.isNil()) f[k] = v;
    return f;
}

void centreEvent(std::string_view name, const engine::Value& param) { kv::EventCenter().sendEvent(name, param); }

void engineEvent(std::string_view name, const engine::Value& usedata) {
    // With no session seams installed the event is dropped silently.
    if (auto* seams = kv::SessionSeamsGlobal::find()) seams->dispatchEngineEvent(name, usedata);
}

void engineEventLater(engine::Scheduler& scheduler, const void* owner, std::string_view name,
                      const engine::Value& usedata) {
    // The name is copied into a string because a string_view does not keep its text alive until
    // the timer fires.
    scheduler.scheduleOnce([n = std::string(name), usedata](float) { engineEvent(n, usedata); },
                           engine::TimerTarget(owner), 1.0f);
}

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// An index of -1 reads a singular field, 0 or more one element of a repeated field. The two must
// match the field's kind, since protobuf reflection treats the wrong accessor as a fatal error.
engine::Value scalar(const Message& m, const FieldDescriptor* f, int index) {
    const auto* r = m.GetReflection();
    const bool rep = index >= 0;
    switch (f->cpp_type()) {
        case FieldDescriptor::CPPTYPE_INT32: return rep ? r->GetRepeatedInt32(m, f, index) : r->GetInt32(m, f);
        case FieldDescriptor::CPPTYPE_INT64: return rep ? r->GetRepeatedInt64(m, f, index) : r->GetInt64(m, f);
        case FieldDescriptor::CPPTYPE_UINT32: return rep ? r->GetRepeatedUInt32(m, f, index) : r->GetUInt32(m, f);
        case FieldDescriptor::CPPTYPE_UINT64:
            return static_cast<int64_t>(rep ? r->GetRepeatedUInt64(m, f, index) : r->GetUInt64(m, f));
        case FieldDescriptor::CPPTYPE_DOUBLE: return rep ? r->GetRepeatedDouble(m, f, index) : r->GetDouble(m, f);
        case FieldDescriptor::CPPTYPE_FLOAT: return rep ? r->GetRepeatedFloat(m, f, index) : r->GetFloat(m, f);
        case FieldDescriptor::CPPTYPE_BOOL: return rep ? r->GetRepeatedBool(m, f, index) : r->GetBool(m, f);
        case FieldDescriptor::CPPTYPE_ENUM: return rep ? r->GetRepeatedEnumValue(m, f, index) : r->GetEnumValue(m, f);
        case FieldDescriptor::CPPTYPE_STRING: return rep ? r->GetRepeatedString(m, f, index) : r->GetString(m, f);
        case FieldDescriptor::CPPTYPE_MESSAGE:
            // An unset singular message yields its default instance, so it turns into a map of
            // defaults and not into nil.
            return messageRecord(rep ? r->GetRepeatedMessage(m, f, index) : r->GetMessage(m, f));
    }
    return {};
}

}  // namespace

engine::Value messageRecord(const Message& msg) {
    engine::Value out = engine::Value::map();
    const auto* d = msg.GetDescriptor();
    const auto* r = msg.GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
        const FieldDescriptor* f = d->field(i);
        if (f->is_repeated()) {
            // Filled even when the field has no elements, so a reader finds an empty list under
            // the name.
            engine::Value list = engine::Value::list();
            const int n = r->FieldSize(msg, f);
            for (int k = 0; k < n; ++k) list.push(scalar(msg, f, k));
            out[f->name()] = std::move(list);
        } else {
            out[f->name()] = scalar(msg, f, -1);
        }
    }
    return out;
}

kv::SocketUtil& socket() { return kv::SocketUtil::instance(); }

std::optional<uint32_t> signedInUid() {
    const GlobalVarTable* g = GlobalVarGlobal::find();
    if (!g || g->g_userId.empty()) return std::nullopt;
    uint32_t uid = 0;
    const char* b = g->g_userId.data();
    const char* e = b + g->g_userId.size();
    auto [p, ec] = std::from_chars(b, e, uid);
    // The whole text must be one number that fits 32 bits: "12a" stops the parse before the end
    // and "4294967296" is out of range, so both give none.
    if (ec != std::errc() || p != e) return std::nullopt;
    return uid;
}

}  // namespace kvm::service
