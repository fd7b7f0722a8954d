#pragma once
// The media of one director: its texture cache, atlas (sprite-frame) cache, bitmap-font cache
// and TrueType rasterizer. The director owns one Media for its whole life. A node reaches its own
// director's media with mediaOf(node); code outside the scene graph reaches the process-wide
// director's as Director::getInstance().getMedia() or through each cache's getInstance().
//
// Files are looked up through the installed FileUtils (search paths), or taken as paths when no
// FileUtils is installed. Missing media is reported as a warning, once per name, so that a screen
// drawn every frame does not flood the log; the drawing itself shows a labelled placeholder.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/render/NullTextRasterizer.h"

namespace engine {

class Node;
class Renderer;
class TextureCache;
class SpriteFrameCache;
class FontCache;

class Media {
public:
    using WarningHandler = std::function<void(const std::string& message)>;

    // `renderer` gives the renderer that textures are made with at the moment of loading.
    explicit Media(std::function<Renderer*()> renderer);
    ~Media();
    Media(const Media&) = delete;
    Media& operator=(const Media&) = delete;

    // The media of the process-wide director; throws std::logic_error when there is none.
    static Media& getInstance();

    TextureCache& textures() { return *_textures; }
    SpriteFrameCache& frames() { return *_frames; }
    FontCache& fonts() { return *_fonts; }

    Renderer* renderer() const { return _renderer ? _renderer() : nullptr; }

    // The TrueType backend for labels and placeholder captions; null metrics until one is set.
    // The rasterizer is not owned and must outlive the media (or be unset first).
    void setTextRasterizer(TextRasterizer* r) { _rasterizer = r; }
    TextRasterizer& textRasterizer() { return _rasterizer ? *_rasterizer : _nullText; }

    // Full path of a resource name; "" when it cannot be found. No notice is raised.
    std::string locate(const std::string& name) const;

    // Logs "[WARNING] <message>" the first time `key` is reported.
    void warnOnce(const std::string& key, const std::string& message);
    // Where warnings go; stderr by default.
    void setWarningHandler(WarningHandler h) { _warn = std::move(h); }
    void forgetWarnings() { _warned.clear(); }

    // Drops every atlas, font and unused texture: for leaving a whole area.
    void purge();

private:
    std::function<Renderer*()> _renderer;
    TextRasterizer* _rasterizer = nullptr;
    NullTextRasterizer _nullText;
    WarningHandler _warn;
    std::set<std::string> _warned;
    // Declared after what they use; destroyed before it.
    std::unique_ptr<TextureCache> _textures;
    std::unique_ptr<SpriteFrameCache> _frames;
    std::unique_ptr<FontCache> _fonts;
};

// The media of the node's director (Node::getDirector), or nullptr when there is none.
Media* mediaOf(const Node& node);

}  // namespace engine
