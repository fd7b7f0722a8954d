#pragma once
// Layers: full-screen groups of nodes. A layer's content size is the design size and its position
// places its bottom-left corner. LayerColor fills its rectangle with one colour.

#include "engine/render/Renderer.h"
#include "engine/scene/KeptQuad.h"
#include "engine/scene/Node.h"

namespace engine {

class Layer : public Node {
public:
    static RefPtr<Layer> create() { return make<Layer>(); }
    Layer();
};

class LayerColor : public Layer {
public:
    static RefPtr<LayerColor> create(Color4B color) { return make<LayerColor>(color); }
    static RefPtr<LayerColor> create(Color4B color, float width, float height) {
        return make<LayerColor>(color, width, height);
    }
    explicit LayerColor(Color4B color = {0, 0, 0, 0});
    LayerColor(Color4B color, float width, float height);

    void setBlendFunc(BlendMode b) { _blend = b; }
    BlendMode getBlendFunc() const { return _blend; }
    void setContentSize(const Size& s) override;
    void draw(Renderer& renderer, const Affine& world) override;

private:
    BlendMode _blend = BlendMode::Alpha;
    KeptQuad _kept;
};

}  // namespace engine
