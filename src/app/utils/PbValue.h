#pragma once
// Protocol Buffers messages read and written by field name, with engine::Value on the game side.
// Names are descriptor names (`friend`, `delete`), never C++ accessor names.

#include <memory>
#include <string>
#include <string_view>

#include "engine/base/Value.h"

namespace google::protobuf {
class Message;
class FieldDescriptor;
}  // namespace google::protobuf

namespace kv::pb_value {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

// Walks `path` ("from.x") from `msg`, making each nested message present, and sets the last
// field to `value`. A map value for a message field sets its fields by their names; a list value
// for a repeated field appends its items. Nil sets nothing. On a name the message does not
// declare, or a value the field cannot hold (out of range, wrong kind), sets nothing and says
// why in `*why` (never the value itself: it may be a token).
bool setPath(Message& msg, std::string_view path, const engine::Value& value, std::string* why);
bool setField(Message& msg, const FieldDescriptor* field, const engine::Value& value, std::string* why);

// The present value of a field as a Value: scalars as numbers, texts and booleans; an enum as its
// number; a message as an object Value sharing ownership with `owner`; a repeated field as a list.
// `msg` must live inside `owner` (or be it).
engine::Value fieldValue(const std::shared_ptr<const Message>& owner, const Message& msg, const FieldDescriptor* field);

// A sub-message as a handle that keeps `owner` alive.
inline std::shared_ptr<const Message> alias(const std::shared_ptr<const Message>& owner, const Message& sub) {
    return std::shared_ptr<const Message>(owner, &sub);
}
engine::Value messageValue(const std::shared_ptr<const Message>& owner, const Message& sub);

}  // namespace kv::pb_value
