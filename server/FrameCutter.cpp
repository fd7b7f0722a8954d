#include "server/FrameCutter.h"

namespace standin {

namespace {
uint16_t readU16(const std::string& s, std::size_t at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]));
}
}  // namespace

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
    const std::size_t len = readU16(_buf, _pos);
    if (pending() < kHeaderSize + len) return std::nullopt;
    Frame f;
    f.id = readU16(_buf, _pos + 2);
    f.body.assign(_buf, _pos + kHeaderSize, len);
    _pos += kHeaderSize + len;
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
    std::string out;
    out.reserve(FrameCutter::kHeaderSize + body.size());
    out.push_back(static_cast<char>((body.size() >> 8) & 0xFF));
    out.push_back(static_cast<char>(body.size() & 0xFF));
    out.push_back(static_cast<char>((id >> 8) & 0xFF));
    out.push_back(static_cast<char>(id & 0xFF));
    out.append(body.data(), body.size());
    return out;
}

}  // namespace standin
