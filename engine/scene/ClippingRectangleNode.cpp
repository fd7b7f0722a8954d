/*
 * Wraps the drawing of a node's children in a clip: the visit queues the node before and after
 * them, and drawPhase pushes or pops the rectangle accordingly.
 */
#include "engine/scene/ClippingRectangleNode.h"

#include "engine/render/Renderer.h"
#include "engine/scene/RenderQueue.h"

namespace engine {

void ClippingRectangleNode::visitInto(RenderQueue& queue, const Affine& parentTransform, uint32_t parentFlags) {
    if (!isVisible()) return;
    uint32_t flags = processParentFlags(parentTransform, parentFlags);
    // Only the visit looks at _enabled, so switching it before drawing cannot part a push from its
    // pop.
    if (!_enabled) return visitChildren(queue, flags);
    queue.add(this, worldTransformCache(), getGlobalZOrder(), RenderQueue::BeforeChildren);
    visitChildren(queue, flags);
    queue.add(this, worldTransformCache(), getGlobalZOrder(), RenderQueue::AfterChildren);
}

void ClippingRectangleNode::drawPhase(Renderer& renderer, const Affine& world, int kind) {
    if (kind == RenderQueue::BeforeChildren) renderer.pushClip(world.applyRect(_region));
    else if (kind == RenderQueue::AfterChildren) renderer.popClip();
}

}  // namespace engine
