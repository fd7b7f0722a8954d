#pragma once
// Loads the native wrappers: makes the four wrapper objects over the native helpers (in the order
// CoreHelper, FbHelper, PurchaseHelper, PlatformHelper), installs them under their global names for
// its lifetime, and routes every native answer to the global callback of its fixed name.
//
// What the callbacks hand on to modules made after the wrappers goes through the seams, which those
// modules' owner binds: received bytes to the frame codec, engine custom events to the engine's
// event dispatcher, and the voice callbacks to the chat panel. An unbound seam drops the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/FbHelperWrapper.h"
#include "cpphelper/PlatformHelperWrapper.h"
#include "cpphelper/PurchaseHelperWrapper.h"
#include "native/NativeLog.h"
#include "native/NativeParts.h"

namespace cpphelper {

struct VoiceCallbacks {
    std::function<void(const std::string& messageId, int64_t durationMs)> chatSpeak_sendVolice;
    std::function<void(const std::string& messageId, int64_t uid, int64_t durationMs)> chatSpeak_receiveVolice;
    std::function<void()> chatSpeak_voiceTooShort;
};

struct Seams {
    std::function<void(std::span<const uint8_t> bytes)> socketReceive;  // `receive` of the frame codec
    // A connection came up, closed, broke or is being rebuilt: a new byte stream starts, so the
    // codec drops a partial frame (`dropPartialFrame` of the frame codec). Called before the event.
    std::function<void()> socketReset;
    std::function<void(std::string_view name)> engineEvent;             // an engine custom event, no payload
    VoiceCallbacks voice;                                               // the most recently built chat panel
};

class NativeWrappers {
public:
    // The parts must hold all four helpers and outlive this object.
    explicit NativeWrappers(native::NativeParts& parts);
    ~NativeWrappers();
    NativeWrappers(const NativeWrappers&) = delete;
    NativeWrappers& operator=(const NativeWrappers&) = delete;

    static NativeWrappers* find();

    Seams& seams() { return _seams; }
    // Once per frame, before the scheduler runs: the native part delivers its answers here.
    void poll(double dt) { _parts.poll(dt); }

    ::CoreHelper& core() { return _core; }
    ::FbHelper& fb() { return _fb; }
    ::PurchaseHelper& purchase() { return _purchase; }
    ::PlatformHelper& platform() { return _platform; }

    void dispatchEngineEvent(std::string_view name);

private:
    class Bridge;

    native::NativeParts& _parts;
    Seams _seams;
    ::CoreHelper _core;
    ::FbHelper _fb;
    ::PurchaseHelper _purchase;
    ::PlatformHelper _platform;
    std::unique_ptr<Bridge> _bridge;
    native::LogSink _previousNativeLog;
    NativeWrappers* _previous = nullptr;
};

}  // namespace cpphelper
