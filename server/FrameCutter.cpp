/*
 * Cuts incoming bytes into frames and builds outgoing ones. After each feed, call next until it
 * returns nothing, since one piece may complete several frames. _pos marks the first byte not yet
 * cut.
 */
#include "server/FrameCutter.h"

namespace standin {

void FrameCutter::feed(std::string_view bytes) {
    // Compact lazily so that a stream of small frames does not copy the buffer on every cut.
    if (_pos > 0 && (_pos == _buf.size() || _pos > 4096)) {
        _buf.erase(0, _pos);
        _pos = 0;
    }
    _buf.append(bytes.data(), bytes.size());
}

std::optional<Frame> FrameCutter::next() {
    if (pending() < kHeaderSize) return std::nullopt;
    const kv::wire::FrameHeader h = kv::wire::readHeader(_buf.data() + _pos);
    // Nothing has been consumed yet, so the next call reads the same header again once more bytes
    // have arrived.
    if (pending() < kHeaderSize + h.length) return std::nullopt;
    Frame f;
    f.id = h.id;
    f.body.assign(_buf, _pos + kHeaderSize, h.length);
    _pos += kHeaderSize + h.length;
    if (_pos == _buf.size()) {
        _buf.clear();
        _pos = 0;
    }
    return f;
}

void FrameCutter::reset() {
    _buf.clear();
    _pos = 0;
}

std::optional<std::string> encodeFrame(uint16_t id, std::string_view body) {
    if (body.size() > FrameCutter::kMaxBody) return std::nullopt;
    std::string out(FrameCutter::kHeaderSize, '\0');
    kv::wire::writeHeader(out.data(), body.size(), id);
    out.append(body.data(), body.size());
    return out;
}

}  // namespace standin
