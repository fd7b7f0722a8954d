/*
 * Fills the title and content of the notice from the layout, centres the content in the box and
 * lets the close button pop the dialog.
 */
#include "app/ui/dialogs/Message2UI.h"

#include "app/AppMacroScene.h"
#include "engine/layout/LayoutLoader.h"
#include "update/LoginLayout.h"

namespace kv {

Message2UI::Message2UI(const std::string& title, const std::string& content) {
    _NAME = kName;
    auto layout = engine::LayoutLoader::createNode(kLayoutFile);
    setRoot(layout);
    if (engine::Node* text = node("BitmapLabel_5")) {
        // Multiplies the scale the layout gave, so a text laid out at 0.5 ends at 0.45.
        text->setScale(text->getScaleX() * kContentScale, text->getScaleY() * kContentScale);
        text->setAnchorPoint({0.5f, 0.5f});
        // With the anchor in the middle, half the box size centres the text: a 600 by 300 box puts
        // it at 300, 150.
        if (engine::Node* b = box()) text->setPosition(b->getContentSize().width / 2, b->getContentSize().height / 2);
        setLayoutText(text, content);
    }
    setLayoutText(node("BitmapLabel_4"), title);
    if (auto* close = dynamic_cast<engine::Widget*>(node("Button_3"))) {
        close->addTouchEventListener([](engine::Widget*, engine::Widget::TouchEventType t) {
            if (t != engine::Widget::TouchEventType::ENDED) return;
            ovPlayEffect(kClickSound);
            ovPopLayer();
        });
    }
}

engine::Node* Message2UI::box() const { return layoutNode(root(), "Image_6"); }

engine::Node* Message2UI::node(std::string_view pathInBox) const { return layoutNode(box(), pathInBox); }

}  // namespace kv
