/*
 * Requests the bonuses and passes their outcomes on as delayed engine events. Each delayed event
 * is set up with this object's scheduler and the object itself as target, and the destructor
 * cancels by that same target. The spinner, the message box and the user record are reached
 * through globals that may be absent, and each is skipped then. Only the special bonus changes the
 * chip balance here, ahead of its event.
 */
#include "app/model/kvm_bonus.h"

#include "app/event_type.h"
#include "app/kavoria/kv_session_seams.h"
#include "app/kavoria/kvm_user.h"
#include "app/model/kvm_service.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/init.h"
#include "main.pb.h"

namespace kvm {

using kv::MessagePtr;
namespace pbb = kv::pb::bonus;

namespace {

// Without the native wrappers this does nothing, so PlatformHelper is not touched before they
// exist.
void nativeSpinner(bool show) {
    if (!cpphelper::NativeWrappers::find()) return;
    if (show) PlatformHelper::getInstance().showLoading();
    else PlatformHelper::getInstance().hideLoading();
}

}  // namespace

// Drops the events still waiting on their timers. Chips of a special bonus are not lost by this,
// as they are credited when the reply comes.
Bonus::~Bonus() { _scheduler.unscheduleAllForTarget(this); }

void Bonus::getDailyBonus() {
    service::socket().send("bonus.get_daily_bonus", engine::Value::nil(),
                           [this](const MessagePtr& reply, const std::string& error) {
                               if (!service::okReply<pbb::DailyBonus>(reply, error)) return;
                               service::engineEventLater(_scheduler, this, EventType::EVT_BONUS_GET_DAILY_BONUS,
                                                         service::messageValue(reply));
                           });
}

void Bonus::playDailyBonus() {
    // Shown before the send, so that the hide in the reply handler comes after it.
    nativeSpinner(true);
    service::socket().send("bonus.play_daily_bonus", engine::Value::nil(),
                           [this](const MessagePtr& reply, const std::string& error) {
                               // Hidden before the outcome is looked at, so the spinner is gone on
                               // success and also before the message box opens.
                               nativeSpinner(false);
                               if (!service::okReply<pbb::DailyBonusResponse>(reply, error)) {
                                   auto* seams = kv::SessionSeamsGlobal::find();
                                   // Both the seams object and its messageBox function may be
                                   // missing; the failure then ends quietly. The box's button runs
                                   // the whole method again, spinner included, with no limit on
                                   // the number of tries.
                                   if (seams && seams->messageBox) seams->messageBox(kTryAgain, [this] { playDailyBonus(); });
                                   return;
                               }
                               service::engineEventLater(_scheduler, this, EventType::EVT_BONUS_PLAY_DAILY_BONUS,
                                                         service::messageValue(reply));
                           });
}

void Bonus::playSpecBonus() {
    service::socket().send("bonus.play_spec_bonus", engine::Value::nil(),
                           [this](const MessagePtr& reply, const std::string& error) {
                               // A grant of 500 calls addChips(500) at once and sends the event
                               // later. A failure adds nothing, but the event still goes out with
                               // an empty value, so that a screen waiting for it is not left
                               // hanging.
                               const auto* granted = service::okReply<pbb::SpecialBonusResponse>(reply, error);
                               const bool ok = granted != nullptr;
                               // Credited when granted, whoever is on screen when the result shows.
                               if (granted) if (auto* user = kvm::UserGlobal::find()) user->addChips(granted->num());
                               service::engineEventLater(_scheduler, this, EventType::EVT_BONUS_PLAY_SPEC_BONUS,
                                                         ok ? service::messageValue(reply) : engine::Value());
                           });
}

void Bonus::playBigBonus() {
    service::socket().send("bonus.play_big_bonus", engine::Value::nil(),
                           [this](const MessagePtr& reply, const std::string& error) {
                               // This method does not show the spinner itself; it only clears one
                               // that was turned on elsewhere before the call.
                               nativeSpinner(false);
                               const bool ok = service::okReply<pbb::BigBonusResponse>(reply, error);
                               service::engineEventLater(_scheduler, this, EventType::EVT_BONUS_PLAY_BIG_BONUS,
                                                         ok ? service::messageValue(reply) : engine::Value());
                           });
}

}  // namespace kvm
