#pragma once
// A picture widget: a file or an atlas frame, stretched to a set size when the size is not ignored
// (the default is to take the picture's size), or drawn as a nine-slice image with cap insets.

#include "engine/ui/ImageRenderer.h"
#include "engine/ui/Widget.h"

namespace engine {

class ImageView : public Widget {
public:
    static RefPtr<ImageView> create() { return make<ImageView>(); }
    static RefPtr<ImageView> create(const std::string& image, TextureResType type = TextureResType::LOCAL);
    ImageView();

    // "#name" names an atlas frame whatever the type. A missing picture shows the placeholder.
    void loadTexture(const std::string& image, TextureResType type = TextureResType::LOCAL);
    const std::string& getTextureFile() const { return _image.name(); }
    TextureResType getTextureResType() const { return _image.resType(); }

    // Turning scale-9 on stops ignoring the size (turning it off restores the former choice).
    void setScale9Enabled(bool on);
    bool isScale9Enabled() const { return _image.isScale9Enabled(); }
    void setCapInsets(const Rect& insets) { _image.setCapInsets(insets); }
    const Rect& getCapInsets() const { return _image.getCapInsets(); }
    void setBlendFunc(const BlendFunc& f) { _image.setBlendFunc(f); }

    Size getVirtualRendererSize() const override { return _image.originalSize(); }
    // The sprite or nine-slice sprite drawn (nullptr without a picture).
    Node* getVirtualRenderer() const { return _image.node(); }
    bool isPlaceholder() const { return _image.isPlaceholder(); }

    void setFlippedX(bool f) override;
    void setFlippedY(bool f) override;
    std::string getDescription() const override { return "ImageView"; }
    void draw(Renderer& renderer, const Affine& world) override;

protected:
    RefPtr<Widget> createCloneInstance() const override { return ImageView::create(); }
    void copySpecialProperties(const Widget* model) override;
    void onSizeChanged() override;
    void onDisplayedColorChanged() override;

    ImageRenderer _image;
};

}  // namespace engine
