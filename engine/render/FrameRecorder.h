#pragma once
// Records what a frame asks of a renderer, so that the director can tell whether the picture
// changed: when a frame's draws equal the last drawn frame's, it need not be drawn or presented.
// Textures are made and released on the real renderer at once (their ids are never reused, so
// equal draws mean equal pixels). The recordings are kept between frames.

#include <vector>

#include "engine/render/Renderer.h"

namespace engine {

class FrameRecorder final : public Renderer {
public:
    // Starts recording a frame for `target`, which makes and releases the textures.
    void start(Renderer& target);
    // True when the frame recorded since start() equals the last one kept.
    bool sameAsKept() const;
    // Keeps this frame as the one to compare the next with, and replays it into the target.
    void keepAndReplay();
    // Ends the frame: textures released while recording go now, after their last draws.
    void finish();
    // Forgets the kept frame: the next one counts as changed.
    void forget() { _hasKept = false; }

    void beginFrame(Color4B) override {}
    void endFrame() override {}
    TextureInfo loadTexture(const std::string& path) override { return _target->loadTexture(path); }
    TextureInfo createTexture(const uint8_t* rgba, int w, int h) override { return _target->createTexture(rgba, w, h); }
    void releaseTexture(uint32_t id) override;
    void drawQuad(const Quad& q) override { _ops.push_back({Op::Quad, q, {}}); }
    void drawLine(Vec2 a, Vec2 b, Color4B color, float width) override;
    void pushClip(const Rect& r) override;
    void popClip() override { _ops.push_back({Op::PopClip, {}, {}}); }
    bool capturePng(const std::string& path) override { return _target->capturePng(path); }
    void redrawAll() override {
        if (_target) _target->redrawAll();
    }
    uint64_t quadsDrawn() const override { return _target ? _target->quadsDrawn() : 0; }

private:
    struct Op {
        enum Kind : uint8_t { Quad, Line, PushClip, PopClip } kind;
        engine::Quad quad;  // a line keeps its ends in pos[0..1] and its width in uv[0].x
        Rect clip;
        bool operator==(const Op& o) const;
    };

    Renderer* _target = nullptr;
    std::vector<Op> _ops, _kept;
    bool _hasKept = false;
    std::vector<uint32_t> _released;  // during the frame
};

}  // namespace engine
