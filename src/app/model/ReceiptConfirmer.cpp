#include "app/model/ReceiptConfirmer.h"

#include <algorithm>

#include "app/kavoria/kv_log.h"
#include "app/model/kvm_service.h"
#include "app/utils/InfoTools.h"
#include "main.pb.h"

namespace kvm {

using kv::ReceiptBook;

ReceiptConfirmer::ReceiptConfirmer(std::string platform) : _platform(std::move(platform)) {}
ReceiptConfirmer::~ReceiptConfirmer() { *_alive = false; }

std::string ReceiptConfirmer::pathFor(ReceiptBook::Kind kind, const std::string& platform) {
    const std::string store = platform == "android" ? "google" : "apple";
    return (kind == ReceiptBook::Kind::BoxDay ? "bonus." : "payment.") + store;
}

ReceiptConfirmer::Outcome ReceiptConfirmer::classify(const std::string& error) {
    if (error.empty()) return Outcome::Confirmed;
    // The server has judged the receipt itself and will answer the same however often it is
    // sent: a receipt it cannot read, one used already, a product it does not sell, a box-day
    // sale that is over (a sale never opens again for an old receipt).
    if (error == "PAYMENT_RECEIPT_INVALID" || error == "PAYMENT_RECEIPT_USED" || error == "PAYMENT_PRODUCT_UNKNOWN" ||
        error == "BONUS_SALE_NONE")
        return Outcome::Refused;
    // No answer, the server's own trouble, a lost sign-in, or a word this game does not know:
    // the receipt may still be booked later, so it is kept.
    return Outcome::Failed;
}

bool ReceiptConfirmer::inFlight(const std::string& receipt) const {
    return std::find(_inFlight.begin(), _inFlight.end(), receipt) != _inFlight.end();
}

void ReceiptConfirmer::confirm(const ReceiptBook::Entry& entry, std::optional<int64_t> couponId, Done done) {
    ReceiptBook::keep(entry);
    const std::string path = pathFor(entry.kind, _platform);
    engine::Value fields = engine::Value::map();
    fields["receipt"] = entry.receipt;
    if (entry.kind == ReceiptBook::Kind::Wheel) fields["wheel"] = 1;
    if (entry.kind == ReceiptBook::Kind::Store && couponId) fields["coupon_id"] = *couponId;
    _inFlight.push_back(entry.receipt);
    auto alive = _alive;
    service::socket().send(path, fields, [this, alive, entry, couponId, done](const kv::MessagePtr& reply,
                                                                            const std::string& error) {
        if (!*alive) return;
        std::erase(_inFlight, entry.receipt);
        if (error == "PAYMENT_COUPON_INVALID" && couponId) {
            logWARNING("purchase: the coupon was not taken; confirming the receipt without it");
            confirm(entry, std::nullopt, done);
            return;
        }
        const Outcome outcome = classify(error);
        if (outcome == Outcome::Confirmed || outcome == Outcome::Refused) ReceiptBook::forget(entry.receipt);
        if (outcome == Outcome::Refused) logERROR("purchase: the server refused a receipt: " + error);
        if (done) done(outcome, reply, error);
    });
}

void ReceiptConfirmer::confirmKept() {
    for (auto& e : ReceiptBook::kept()) {
        if (inFlight(e.receipt)) continue;
        if (std::any_of(_queue.begin(), _queue.end(), [&](const auto& q) { return q.receipt == e.receipt; })) continue;
        _queue.push_back(e);
    }
    if (!_draining) confirmNextKept();
}

void ReceiptConfirmer::confirmNextKept() {
    while (!_queue.empty() && inFlight(_queue.front().receipt)) _queue.erase(_queue.begin());
    if (_queue.empty()) {
        _draining = false;
        if (_bookedAny) {
            _bookedAny = false;
            // The server holds the booked chips; show its balance rather than adding locally,
            // which could count a purchase the balance already holds.
            if (auto uid = service::signedInUid()) kv::InfoTools::instance().getUserInfoWithUid(*uid, true);
        }
        return;
    }
    _draining = true;
    auto entry = _queue.front();
    _queue.erase(_queue.begin());
    confirm(entry, std::nullopt, [this](Outcome outcome, const kv::MessagePtr&, const std::string& error) {
        if (outcome == Outcome::Confirmed) _bookedAny = true;
        if (outcome == Outcome::Failed && error == kv::SocketUtil::kTimeOut) {
            // No answer: the connection is gone; the rest waits for the next sign-in.
            _queue.clear();
            _draining = false;
            return;
        }
        // A receipt the server answered, kept or not, never holds up the ones behind it.
        confirmNextKept();
    });
}

}  // namespace kvm
