#pragma once
// A renderer that draws nothing: for headless runs, tests and benchmarks. It counts what it is
// asked to draw, can keep the quads of the last frame for inspection, and reads image sizes from
// PNG headers so that sprites get their real sizes without decoding pixels.

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

class NullRenderer final : public Renderer {
public:
    void beginFrame(Color4B clear) override;
    void endFrame() override;

    // Width and height from the file's PNG header; an invalid info when it is not a readable PNG.
    TextureInfo loadTexture(const std::string& path) override;
    TextureInfo createTexture(const uint8_t* rgba, int width, int height) override;
    void releaseTexture(uint32_t id) override;

    void drawQuad(const Quad& q) override;
    void drawLine(Vec2 a, Vec2 b, Color4B color, float width) override;
    void pushClip(const Rect& worldRect) override;
    void popClip() override;

    uint64_t quadsDrawn() const override { return _quads; }
    uint64_t linesDrawn() const { return _lines; }
    uint64_t framesDrawn() const { return _frames; }
    size_t liveTextures() const { return _textures.size(); }
    const TextureInfo* texture(uint32_t id) const;
    int clipDepth() const { return static_cast<int>(_clips.size()); }

    // When recording, the quads of the frame in progress are kept (and those of the last
    // finished frame until the next beginFrame), with the clip rectangle in force for each.
    void setRecording(bool on) {
        _wantFrame = _wantFrame || (on && !_recording);
        _recording = on;
    }
    bool needsFrame() const override { return _wantFrame; }
    struct Drawn {
        Quad quad;
        bool clipped;
        Rect clip;
    };
    const std::vector<Drawn>& recorded() const { return _recorded; }

    // Reads width and height from a PNG header; false when the bytes are not a PNG.
    static bool readPngSize(const std::string& path, int& width, int& height);

private:
    uint64_t _quads = 0, _lines = 0, _frames = 0;
    uint32_t _nextId = 1;
    std::unordered_map<uint32_t, TextureInfo> _textures;
    std::vector<Rect> _clips;
    bool _recording = false;
    bool _wantFrame = false;  // a recording started: the next frame must be drawn to be recorded
    std::vector<Drawn> _recorded;
};

}  // namespace engine
