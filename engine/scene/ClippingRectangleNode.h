#pragma once
// Clips its children to a rectangle of its own space (an axis-aligned scissor in world space).
// Children with a global z-order other than the clipping node's are drawn outside the clip.

#include "engine/scene/Node.h"

namespace engine {

class ClippingRectangleNode : public Node {
public:
    static RefPtr<ClippingRectangleNode> create(const Rect& region) { return make<ClippingRectangleNode>(region); }
    explicit ClippingRectangleNode(const Rect& region = {}) : _region(region) {}

    void setClippingRegion(const Rect& r) { _region = r; }
    const Rect& getClippingRegion() const { return _region; }
    void setClippingEnabled(bool on) { _enabled = on; }
    bool isClippingEnabled() const { return _enabled; }

    void visitInto(RenderQueue& queue, const Affine& parentTransform, uint32_t parentFlags) override;
    void drawPhase(Renderer& renderer, const Affine& world, int kind) override;

private:
    Rect _region;
    bool _enabled = true;
};

}  // namespace engine
