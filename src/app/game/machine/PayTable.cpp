/*
 * Shows a run of numbered pictures in a dialog layout, one at a time. The constructor loads the
 * layout, wires three buttons and shows the first page; a turn changes _page, and showPage then
 * puts the matching picture on the content widget, which keeps its layout size. Node paths are
 * looked up under Panel_Bg, and a layout without the content image still opens, with nothing to
 * turn.
 */
#include "app/game/machine/PayTable.h"

#include <algorithm>

#include "app/DialogStack.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/ImageView.h"
#include "update/LoginLayout.h"

namespace kv {

// The bounds may come in either order: 4 and 1 still give the pages 1 to 4. _page is initialised
// from _first, so it must stay declared after it.
PayTable::PayTable(const std::string& layout, const std::string& prefix, int first, int last, bool atlas)
    : _prefix(prefix), _first(std::min(first, last)), _last(std::max(first, last)), _atlas(atlas), _page(_first) {
    _NAME = kName;
    auto tree = engine::LayoutLoader::createNode(layout);
    setRoot(tree.get());
    _content = dynamic_cast<engine::ImageView*>(node("Image_Content"));
    if (_content) {
        // Every page is stretched to the widget's own size, whatever the picture's size.
        const engine::Size size = _content->getContentSize();
        _content->ignoreContentAdaptWithSize(false);
        _content->setContentSize(size);
    }
    struct Wire {
        const char* path;
        void (PayTable::*act)();
    };
    for (const Wire w : {Wire{"Button_MoveLeft", &PayTable::moveLeft}, Wire{"Button_MoveRight", &PayTable::moveRight},
                         Wire{"Button_BackToGome", nullptr}}) {
        auto* b = dynamic_cast<engine::Widget*>(node(w.path));
        if (!b) continue;
        // A wire without an action is the way back to the game: its click pops the layer.
        b->addTouchEventListener([this, act = w.act](engine::Widget* sender, engine::Widget::TouchEventType t) {
            if (!onClickercallBackFather(sender, t)) return;
            if (act) (this->*act)();
            else ovPopLayer();
        });
    }
    showPage();
}

engine::Node* PayTable::node(std::string_view pathInPanel) const {
    engine::Node* panel = layoutNode(root(), "Panel_Bg");
    return panel ? layoutNode(panel, pathInPanel) : nullptr;
}

std::string PayTable::pageImage() const { return _prefix + std::to_string(_page) + ".png"; }

void PayTable::moveLeft() {
    // With pages 1 to 4, left from 1 gives 4.
    _page = _page <= _first ? _last : _page - 1;
    showPage();
}

void PayTable::moveRight() {
    _page = _page >= _last ? _first : _page + 1;
    showPage();
}

void PayTable::showPage() {
    if (!_content) return;
    const engine::Size size = _content->getContentSize();
    _content->loadTexture(pageImage(), _atlas ? engine::Widget::TextureResType::PLIST : engine::Widget::TextureResType::LOCAL);
    _content->setContentSize(size);
}

}  // namespace kv
