// Every request handler of the stand-in server on arbitrary operation messages. The first two
// bytes pick a package of the envelope and an operation in it (by reflection, so every package
// and operation is reached); the rest is parsed, leniently, as that operation's message. The
// request goes over a real loopback connection of a signed-in test-mode server, and the harness
// waits for its answer: every request must be answered, with a reply that parses.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <asio.hpp>
#include <google/protobuf/descriptor.h>

#include "main.pb.h"
#include "server/FrameCutter.h"
#include "server/Server.h"
#include "server/Services.h"
#include "server/World.h"

namespace {

namespace pb = kv::pb;
using google::protobuf::FieldDescriptor;

standin::Options fuzzOptions() {
    standin::Options o;
    o.testMode = true;
    o.quiet = true;
    o.accountsPerSecond = 1000000;
    return o;
}

struct Rig {
    asio::io_context io;
    standin::Server server{io, fuzzOptions()};
    standin::World world{server};
    asio::ip::tcp::socket client{io};
    standin::FrameCutter cutter;
    std::string token;
    uint16_t nextId = 1;

    Rig() {
        world.clock.freeze(1700000000000);
        world.rng.seed(1);
        standin::registerAll(server, world);
        server.start();
        client.connect({asio::ip::address_v4::loopback(), server.port()});
        client.set_option(asio::ip::tcp::no_delay(true));
        pb::main::Request login;
        login.mutable_auth()->mutable_login_by_token()->set_token("");
        token = call(login).auth().login_by_token().token();
        if (token.empty()) std::abort();
    }

    // Sends one request and drives the loop until its answer is there (pushes are skipped).
    pb::main::Response call(const pb::main::Request& req) {
        const uint16_t id = nextId;
        nextId = nextId == 65535 ? 1 : static_cast<uint16_t>(nextId + 1);
        const auto frame = standin::encodeFrame(id, req.SerializePartialAsString());
        if (!frame) std::abort();
        asio::write(client, asio::buffer(*frame));
        std::array<char, 65536> buf{};
        for (long spins = 0; spins < 10000000; ++spins) {
            while (auto f = cutter.next()) {
                if (f->id != id) continue;
                pb::main::Response r;
                if (!r.ParseFromString(f->body)) std::abort();  // the server's replies always parse
                return r;
            }
            io.poll();
            asio::error_code ec;
            if (client.available(ec) > 0) {
                const std::size_t n = client.read_some(asio::buffer(buf), ec);
                if (ec) std::abort();
                cutter.feed(std::string_view(buf.data(), n));
            }
        }
        std::abort();  // a request that is never answered
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Rig rig;
    if (size < 2) return 0;
    pb::main::Request req;
    const auto* desc = req.GetDescriptor();
    const FieldDescriptor* package = desc->field(data[0] % desc->field_count());
    if (package->type() != FieldDescriptor::TYPE_MESSAGE) return 0;
    auto* pkg = req.GetReflection()->MutableMessage(&req, package);
    const auto* pdesc = pkg->GetDescriptor();
    if (pdesc->field_count() == 0) return 0;
    const FieldDescriptor* op = pdesc->field(data[1] % pdesc->field_count());
    if (op->type() != FieldDescriptor::TYPE_MESSAGE) return 0;
    auto* msg = pkg->GetReflection()->MutableMessage(pkg, op);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    if (!msg->ParsePartialFromString(rest)) msg->Clear();
    // The server drops (unanswered) an envelope that misses a required field; nothing to wait for.
    if (!req.IsInitialized() || req.ByteSizeLong() > standin::FrameCutter::kMaxBody) return 0;
    rig.call(req);
    // Whatever the request did to the session (a logout, another account), the next input starts
    // signed in as the same account.
    if (package->name() == "auth") {
        pb::main::Request login;
        login.mutable_auth()->mutable_login_by_token()->set_token(rig.token);
        if (!rig.call(login).system().error().empty()) std::abort();
    }
    return 0;
}
