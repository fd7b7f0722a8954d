/*
 * Turns a request body into a package name, an operation name and the operation's message, and
 * makes the matching reply fields present. It works through protobuf reflection over the generated
 * envelope types, so a new package or operation needs no change here. requestPath reads the
 * envelope that parseRequest filled, and the reply functions take the same two names. No state is
 * kept between calls.
 */
#include "server/Envelope.h"

#include <vector>

namespace standin {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

bool parseRequest(std::string_view body, kv::pb::main::Request& out) {
    return out.ParseFromArray(body.data(), static_cast<int>(body.size()));
}

namespace {
const FieldDescriptor* firstMessageField(const Message& m) {
    std::vector<const FieldDescriptor*> fields;
    m.GetReflection()->ListFields(m, &fields);
    for (const auto* f : fields)
        if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !f->is_repeated()) return f;
    return nullptr;
}
}  // namespace

// The returned message pointer points into req, so req must outlive the path. A package without an
// operation gives a package name and a null message.
RequestPath requestPath(const kv::pb::main::Request& req) {
    RequestPath p;
    const FieldDescriptor* pkg = firstMessageField(req);
    if (!pkg) return p;
    p.package = pkg->name();
    const Message& pkgMsg = req.GetReflection()->GetMessage(req, pkg);
    const FieldDescriptor* op = firstMessageField(pkgMsg);
    if (!op) return p;
    p.operation = op->name();
    p.message = &pkgMsg.GetReflection()->GetMessage(pkgMsg, op);
    return p;
}

Message* replyPackage(kv::pb::main::Response& resp, const std::string& package) {
    const FieldDescriptor* f = resp.GetDescriptor()->FindFieldByName(package);
    if (!f || f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || f->is_repeated()) return nullptr;
    return resp.GetReflection()->MutableMessage(&resp, f);
}

// Both names are checked before anything is made present, so a failed lookup does not leave an
// empty package field in the response.
Message* replyOperation(kv::pb::main::Response& resp, const std::string& package, const std::string& operation) {
    const FieldDescriptor* pf = resp.GetDescriptor()->FindFieldByName(package);
    if (!pf || pf->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || pf->is_repeated()) return nullptr;
    const FieldDescriptor* of = pf->message_type()->FindFieldByName(operation);
    if (!of || of->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE || of->is_repeated()) return nullptr;
    Message* pkg = resp.GetReflection()->MutableMessage(&resp, pf);
    return pkg->GetReflection()->MutableMessage(pkg, of);
}

}  // namespace standin
