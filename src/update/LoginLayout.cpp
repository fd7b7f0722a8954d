/*
 * Loads the login screen's layout and gives callers one way to reach its nodes, whatever widget
 * class the layout used. If the layout cannot be loaded, a notice takes its place, so the caller
 * still gets a node to show. The text and bar helpers pick the right call by the node's actual
 * type.
 */
#include "update/LoginLayout.h"

#include <algorithm>

#include "engine/labels/Label.h"
#include "engine/labels/LabelBMFont.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Node.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"

namespace kv {

engine::RefPtr<engine::Node> damagedFileNotice(const std::string& file) {
    auto root = engine::LayerColor::create(engine::Color4B(24, 16, 40, 255), 1024, 768);
    root->setName(kDamagedFileNoticeName);
    std::string copies = "the game's data folder";
    // Without a global FileUtils the notice keeps the general wording above instead of a path.
    if (auto* files = engine::FileUtilsGlobal::find()) copies = files->getWritablePath() + "cached_res";
    auto text = engine::Label::createWithSystemFont(
        "The game cannot start: its file\n" + file + "\nis missing or damaged.\n\nReinstalling the game helps, or deleting the folder\n" +
            copies + "\n(downloaded copies of the game's files) and starting it again.",
        "Arial Bold", 26, engine::Size(900, 0), engine::TextAlign::Center);
    text->setName("Text_notice");
    text->setPosition({512, 384});
    root->addChild(text);
    return root;
}

engine::RefPtr<engine::Node> loadLoginLayout() {
    // Failure is recognised by the node's type, not by null.
    auto root = engine::LayoutLoader::createNode(kLoginLayoutPath);
    // Without its layout the screen has no buttons: say what is wrong instead of a black screen.
    if (dynamic_cast<engine::LayoutPlaceholder*>(root.get())) return damagedFileNotice(kLoginLayoutPath);
    return root;
}

// A null root gives null, which the helpers below accept, so lookups and setters can be chained
// without tests.
engine::Node* layoutNode(engine::Node* root, std::string_view path) { return root ? root->getChildByPath(path) : nullptr; }

// A null node or one of another type is left alone without a report.
void setLayoutText(engine::Node* label, const std::string& text) {
    if (auto* t = dynamic_cast<engine::TextBMFont*>(label))
        t->setString(text);
    else if (auto* tx = dynamic_cast<engine::Text*>(label))
        tx->setString(text);
    else if (auto* bm = dynamic_cast<engine::LabelBMFont*>(label))
        bm->setString(text);
    else if (auto* ttf = dynamic_cast<engine::Label*>(label))
        ttf->setString(text);
}

// An empty result can mean an empty label, a null node or a node that is no label.
std::string layoutText(const engine::Node* label) {
    if (auto* t = dynamic_cast<const engine::TextBMFont*>(label)) return t->getString();
    if (auto* tx = dynamic_cast<const engine::Text*>(label)) return tx->getString();
    if (auto* bm = dynamic_cast<const engine::LabelBMFont*>(label)) return bm->getString();
    if (auto* ttf = dynamic_cast<const engine::Label*>(label)) return ttf->getString();
    return {};
}

// For 25, a LoadingBar gets 25 while another node is scaled to 0.25 of its width; 150 is treated
// as 100.
void setLayoutBarPercent(engine::Node* bar, double percent) {
    const double p = std::clamp(percent, 0.0, 100.0);
    if (auto* loading = dynamic_cast<engine::LoadingBar*>(bar))
        loading->setPercent(static_cast<float>(p));
    else if (bar)
        bar->setScaleX(static_cast<float>(p / 100.0));
}

}  // namespace kv
