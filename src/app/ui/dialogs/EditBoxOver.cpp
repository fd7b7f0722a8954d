/*
 * Puts a working edit box in place of a layout's text field and turns a search box's events into a
 * kept text, a search and a clear button that comes and goes.
 */
#include "app/ui/dialogs/EditBoxOver.h"

namespace kv {

// The field must exist and already have a parent; neither is checked.
engine::RefPtr<engine::EditBox> editBoxOver(engine::Node* field, const std::string& name, float fontSize,
                                            const std::string& placeHolder, int maxLength,
                                            engine::EditBox::Handler handler) {
    auto box = engine::EditBox::create(field->getContentSize(), "textfield_bg.png", engine::Widget::TextureResType::PLIST);
    box->setName(name);
    box->setAnchorPoint(field->getAnchorPoint());
    box->setPosition(field->getPosition());
    box->setFont("Paint Boy", fontSize);
    // The box's picture is light: what the player types is drawn dark on it.
    box->setFontColor(kTypedTextColor);
    box->setPlaceHolder(placeHolder);
    box->setMaxLength(maxLength);
    box->setReturnType(engine::EditBox::KeyboardReturnType::DONE);
    box->registerEditBoxHandler(std::move(handler));
    field->getParent()->addChild(box);
    // The field stays in the tree, hidden, so that it does not show through the box.
    field->setVisible(false);
    return box;
}

void searchBoxEvent(const std::string& event, engine::EditBox* box, engine::Node* clear, std::string& text,
                    const std::function<void(const std::string&)>& search) {
    if (event == "began") {
        if (clear) clear->setVisible(true);
    } else if (event == "changed") {
        text = box->getText();
        search(text);
    } else if (event == "return") {
        text = box->getText();
        // Ending the entry does not search again, since each change has already done so.
        if (text.empty() && clear) clear->setVisible(false);
    }
}

}  // namespace kv
