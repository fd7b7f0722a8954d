#pragma once
// The device the game runs on; the bootstrap installs it first of its objects.

#include <string>

#include "app/kavoria/kv_global.h"

namespace kv {

// The device, as the store dialogs and the start-up ask for it.
struct DeviceInfo {
    std::string platform;  // "linux" on this desktop build
    int platformCode = 1;
    bool isIPad() const { return platformCode == 5; }
};
struct DeviceTag {
    static constexpr const char name[] = "Device";
};
using DeviceGlobal = Global<const DeviceInfo, DeviceTag>;
inline const DeviceInfo& Device() { return DeviceGlobal::get(); }

}  // namespace kv
