#pragma once
// Confirms store receipts with the server: the chip store's and the buy-again wheel's on
// "payment.apple"/"payment.google", the box-day sale's on "bonus.apple"/"bonus.google" (by the
// device's platform; any platform but "android" counts as "ios"). Every receipt it confirms is in
// the ReceiptBook; it leaves the book only on the server's definite answer, so a time-out or a
// passing server fault keeps it for another try and for the next sign-in. The server books a
// receipt once and answers a repeat with its first reply.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ReceiptBook.h"
#include "app/kavoria/kv_global.h"
#include "app/utils/SocketUtil.h"

namespace kvm {

class ReceiptConfirmer {
public:
    enum class Outcome {
        Confirmed,  // booked now or before; the reply is the server's
        Refused,    // the server will never book this receipt (invalid, used elsewhere, unknown product)
        Failed,     // no answer or a passing fault: the receipt stays kept
    };
    using Done = std::function<void(Outcome outcome, const kv::MessagePtr& reply, const std::string& error)>;

    // `platform` is the device's ("ios", "android", ...), which picks the confirmation's path.
    explicit ReceiptConfirmer(std::string platform = {});
    ~ReceiptConfirmer();
    ReceiptConfirmer(const ReceiptConfirmer&) = delete;
    ReceiptConfirmer& operator=(const ReceiptConfirmer&) = delete;

    static std::string pathFor(kv::ReceiptBook::Kind kind, const std::string& platform);
    static Outcome classify(const std::string& error);

    // Sends the confirmation of a kept receipt (a store purchase may name a coupon). A coupon the
    // server no longer takes is dropped and the receipt sent again without it: the player paid.
    void confirm(const kv::ReceiptBook::Entry& entry, std::optional<int64_t> couponId, Done done);

    // Every kept receipt that no screen is confirming, one after another; booked chips are then
    // read back from the server (the own user info), never added twice locally. Run at sign-in
    // and for a receipt that arrived with no screen waiting for it.
    void confirmKept();

    bool inFlight(const std::string& receipt) const;

private:
    void confirmNextKept();

    std::string _platform;
    std::vector<std::string> _inFlight;
    std::vector<kv::ReceiptBook::Entry> _queue;
    bool _draining = false;
    bool _bookedAny = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

struct ReceiptConfirmerTag {
    static constexpr const char name[] = "gReceipts";
};
using ReceiptConfirmerGlobal = kv::Global<ReceiptConfirmer, ReceiptConfirmerTag>;
inline ReceiptConfirmer& gReceipts() { return ReceiptConfirmerGlobal::get(); }

}  // namespace kvm
