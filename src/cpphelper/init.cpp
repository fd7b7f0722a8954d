/*
 * Joins the native helpers to the script-side wrappers for the lifetime of a NativeWrappers
 * object. The constructor builds the wrappers, publishes itself through g_current, redirects the
 * native log and sets one Bridge as listener on the four helpers; the destructor undoes this. Most
 * answers run from a helper through the Bridge to a global callback, which gets back to the
 * wrappers with find. Voice answers and engine events leave through the seams instead.
 */
#include "cpphelper/init.h"

#include <stdexcept>

#include "app/kavoria/kv_log.h"

namespace cpphelper {

namespace {
// Null while no NativeWrappers exists: find passes that null on, and the getInstance functions
// turn it into an exception.
NativeWrappers* g_current = nullptr;
}

// Turns each native answer into the call of its global callback.
class NativeWrappers::Bridge : public native::CoreHelperListener,
                               public native::FbHelperListener,
                               public native::PlatformHelperListener,
                               public native::PurchaseHelperListener {
public:
    explicit Bridge(NativeWrappers& owner) : _owner(owner) {}

    // The leading :: is needed in these forwards: inside the class the plain name finds the member
    // itself, which would then call itself without end.
    void onConnected() override { ::onConnected(); }
    void onClosed() override { ::onClosed(); }
    void onError(int code) override { ::onError(code); }
    void receiveMsg(std::span<const uint8_t> bytes) override { ::receiveMsg(bytes); }
    void onReconnect() override { ::onReconnect(); }
    // Goes to _owner rather than through find, so the event leaves by the seams of the object that
    // owns this Bridge.
    void onForegroundKillConnect() override { _owner.dispatchEngineEvent("FOREGROUND_KILL_CONNECT"); }

    void fbLoginCallback(bool ok, const std::string& uid, const std::string& name, const std::string& token) override {
        ::fbLoginCallback(ok, uid, name, token);
    }
    void getFbUserInfoCallback(bool ok, const engine::Value& info) override { ::getFbUserInfoCallback(ok, info); }
    void getFbInviteFriendsCallback(bool ok, const std::vector<FacebookFriendEntry>& f) override {
        ::getFbInviteFriendsCallback(ok, f);
    }
    void fbInviteFriendsCallback(bool ok, const std::string& id, const std::vector<std::string>& uids) override {
        ::fbInviteFriendsCallback(ok, id, uids);
    }
    void getAllFriendsCallback(bool ok, const std::vector<FacebookFriendEntry>& f) override {
        ::getAllFriendsCallback(ok, f);
    }
    void fbGiftFriendsCallback(bool ok, const std::string& id, const std::vector<std::string>& uids) override {
        ::fbGiftFriendsCallback(ok, id, uids);
    }
    void getFbReceiveGiftsCallback(bool ok, const std::vector<FacebookGiftEntry>& g) override {
        ::getFbReceiveGiftsCallback(ok, g);
    }
    void fbReceiveGiftsCallback(bool ok, const std::vector<std::string>& ids) override {
        ::fbReceiveGiftsCallback(ok, ids);
    }
    void fbShareCallback(bool ok) override { ::fbShareCallback(ok); }

    void sendEmailCallback(bool ok) override { ::sendEmailCallback(ok); }
    void getNSDefaultStringCallback(const std::string& v) override { ::getNSDefaultStringCallback(v); }
    void chatSpeak_sendVolice(const std::string& id, int64_t ms) override {
        // The seam is read at each answer, so a chat panel can be bound or replaced after the
        // wrappers are built.
        if (auto& f = _owner._seams.voice.chatSpeak_sendVolice) f(id, ms);
    }
    void chatSpeak_receiveVolice(const std::string& id, int64_t uid, int64_t ms) override {
        if (auto& f = _owner._seams.voice.chatSpeak_receiveVolice) f(id, uid, ms);
    }
    void chatSpeak_voiceTooShort() override {
        if (auto& f = _owner._seams.voice.chatSpeak_voiceTooShort) f();
    }

    void purchaseCallback(const std::string& receipt) override { ::purchaseCallback(receipt); }
    void purchaseFailed() override { ::purchaseFailed(); }

private:
    NativeWrappers& _owner;
};

// Runs in the initializer list, before the parts are dereferenced; a check in the constructor body
// would come after the null pointers were used. This relies on _parts being declared before the
// wrappers in the class.
static native::NativeParts& checked(native::NativeParts& parts) {
    if (!parts.core || !parts.fb || !parts.purchase || !parts.platform)
        throw std::invalid_argument("native wrappers need all four native helpers");
    return parts;
}

NativeWrappers::NativeWrappers(native::NativeParts& parts)
    : _parts(checked(parts)),
      _core(*parts.core),
      _fb(*parts.fb),
      _purchase(*parts.purchase),
      _platform(*parts.platform),
      _bridge(std::make_unique<Bridge>(*this)) {
    // The replaced pointer is put back by the destructor, so nested objects must be destroyed in
    // reverse order of creation.
    _previous = g_current;
    g_current = this;
    // Native log lines go to the game's log, where registered secrets are masked.
    _previousNativeLog = native::setLogSink([](std::string_view line) {
        // A string_view need not end in a zero byte, so its length is passed along, as the int
        // that %.*s expects.
        cclog("[native] %.*s", static_cast<int>(line.size()), line.data());
    });
    // Listeners are set last, so that an answer delivered at once would find the wrappers and
    // g_current ready.
    _parts.core->setListener(_bridge.get());
    _parts.fb->setListener(_bridge.get());
    _parts.purchase->setListener(_bridge.get());
    _parts.platform->setListener(_bridge.get());
}

NativeWrappers::~NativeWrappers() {
    // Detached first, because the Bridge dies with this object and a helper still holding its
    // address would call into freed memory.
    _parts.core->setListener(nullptr);
    _parts.fb->setListener(nullptr);
    _parts.purchase->setListener(nullptr);
    _parts.platform->setListener(nullptr);
    native::setLogSink(std::move(_previousNativeLog));
    g_current = _previous;
}

NativeWrappers* NativeWrappers::find() { return g_current; }

void NativeWrappers::dispatchEngineEvent(std::string_view name) {
    if (_seams.engineEvent) _seams.engineEvent(name);
    else logWARNING("engine event " + std::string(name) + " dropped: no engine dispatcher bound");
}

namespace {
// Throws rather than returning null because the getInstance functions hand out references; name
// only serves the message.
NativeWrappers& current(const char* name) {
    if (!g_current) throw std::logic_error(std::string("global object used before it was created: ") + name);
    return *g_current;
}
}  // namespace

}  // namespace cpphelper

// These references point to members of the current NativeWrappers and dangle once it is destroyed,
// so they must not be kept longer than that.
CoreHelper& CoreHelper::getInstance() { return cpphelper::current("CoreHelper").core(); }
FbHelper& FbHelper::getInstance() { return cpphelper::current("FbHelper").fb(); }
PurchaseHelper& PurchaseHelper::getInstance() { return cpphelper::current("PurchaseHelper").purchase(); }
PlatformHelper& PlatformHelper::getInstance() { return cpphelper::current("PlatformHelper").platform(); }
