/*
 * Buffers one frame's draws and clips as a list of ops, which can be compared with the kept list
 * and replayed into the target. Calls run start(), the draws, keepAndReplay() if the frame is to
 * be shown, then finish(), which comes last because it releases textures the replayed draws may
 * still use.
 */
#include "engine/render/FrameRecorder.h"

#include <algorithm>

namespace engine {

bool FrameRecorder::Op::operator==(const Op& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
        case PopClip: return true;
        case PushClip: return clip == o.clip;
        // A line lives in the quad fields too, so one comparison covers its ends, colour and
        // width.
        case Quad:
        case Line:
            return quad.texture == o.quad.texture && quad.color == o.quad.color && quad.blend == o.quad.blend &&
                   std::equal(quad.pos, quad.pos + 4, o.quad.pos) && std::equal(quad.uv, quad.uv + 4, o.quad.uv);
    }
    return false;
}

void FrameRecorder::start(Renderer& target) {
    // Kept ops hold texture ids of the previous target, which mean nothing to another renderer.
    if (&target != _target) _hasKept = false;
    _target = &target;
    _ops.clear();
    _released.clear();
}

// A released texture may be among the draws: a redraw would now leave it out.
bool FrameRecorder::sameAsKept() const { return _hasKept && _released.empty() && _ops == _kept; }

void FrameRecorder::keepAndReplay() {
    // After the swap _ops holds the older frame, so sameAsKept() means nothing until start()
    // clears it.
    std::swap(_ops, _kept);
    _hasKept = true;
    for (const Op& op : _kept) switch (op.kind) {
            case Op::Quad: _target->drawQuad(op.quad); break;
            case Op::Line: _target->drawLine(op.quad.pos[0], op.quad.pos[1], op.quad.color, op.quad.uv[0].x); break;
            case Op::PushClip: _target->pushClip(op.clip); break;
            case Op::PopClip: _target->popClip(); break;
        }
}

void FrameRecorder::releaseTexture(uint32_t id) { _released.push_back(id); }

void FrameRecorder::finish() {
    for (uint32_t id : _released) _target->releaseTexture(id);
    _released.clear();
}

void FrameRecorder::drawLine(Vec2 a, Vec2 b, Color4B color, float width) {
    Op op{Op::Line, {}, {}};
    op.quad.pos[0] = a, op.quad.pos[1] = b, op.quad.color = color, op.quad.uv[0].x = width;
    _ops.push_back(op);
}

void FrameRecorder::pushClip(const Rect& r) { _ops.push_back({Op::PushClip, {}, r}); }

}  // namespace engine
