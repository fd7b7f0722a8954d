// Random bytes in random-sized chunks through the server's frame cutter and envelope reading.
// Chunking must never change what is cut, and nothing read from a frame may crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/Envelope.h"
#include "server/FrameCutter.h"

namespace {

struct Cut {
    std::vector<standin::Frame> frames;
    std::size_t pending = 0;
};

Cut cutAll(std::string_view stream, uint8_t seed) {
    standin::FrameCutter cutter;
    Cut out;
    uint32_t state = seed * 2654435761u + 1;
    std::size_t at = 0;
    while (at < stream.size()) {
        // seed 0 feeds everything at once; any other seed feeds chunks of 1 to 64 bytes.
        std::size_t n = stream.size() - at;
        if (seed != 0) {
            state = state * 1664525u + 1013904223u;
            n = std::min<std::size_t>(n, 1 + (state >> 24) % 64);
        }
        cutter.feed(stream.substr(at, n));
        at += n;
        while (auto f = cutter.next()) out.frames.push_back(std::move(*f));
    }
    out.pending = cutter.pending();
    return out;
}

void readEnvelopes(const standin::Frame& f) {
    kv::pb::main::Request req;
    if (standin::parseRequest(f.body, req)) {
        const auto path = standin::requestPath(req);
        if (path.complete() && (path.package.empty() || path.operation.empty())) std::abort();
        kv::pb::main::Response reply;
        standin::replyPackage(reply, path.package);
        standin::replyOperation(reply, path.package, path.operation);
        std::string bytes;
        if (!reply.SerializeToString(&bytes)) std::abort();
        // What parsed once must parse again after writing it back.
        kv::pb::main::Request again;
        if (!again.ParseFromString(req.SerializeAsString())) std::abort();
        if (standin::requestPath(again).text() != path.text()) std::abort();
    }
    kv::pb::main::Response resp;
    (void)resp.ParsePartialFromString(f.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Cut chunked = cutAll(stream, data[0]);
    const Cut whole = cutAll(stream, 0);

    std::size_t total = chunked.pending;
    for (const auto& f : chunked.frames) total += standin::FrameCutter::kHeaderSize + f.body.size();
    if (total != stream.size() || chunked.pending != whole.pending ||
        chunked.frames.size() != whole.frames.size())
        std::abort();
    for (std::size_t i = 0; i < chunked.frames.size(); ++i) {
        if (chunked.frames[i].id != whole.frames[i].id || chunked.frames[i].body != whole.frames[i].body) std::abort();
        auto again = standin::encodeFrame(chunked.frames[i].id, chunked.frames[i].body);
        if (!again) std::abort();
        readEnvelopes(chunked.frames[i]);
    }
    return 0;
}
