#pragma once
// The picture a widget draws: a sprite, or a nine-slice sprite when scale-9 is on. It lives outside
// the node tree; the widget places it at the centre of its content rectangle, stretched to it or
// at its own size, and draws it with its own world transform.

#include <string>

#include "engine/sprites/NineSliceSprite.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/Widget.h"

namespace engine {

class ImageRenderer {
public:
    // A file, or an atlas frame for PLIST ("#name" also names a frame). Empty: nothing shown.
    void load(const std::string& name, Widget::TextureResType type = Widget::TextureResType::LOCAL);
    void clear();
    bool empty() const { return _name.empty(); }
    const std::string& name() const { return _name; }
    Widget::TextureResType resType() const { return _type; }
    // The name as sprites take it: "#frame" for frames.
    std::string spriteName() const;

    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return _scale9; }
    void setCapInsets(const Rect& r);
    const Rect& getCapInsets() const { return _insets; }

    // The picture's own size (the placeholder's for a missing one); 0 x 0 when empty.
    Size originalSize() const;
    bool isPlaceholder() const;

    // Centres the picture in a content rectangle of `content`: stretched to it when `stretch`,
    // else at its own size. `zoom` scales it further about the centre (pressed buttons).
    void layout(Size content, bool stretch, float zoom = 1);
    // Shows the part [0, fraction] of the picture's width (from the right when `fromRight`), for
    // loading bars. 1 shows all.
    void setVisibleFraction(float fraction, bool fromRight);
    void setFlipped(bool x, bool y);
    void setDisplayed(const Color3B& color, uint8_t opacity);
    void setBlendFunc(const BlendFunc& f);

    void draw(Renderer& renderer, const Affine& world);
    // The sprite or nine-slice sprite shown (nullptr when empty).
    Node* node() const;
    Sprite* sprite() const { return _scale9 ? nullptr : _sprite.get(); }
    NineSliceSprite* nineSlice() const { return _scale9 ? _nine.get() : nullptr; }

    void copyFrom(const ImageRenderer& o);

private:
    void rebuild();

    std::string _name;
    Widget::TextureResType _type = Widget::TextureResType::LOCAL;
    bool _scale9 = false;
    Rect _insets;
    RefPtr<Sprite> _sprite;
    RefPtr<NineSliceSprite> _nine;
    Rect _fullRect;  // the sprite's texture rectangle before a bar cut it
    Size _fullSize;
    float _fraction = 1;
    bool _fromRight = false;
    bool _flipX = false, _flipY = false;
    Color3B _color;
    uint8_t _opacity = 255;
    BlendFunc _blend;
};

}  // namespace engine
