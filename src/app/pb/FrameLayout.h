#pragma once
// One frame on the game connection, as the client (app/utils/SocketUtil) and the stand-in server
// (server/FrameCutter) both write and cut it: a 2-byte body length, a 2-byte id, then the body;
// numbers big-endian. Id 0 is a push from the server, or the heartbeat when the body is empty.

#include <cstddef>
#include <cstdint>

namespace kv::wire {

inline constexpr std::size_t kHeaderSize = 4;
inline constexpr std::size_t kMaxBody = 0xFFFF;  // what the length field holds
inline constexpr uint16_t kPushId = 0;

struct FrameHeader {
    std::size_t length = 0;  // of the body
    uint16_t id = 0;
};

// Reads the kHeaderSize bytes at `p` (bytes of any 8-bit type).
template <class Byte>
constexpr FrameHeader readHeader(const Byte* p) {
    auto u8 = [](Byte b) { return static_cast<std::size_t>(static_cast<unsigned char>(b)); };
    return {(u8(p[0]) << 8) | u8(p[1]), static_cast<uint16_t>((u8(p[2]) << 8) | u8(p[3]))};
}

// Writes the header of a body of `length` bytes (at most kMaxBody) to the kHeaderSize bytes at `p`.
template <class Byte>
constexpr void writeHeader(Byte* p, std::size_t length, uint16_t id) {
    p[0] = static_cast<Byte>((length >> 8) & 0xFF);
    p[1] = static_cast<Byte>(length & 0xFF);
    p[2] = static_cast<Byte>((id >> 8) & 0xFF);
    p[3] = static_cast<Byte>(id & 0xFF);
}

}  // namespace kv::wire
