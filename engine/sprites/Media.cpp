/*
 * Ties a texture cache, a frame cache and a font cache to one owner and gives them shared
 * services: turning a resource name into a path, and reporting missing media. Each cache is built
 * with a reference to this object and calls back into it while loading; the frame cache, for
 * instance, asks locate() for a path and warnOnce() to report a failure.
 */
#include "engine/sprites/Media.h"

#include <cstdio>
#include <filesystem>

#include "engine/base/MissingMedia.h"
#include "engine/labels/BMFont.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/sprites/SpriteFrame.h"
#include "engine/sprites/Texture.h"

namespace engine {

Media::Media(std::function<Renderer*()> renderer) : _renderer(std::move(renderer)) {
    _textures = std::make_unique<TextureCache>(*this);
    _frames = std::make_unique<SpriteFrameCache>(*this);
    _fonts = std::make_unique<FontCache>(*this);
}

Media::~Media() {
    // Frames and fonts hold textures: drop them first.
    _fonts.reset();
    _frames.reset();
    _textures.reset();
}

Media& Media::getInstance() { return Director::getInstance().getMedia(); }

Media* mediaOf(const Node& node) {
    Director* d = node.getDirector();
    return d ? &d->getMedia() : nullptr;
}

std::string Media::locate(const std::string& name) const {
    if (name.empty()) return "";
    std::string path;
    if (FileUtils* f = FileUtilsGlobal::find()) {
        // An installed FileUtils has the last word: a name it does not find is not tried as a
        // plain path.
        if (f->isFileExist(name)) path = f->fullPathForFilename(name);
    } else {
        std::error_code ec;
        if (std::filesystem::is_regular_file(name, ec)) path = name;
    }
    // One spelling per file, so that caches keyed by path hold it once.
    return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

void Media::warnOnce(const std::string& key, const std::string& message) {
    // Keys are "kind:name"; every report counts, the warning goes out once.
    const auto colon = key.find(':');
    // "atlas:ui.json" is reported as kind "atlas" and name "ui.json"; only the first colon splits,
    // so a name may contain others.
    MissingMedia::report(colon == std::string::npos ? std::string_view("media") : std::string_view(key).substr(0, colon),
                         colon == std::string::npos ? std::string_view(key) : std::string_view(key).substr(colon + 1));
    if (!_warned.insert(key).second) return;
    if (_warn) _warn(message);
    else std::fprintf(stderr, "[WARNING] %s\n", message.c_str());
}

void Media::purge() {
    // Frames and fonts go first, so that textures held only by them are unused by the last call.
    _frames->removeSpriteFrames();
    _fonts->removeAll();
    _textures->removeUnusedTextures();
}

}  // namespace engine
