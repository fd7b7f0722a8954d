/*
 * Parses sandbox receipts and keeps the book that stops one from being credited twice. A caller
 * parses first, then checks the nonce against the book, and books it with the finished reply only
 * when the check says Fresh. The reply is stored as hex and parsed back for a retry.
 */
#include "server/Receipts.h"

#include <algorithm>

namespace standin {

namespace {

bool productChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// Serialized messages can hold bytes that are not valid UTF-8, which JSON strings cannot carry;
// hex can. The loop variable is unsigned so that the shift gives an index from 0 to 15.
std::string toHex(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nib(hex[i]), lo = nib(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

}  // namespace

// "sandbox:pack1:0123456789abcdef" gives product "pack1" and the 16 digits as nonce. The product
// ends at the first colon after the prefix, and a further colon fails the nonce check.
std::optional<SandboxReceipt> parseReceipt(const std::string& receipt) {
    const std::string prefix = "sandbox:";
    if (receipt.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const auto colon = receipt.find(':', prefix.size());
    if (colon == std::string::npos) return std::nullopt;
    SandboxReceipt r;
    r.product = receipt.substr(prefix.size(), colon - prefix.size());
    r.nonce = receipt.substr(colon + 1);
    if (r.product.empty() || r.product.size() > 64 || !std::all_of(r.product.begin(), r.product.end(), productChar))
        return std::nullopt;
    if (r.nonce.size() != 16 ||
        !std::all_of(r.nonce.begin(), r.nonce.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
        return std::nullopt;
    return r;
}

std::string storeProduct(const std::string& productId) {
    const auto dot = productId.rfind('.');
    return dot == std::string::npos ? productId : productId.substr(dot + 1);
}

// Reply is written only when uid and path match. A stored reply that cannot be read back counts as
// Used, not Fresh, so the nonce is never booked again.
ReceiptCheck checkReceipt(const Globals& g, const SandboxReceipt& r, uint32_t uid, const std::string& path,
                          google::protobuf::Message& reply) {
    auto it = g.receipts.find(r.nonce);
    if (it == g.receipts.end()) return ReceiptCheck::Fresh;
    if (it->second.uid != uid || it->second.path != path) return ReceiptCheck::Used;
    const auto bytes = fromHex(it->second.replyHex);
    if (!bytes || !reply.ParseFromString(*bytes)) return ReceiptCheck::Used;
    return ReceiptCheck::Replay;
}

// Overwrites an entry with the same nonce, so call it only after checkReceipt has returned Fresh.
void bookReceipt(Globals& g, const SandboxReceipt& r, uint32_t uid, const std::string& path,
                 const google::protobuf::Message& reply) {
    g.receipts[r.nonce] = ReceiptRecord{uid, path, toHex(reply.SerializeAsString())};
}

}  // namespace standin
