/*
 * Finds a named resource through the installed file lookup, or as a plain path without one, and
 * reads it whole into a string.
 */
#include "engine/platform/ResourceFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/platform/FileUtils.h"

namespace engine {

std::string locateResource(std::string_view name) {
    if (name.empty()) return {};
    if (FileUtils* fu = FileUtilsGlobal::find()) {
        const bool notify = fu->isPopupNotify();
        fu->setPopupNotify(false);  // a loader trying candidates reports its own miss
        std::string p = fu->fullPathForFilename(name);
        // Puts back the setting found on entry, so notices that were already off stay off.
        fu->setPopupNotify(notify);
        return p;
    }
    std::error_code ec;
    std::string p(name);
    return std::filesystem::is_regular_file(p, ec) ? p : std::string();
}

std::optional<std::string> readResource(std::string_view name) {
    std::string path = locateResource(name);
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream ss;
    // An empty file ends as an empty string, not as nothing.
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(ss).str();
}

}  // namespace engine
