/*
 * Turns a requested sound name into a file that exists, trying other formats for a missing MP3 and
 * reporting the name when nothing is found.
 */
#include "engine/audio/AudioEngine.h"

#include "engine/base/MissingMedia.h"

#include <filesystem>

namespace engine {

std::string locateExistingFile(const std::string& path) {
    // The error_code overload makes a failed lookup count as "no file" instead of throwing.
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

std::string resolveAudioFile(const std::string& requested, const FileLocator& locate) {
    if (requested.empty()) return {};
    // The reference keeps the chosen locator alive until return.
    const FileLocator& find = locate ? locate : FileLocator(locateExistingFile);
    if (std::string p = find(requested); !p.empty()) return p;
    std::string_view r(requested);
    auto isMp3 = [&] {
        if (r.size() < 4) return false;
        std::string_view ext = r.substr(r.size() - 4);
        return ext[0] == '.' && (ext[1] | 0x20) == 'm' && (ext[2] | 0x20) == 'p' && ext[3] == '3';
    };
    if (isMp3()) {
        // "hit.MP3" tries "hit.ogg", then "hit.wav"; the suffix test ignores case.
        std::string stem(r.substr(0, r.size() - 4));
        for (const char* ext : {".ogg", ".wav"})
            if (std::string p = find(stem + ext); !p.empty()) return p;
    }
    MissingMedia::report("sound", requested);
    return {};
}

}  // namespace engine
