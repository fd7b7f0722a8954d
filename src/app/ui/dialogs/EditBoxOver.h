#pragma once
// The social dialogs' one-line entries: an edit box put in place of a layout's text field, and
// the search boxes' handling of its events.

#include <functional>
#include <string>

#include "engine/base/Ref.h"
#include "engine/ui/TextField.h"

namespace kv {

constexpr engine::Color3B kTypedTextColor{40, 30, 60};

// An edit box of the field's size, anchor and position on the "textfield_bg.png" ground, in the
// game's font, ending on DONE, added to the field's parent; the field itself is hidden.
engine::RefPtr<engine::EditBox> editBoxOver(engine::Node* field, const std::string& name, float fontSize,
                                            const std::string& placeHolder, int maxLength,
                                            engine::EditBox::Handler handler);

// A search box's event: "began" shows the clear button, "changed" keeps the text and searches it,
// "return" keeps it and hides the clear button when it is empty.
void searchBoxEvent(const std::string& event, engine::EditBox* box, engine::Node* clear, std::string& text,
                    const std::function<void(const std::string&)>& search);

}  // namespace kv
