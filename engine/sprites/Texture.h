#pragma once
// Textures and the texture cache.
//
// A Texture2D is one picture known to the renderer; it gives its renderer texture back when the
// last holder lets go. The cache keeps textures by the full path of their file (or by a key the
// caller chooses for generated pictures) so that every sprite of one file shares one texture.
// A screen loads what it needs and, when it leaves, drops its atlases and calls
// removeUnusedTextures(): whatever no sprite or frame holds any more is released.

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/render/Renderer.h"

namespace engine {

class Media;

class Texture2D : public Ref {
public:
    // Takes over `info` (a texture of `renderer`, which must outlive it). A texture without a
    // renderer still has a size: headless runs with no renderer read sizes from the files.
    Texture2D(Renderer* renderer, TextureInfo info, std::string key);
    ~Texture2D() override;
    Texture2D(const Texture2D&) = delete;
    Texture2D& operator=(const Texture2D&) = delete;

    uint32_t getName() const { return _info.id; }  // the renderer's id; 0 when not drawable
    int getPixelsWide() const { return _info.width; }
    int getPixelsHigh() const { return _info.height; }
    Size getContentSize() const { return {float(_info.width), float(_info.height)}; }
    const std::string& getKey() const { return _key; }

private:
    Renderer* _renderer;
    TextureInfo _info;
    std::string _key;
};

class TextureCache {
public:
    explicit TextureCache(Media& media) : _media(media) {}
    ~TextureCache();
    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // The cache of the live director.
    static TextureCache& getInstance();

    // The texture of an image file, loaded on first use. The name is looked up along the search
    // paths; names ending in ".pvr.ccz", ".pvr" or ".ccz" fall back to the ".png" of the same
    // stem, which is what our resources ship. nullptr (and one warning per name) when the file is
    // missing or unreadable.
    RefPtr<Texture2D> addImage(const std::string& name);
    // A texture of RGBA8 pixels (rows top first) under a key of the caller's choice; a texture
    // already under the key is replaced for later lookups.
    RefPtr<Texture2D> addImage(const uint8_t* rgba, int width, int height, const std::string& key);

    // The cached texture of a file name or key, or nullptr. Loads nothing.
    Texture2D* getTextureForKey(const std::string& nameOrKey) const;

    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& nameOrKey);
    // Drops every texture that nothing but the cache holds.
    void removeUnusedTextures();
    void removeAllTextures();

    size_t count() const { return _textures.size(); }
    // One line per texture ("key" w x h, holders), then a total, for memory logs.
    std::string getCachedTextureInfo() const;

private:
    std::string keyFor(const std::string& nameOrKey) const;

    Media& _media;
    std::map<std::string, RefPtr<Texture2D>> _textures;  // by full path or caller key
};

}  // namespace engine
