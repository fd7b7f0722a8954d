/*
 * Loads pictures through the renderer and shares them by key. keyFor turns a name into the
 * normalized path that Media finds, and that path is both what is loaded and what the map is keyed
 * by; pixel pictures go in under the caller's key as given. The map holds one reference to each
 * texture, so a count of one means that nobody else uses it. Dropping an entry gives up just that
 * reference: the renderer's texture is released when the last holder lets go.
 */
#include "engine/sprites/Texture.h"

#include <filesystem>
#include <sstream>
#include <vector>

#include "engine/render/NullRenderer.h"
#include "engine/sprites/Media.h"

namespace engine {

Texture2D::Texture2D(Renderer* renderer, TextureInfo info, std::string key)
    : _renderer(renderer), _info(info), _key(std::move(key)) {}

Texture2D::~Texture2D() {
    if (_renderer && _info.id) _renderer->releaseTexture(_info.id);
}

TextureCache& TextureCache::getInstance() { return Media::getInstance().textures(); }

TextureCache::~TextureCache() = default;

namespace {
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The layouts name some pictures as compressed textures; the bundle holds each as a PNG of the
// same stem, which is loaded in its place.
std::string pngStandIn(const std::string& name) {
    // The longest ending comes first: tried after ".ccz", "a.pvr.ccz" would become "a.pvr.png"
    // instead of "a.png".
    for (const char* ext : {".pvr.ccz", ".pvr", ".ccz"})
        if (endsWith(name, ext)) return name.substr(0, name.size() - std::string(ext).size()) + ".png";
    return "";
}
}  // namespace

// A name that is already a key is returned untouched, which is how keys of generated pictures,
// which need not be files, are found. The result is empty when neither the name nor its PNG can be
// located.
std::string TextureCache::keyFor(const std::string& nameOrKey) const {
    if (_textures.count(nameOrKey)) return nameOrKey;
    std::string path = _media.locate(nameOrKey);
    if (path.empty()) {
        std::string alt = pngStandIn(nameOrKey);
        if (!alt.empty()) path = _media.locate(alt);
    }
    // One file, one texture, however the name was spelt.
    return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

RefPtr<Texture2D> TextureCache::addImage(const std::string& name) {
    if (name.empty()) return nullptr;
    std::string path = keyFor(name);
    if (path.empty()) {
        _media.warnOnce("image:" + name, "image not found: " + name);
        return nullptr;
    }
    if (auto it = _textures.find(path); it != _textures.end()) return it->second;
    Renderer* r = _media.renderer();
    TextureInfo info;
    if (r) {
        info = r->loadTexture(path);
    } else if (int w = 0, h = 0; NullRenderer::readPngSize(path, w, h)) {
        info = {0, w, h};  // no renderer: a size to lay out with, nothing to draw
    }
    if (info.width <= 0 || info.height <= 0) {
        if (r && info.id) r->releaseTexture(info.id);
        // The failure is not stored, so a later call tries the file again, though the warning is
        // given once.
        _media.warnOnce("image:" + name, "image unreadable: " + name);
        return nullptr;
    }
    // Id 0 leaves nothing to release, so such a texture gets no renderer.
    auto t = make<Texture2D>(info.id ? r : nullptr, info, path);
    _textures[path] = t;
    return t;
}

RefPtr<Texture2D> TextureCache::addImage(const uint8_t* rgba, int width, int height, const std::string& key) {
    if (!rgba || width <= 0 || height <= 0) return nullptr;
    Renderer* r = _media.renderer();
    TextureInfo info{0, width, height};
    if (r) {
        info = r->createTexture(rgba, width, height);
        if (!info.valid()) return nullptr;
    }
    auto t = make<Texture2D>(r, info, key);
    // With an empty key the texture is not cached and the caller holds the sole reference. Holders
    // of a replaced texture keep the old one.
    if (!key.empty()) _textures[key] = t;
    return t;
}

Texture2D* TextureCache::getTextureForKey(const std::string& nameOrKey) const {
    auto it = _textures.find(nameOrKey);
    if (it == _textures.end()) it = _textures.find(keyFor(nameOrKey));
    return it == _textures.end() ? nullptr : it->second.get();
}

void TextureCache::removeTexture(Texture2D* texture) {
    if (!texture) return;
    for (auto it = _textures.begin(); it != _textures.end(); ++it)
        if (it->second.get() == texture) {
            _textures.erase(it);
            return;
        }
}

void TextureCache::removeTextureForKey(const std::string& nameOrKey) {
    auto it = _textures.find(nameOrKey);
    if (it == _textures.end()) it = _textures.find(keyFor(nameOrKey));
    if (it != _textures.end()) _textures.erase(it);
}

void TextureCache::removeUnusedTextures() {
    std::erase_if(_textures, [](const auto& kv) { return kv.second->getReferenceCount() == 1; });
}

void TextureCache::removeAllTextures() { _textures.clear(); }

std::string TextureCache::getCachedTextureInfo() const {
    std::ostringstream out;
    long long bytes = 0;
    for (const auto& [key, t] : _textures) {
        out << "\"" << key << "\" " << t->getPixelsWide() << " x " << t->getPixelsHigh() << ", holders "
            << t->getReferenceCount() - 1 << "\n";
        // Counts four bytes a pixel; the total is rounded up, so 100 x 100 pixels (40000 bytes)
        // show as 40 KB.
        bytes += 4LL * t->getPixelsWide() * t->getPixelsHigh();
    }
    out << "textures: " << _textures.size() << ", " << (bytes + 1023) / 1024 << " KB\n";
    return out.str();
}

}  // namespace engine
