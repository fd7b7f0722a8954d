#pragma once
// Sprite frames and the atlas (sprite-frame) cache.
//
// A sprite frame is a named part of a texture: its rectangle in texture pixels (origin top-left,
// y down), whether it is stored turned 90 degrees clockwise, and the trim: the untrimmed size of
// the original picture and the offset of the trimmed part's centre from the original's centre
// (points, y up). A frame may lack its texture (its atlas image is missing); sprites then draw
// it as a placeholder of its size.
//
// The atlas cache holds frames by name. Atlas description files keep the names the game asks
// for ("common_ui.plist") but are JSON of our own (docs/atlas-format.md). Loading a description
// twice adds nothing; removing it removes the frames it added (unless another atlas has since
// replaced a name).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/sprites/Texture.h"

namespace engine {

class Media;

class SpriteFrame : public Ref {
public:
    static RefPtr<SpriteFrame> create(RefPtr<Texture2D> texture, const Rect& rect, bool rotated = false,
                                      Vec2 offset = {}, Size originalSize = {}) {
        return make<SpriteFrame>(std::move(texture), rect, rotated, offset, originalSize);
    }
    // A frame of a whole texture.
    static RefPtr<SpriteFrame> createWithTexture(RefPtr<Texture2D> texture);
    // `originalSize` 0 x 0 means untrimmed: the rectangle's size.
    SpriteFrame(RefPtr<Texture2D> texture, const Rect& rect, bool rotated, Vec2 offset, Size originalSize);

    Texture2D* getTexture() const { return _texture.get(); }
    const RefPtr<Texture2D>& texture() const { return _texture; }
    const Rect& getRect() const { return _rect; }  // texture pixels; size as displayed (unturned)
    bool isRotated() const { return _rotated; }
    Vec2 getOffset() const { return _offset; }
    Size getOriginalSize() const { return _originalSize; }

    // The frame's name in the cache, or the file it was made from; for placeholders and logs.
    const std::string& getName() const { return _name; }
    void setName(std::string n) { _name = std::move(n); }
    // The description file that added it ("" when added by code).
    const std::string& getSource() const { return _source; }
    void setSource(std::string s) { _source = std::move(s); }

private:
    RefPtr<Texture2D> _texture;
    Rect _rect;
    bool _rotated;
    Vec2 _offset;
    Size _originalSize;
    std::string _name, _source;
};

// One frame as an atlas description gives it.
struct AtlasFrameSpec {
    std::string name;
    Rect rect;  // texture pixels, top-left origin
    bool rotated = false;
    Vec2 offset;
    Size sourceSize;
};

struct AtlasDescription {
    std::string texture;  // relative to the description's folder
    Size textureSize;     // 0 x 0 when not given
    std::vector<AtlasFrameSpec> frames;
};

// Parses an atlas description; nullopt with `error` set when it is not one. Checks shapes and
// ranges (no negative sizes, frames inside the texture when its size is given, no duplicate names)
// and that the texture is a plain relative name (descriptions may arrive from the update host, so
// an absolute path or a ".." step is refused).
std::optional<AtlasDescription> parseAtlas(const std::string& text, std::string* error = nullptr);
// Writes a description that parseAtlas reads back.
std::string writeAtlas(const AtlasDescription& desc);

// A relative file name that stays inside its folder: not empty, not absolute, no "." or ".."
// step, no backslash or NUL.
bool isPlainRelativeName(const std::string& name);

class SpriteFrameCache {
public:
    explicit SpriteFrameCache(Media& media) : _media(media) {}
    SpriteFrameCache(const SpriteFrameCache&) = delete;
    SpriteFrameCache& operator=(const SpriteFrameCache&) = delete;

    // The cache of the live director.
    static SpriteFrameCache& getInstance();

    // Loads the frames of an atlas description. `textureFile`, when given, is the image the
    // caller names; otherwise the description's own. A missing image still registers the frames
    // (drawn as placeholders) and warns once; a missing or broken description adds nothing,
    // warns once and returns false. A description already loaded returns true at once, unless a
    // purge took some of its frames: those are read again.
    bool addSpriteFramesWithFile(const std::string& plist, const std::string& textureFile = "");
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    void addSpriteFrame(RefPtr<SpriteFrame> frame, const std::string& name);
    // nullptr when absent (no warning: this is also the frame-exists test).
    SpriteFrame* getSpriteFrameByName(const std::string& name) const;
    bool hasSpriteFrame(const std::string& name) const { return getSpriteFrameByName(name) != nullptr; }

    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFrameByName(const std::string& name);
    // Drops frames that nothing but the cache holds (a frame a sprite shows stays).
    void removeUnusedSpriteFrames();
    void removeSpriteFrames();

    size_t count() const { return _frames.size(); }
    // The frame names an atlas added that are still in the cache.
    std::vector<std::string> framesOfFile(const std::string& plist) const;

private:
    std::string keyFor(const std::string& plist) const;

    Media& _media;
    // Looked up by name many times a frame (a turning reel changes its symbols every few frames).
    std::unordered_map<std::string, RefPtr<SpriteFrame>> _frames;
    std::map<std::string, std::vector<std::string>> _byFile;  // description key -> names it added
};

}  // namespace engine
