#pragma once
// The four native helpers of one run, polled together once per frame.

#include <memory>
#include <optional>
#include <string>

#include "native/CoreHelper.h"
#include "native/DesktopFbHelper.h"
#include "native/FbHelper.h"
#include "native/PlatformHelper.h"
#include "native/PurchaseHelper.h"

namespace engine {
class HttpClient;
}

namespace native {

struct NativeParts {
    std::unique_ptr<CoreHelper> core;
    std::unique_ptr<PlatformHelper> platform;
    std::unique_ptr<FbHelper> fb;
    std::unique_ptr<PurchaseHelper> purchase;

    void poll(double dt) {
        if (core) core->poll(dt);
        if (platform) platform->poll(dt);
        if (fb) fb->poll(dt);
        if (purchase) purchase->poll(dt);
    }
};

struct DesktopSettings {
    // The game's writable folder: downloads go to "<dir>/downloads", the string store is
    // "<dir>/native_strings.json". Empty: no downloads, string store in memory.
    std::string writableDir;
    std::optional<DesktopFbHelper::SandboxIdentity> fbSandbox;
    // The run's HTTP client, which the downloads share; null: the downloader makes its own.
    engine::HttpClient* http = nullptr;
};

NativeParts makeDesktopNativeParts(const DesktopSettings& settings);

}  // namespace native
