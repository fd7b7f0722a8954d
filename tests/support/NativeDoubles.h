#pragma once
// The four native helpers as scriptable doubles, for a start-up that runs without a device.

#include <functional>
#include <memory>
#include <string>

#include "native/CoreHelperDouble.h"
#include "native/FbHelperDouble.h"
#include "native/NativeParts.h"
#include "native/PlatformHelperDouble.h"
#include "native/PurchaseHelperDouble.h"

namespace shelltest {

struct Doubles {
    native::CoreHelperDouble* core = nullptr;
    native::FbHelperDouble* fb = nullptr;
    native::PlatformHelperDouble* platform = nullptr;
    native::PurchaseHelperDouble* purchase = nullptr;
};

// The maker of BootOptions::nativeParts; each time it makes them, `made` (when given) is told
// where they are, so that a test can script them.
inline std::function<native::NativeParts(const std::string&)> doubleParts(Doubles* made = nullptr) {
    return [made](const std::string&) {
        native::NativeParts parts;
        auto c = std::make_unique<native::CoreHelperDouble>();
        auto f = std::make_unique<native::FbHelperDouble>();
        auto p = std::make_unique<native::PlatformHelperDouble>();
        auto s = std::make_unique<native::PurchaseHelperDouble>();
        if (made) *made = {c.get(), f.get(), p.get(), s.get()};
        parts.core = std::move(c);
        parts.fb = std::move(f);
        parts.platform = std::move(p);
        parts.purchase = std::move(s);
        return parts;
    };
}

}  // namespace shelltest
