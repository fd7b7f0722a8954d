// Copies of the engine's non-widget node types, for cloning list templates and table cells that
// hold sprites, labels, particles or figures.

#include "engine/figure/Figure.h"
#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/scene/Layer.h"
#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {

// Registers one factory per node type under its typeid. Each factory builds a new node and carries
// over just the state it reads here, so a property added to one of these types must be added to
// its factory as well. The static_casts are unchecked and rely on the argument being of the type
// the factory is registered for.
void registerBuiltinNodeCloners() {
    registerNodeCloner(typeid(Node), [](const Node&) -> RefPtr<Node> { return Node::create(); });
    registerNodeCloner(typeid(Layer), [](const Node&) -> RefPtr<Node> { return Layer::create(); });
    registerNodeCloner(typeid(LayerColor), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const LayerColor&>(n);
        // The factory takes colour and opacity as one value, so the two are joined; the blend
        // function has to follow separately.
        auto c = LayerColor::create(Color4B(m.getColor(), m.getOpacity()));
        c->setBlendFunc(m.getBlendFunc());
        return c;
    });
    registerNodeCloner(typeid(Sprite), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const Sprite&>(n);
        auto s = Sprite::create();
        // A frame of what it shows (a placeholder's frame keeps the missing name and size).
        if (RefPtr<SpriteFrame> f = m.getSpriteFrame()) s->setSpriteFrame(f.get());
        s->setFlippedX(m.isFlippedX());
        s->setFlippedY(m.isFlippedY());
        s->setBlendFunc(m.getBlendFunc());
        return s;
    });
    registerNodeCloner(typeid(NineSliceSprite), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const NineSliceSprite&>(n);
        RefPtr<NineSliceSprite> s;
        // The placeholder test comes first, so a placeholder that also has a frame is still
        // rebuilt from its missing name. With neither a name nor a frame to use, the copy starts
        // out empty.
        if (m.isPlaceholder()) s = NineSliceSprite::create(m.getMissingName(), m.getCapInsets());
        else if (m.getSpriteFrame()) s = NineSliceSprite::createWithSpriteFrame(m.getSpriteFrame(), m.getCapInsets());
        else s = make<NineSliceSprite>();
        // Set after all three ways of creation, because none of them is given the scale-9 state.
        s->setScale9Enabled(m.isScale9Enabled());
        s->setFlippedX(m.isFlippedX());
        s->setFlippedY(m.isFlippedY());
        s->setBlendFunc(m.getBlendFunc());
        return s;
    });
    registerNodeCloner(typeid(Label), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const Label&>(n);
        auto l = Label::createWithSystemFont(m.getString(), m.getSystemFontName(), m.getSystemFontSize(),
                                             m.getDimensions(), m.getHorizontalAlignment(), m.getVerticalAlignment());
        // The creation call has no parameter for the text colour, so it is set afterwards.
        l->setTextColor(m.getTextColor());
        return l;
    });
    registerNodeCloner(typeid(LabelBMFont), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const LabelBMFont&>(n);
        return LabelBMFont::create(m.getString(), m.getFntFile(), m.getWidth(), m.getAlignment());
    });
    registerNodeCloner(typeid(ParticleSystem), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const ParticleSystem&>(n);
        // The copy is built from the effect's description and loaded flag; the particles currently
        // alive are not read.
        auto p = make<ParticleSystem>(m.getDescription(), m.isLoaded());
        p->setAutoRemoveOnFinish(m.isAutoRemoveOnFinish());
        return p;
    });
    registerNodeCloner(typeid(Figure), [](const Node& n) -> RefPtr<Node> {
        auto& m = static_cast<const Figure&>(n);
        // The model and the placeholder flag are all that is read from the source figure.
        return make<Figure>(m.getModel(), m.isPlaceholder());
    });
    registerNodeCloner(typeid(LayoutPlaceholder), [](const Node& n) -> RefPtr<Node> {
        return LayoutPlaceholder::create(static_cast<const LayoutPlaceholder&>(n).getLabel());
    });
}

}  // namespace engine
