// Store receipts of the desktop store stand-in, "sandbox:<product>:<16 lower-case hex digits>",
// and the book of the ones already used. A nonce is booked once; the same account sending the
// same receipt on the same path again (a retry after a lost reply) gets the first reply again.
#pragma once

#include <optional>
#include <string>

#include <google/protobuf/message.h>

#include "server/Profile.h"

namespace standin {

inline constexpr const char* kErrReceiptInvalid = "PAYMENT_RECEIPT_INVALID";
inline constexpr const char* kErrReceiptUsed = "PAYMENT_RECEIPT_USED";
inline constexpr const char* kErrProductUnknown = "PAYMENT_PRODUCT_UNKNOWN";

struct SandboxReceipt {
    std::string product;  // the last "."-separated piece of the product id
    std::string nonce;
};
std::optional<SandboxReceipt> parseReceipt(const std::string& receipt);
// What the store is asked for when the game buys a product id.
std::string storeProduct(const std::string& productId);

enum class ReceiptCheck { Fresh, Replay, Used };
// Replay fills reply with the booked reply.
ReceiptCheck checkReceipt(const Globals& g, const SandboxReceipt& r, uint32_t uid, const std::string& path,
                          google::protobuf::Message& reply);
void bookReceipt(Globals& g, const SandboxReceipt& r, uint32_t uid, const std::string& path,
                 const google::protobuf::Message& reply);

}  // namespace standin
