#pragma once
// Frames on the game connection, laid out as src/app/pb/FrameLayout.h says.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/app/pb/FrameLayout.h"

namespace standin {

struct Frame {
    uint16_t id = 0;
    std::string body;
};

// Cuts a byte stream into frames. Bytes of an incomplete frame stay until more arrive; since the
// length field is 16 bits, at most one header plus 65535 body bytes wait at any time.
class FrameCutter {
public:
    static constexpr std::size_t kHeaderSize = kv::wire::kHeaderSize;
    static constexpr std::size_t kMaxBody = kv::wire::kMaxBody;

    void feed(std::string_view bytes);
    // The next whole frame, or nothing when the kept bytes hold none yet.
    std::optional<Frame> next();
    std::size_t pending() const { return _buf.size() - _pos; }
    void reset();

private:
    std::string _buf;
    std::size_t _pos = 0;
};

// The frame bytes, or nothing when the body is too long for the length field.
std::optional<std::string> encodeFrame(uint16_t id, std::string_view body);

}  // namespace standin
