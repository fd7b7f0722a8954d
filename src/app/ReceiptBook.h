#pragma once
// Store receipts the server has not confirmed yet. Every receipt the native store hands over is
// written here, in the saved state of the signed-in player, before any screen sees it, and stays
// until the server has answered its confirmation (booked, or refused for good). A crash, a closed
// screen or a lost reply therefore never loses a paid purchase: what is left is confirmed again
// at the next sign-in.

#include <optional>
#include <string>
#include <vector>

namespace kv {

class ReceiptBook {
public:
    // What a receipt pays for decides how it is confirmed: a package of the chip store, the
    // buy-again of the multiplier wheel (same package, confirmed with `wheel` 1), or the box-day
    // sale (its own request).
    enum class Kind { Store, Wheel, BoxDay };

    struct Entry {
        std::string product;  // the product id the game asked the store for
        std::string receipt;
        Kind kind = Kind::Store;
        bool operator==(const Entry&) const = default;
    };

    static constexpr const char kKey[] = "kept_receipts";

    // Adds the receipt (once) and saves at once.
    static void keep(const Entry& entry);
    // Drops the receipt after the server's definite answer; saves at once.
    static void forget(const std::string& receipt);
    static std::vector<Entry> kept();
    static std::optional<Entry> find(const std::string& receipt);

    static const char* kindName(Kind kind);
    static std::optional<Kind> kindFromName(const std::string& name);
};

}  // namespace kv
