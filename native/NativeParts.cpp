/*
 * Builds the desktop versions of the four native helpers from one settings value and returns them
 * in a struct that owns them. The writable folder decides how the core and platform helpers are
 * set up; the other two do not depend on it.
 */
#include "native/NativeParts.h"

#include <filesystem>

#include "native/CurlDownloader.h"
#include "native/DesktopCoreHelper.h"
#include "native/DesktopPlatformHelper.h"
#include "native/DesktopPurchaseHelper.h"

namespace native {

NativeParts makeDesktopNativeParts(const DesktopSettings& settings) {
    namespace fs = std::filesystem;
    NativeParts parts;
    DesktopCoreHelper::Options core;
    DesktopPlatformHelper::Options platform;
    if (!settings.writableDir.empty()) {
        core.downloader =
            std::make_unique<CurlDownloader>((fs::path(settings.writableDir) / "downloads").string(), settings.http);
        platform.stringStoreFile = (fs::path(settings.writableDir) / "native_strings.json").string();
    }
    parts.core = std::make_unique<DesktopCoreHelper>(std::move(core));
    parts.platform = std::make_unique<DesktopPlatformHelper>(std::move(platform));
    parts.fb = std::make_unique<DesktopFbHelper>(DesktopFbHelper::Options{settings.fbSandbox});
    // Built with default options and no sheet, so purchases of valid ids are approved without
    // asking until `setSheet` is called.
    parts.purchase = std::make_unique<DesktopPurchaseHelper>();
    return parts;
}

}  // namespace native
