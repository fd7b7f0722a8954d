// Reading request envelopes and addressing reply fields by path, through reflection, so that the
// dispatch table needs no per-package code.
#pragma once

#include <string>
#include <string_view>

#include "main.pb.h"

namespace standin {

struct RequestPath {
    std::string package;    // envelope field name, "" when the envelope sets none
    std::string operation;  // operation field name, "" when the package message sets none
    const google::protobuf::Message* message = nullptr;  // the operation message

    std::string text() const { return operation.empty() ? package : package + "." + operation; }
    bool complete() const { return message != nullptr; }
};

// Strict proto2 parse: a body with a missing required field does not parse either.
bool parseRequest(std::string_view body, kv::pb::main::Request& out);

// The first present package field and the first present operation field inside it (in field
// number order). Clients set exactly one of each; anything further is ignored.
RequestPath requestPath(const kv::pb::main::Request& req);

// Makes the package field of a response present and returns it.
google::protobuf::Message* replyPackage(kv::pb::main::Response& resp, const std::string& package);

// The operation's reply message inside the response, made present; nullptr when the package's
// Response declares no field of that name (operations that answer with nothing but an error word).
google::protobuf::Message* replyOperation(kv::pb::main::Response& resp, const std::string& package,
                                          const std::string& operation);

}  // namespace standin
