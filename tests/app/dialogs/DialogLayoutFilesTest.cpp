// The layout files of the message boxes and the toast load from the game's search folders with
// every node the dialogs look up, of the kind they expect, and without a missing picture or font.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DialogRig.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Panel.h"
#include "engine/ui/Text.h"

using namespace engine;
using kvtest::byPath;

namespace {

// The cast also accepts classes derived from the named one. A null node or a kind not listed here
// gives false, so a misspelt kind in the table shows up as a failure.
bool isKind(Node* n, const std::string& kind) {
    if (kind == "Button") return dynamic_cast<Button*>(n);
    if (kind == "Text") return dynamic_cast<Text*>(n);
    if (kind == "TextBMFont") return dynamic_cast<TextBMFont*>(n);
    if (kind == "ImageView") return dynamic_cast<ImageView*>(n);
    if (kind == "Panel") return dynamic_cast<Panel*>(n);
    return false;
}

using DialogLayoutFilesTest = kvtest::ResourceRig;

TEST_F(DialogLayoutFilesTest, EveryLookedUpNodeIsThereAndOfItsKind) {
    // Ends with a slash so that child names can be added directly; the substr call below cuts the
    // slash off to name the box itself.
    const std::string box = "Panel_public/Image_bg/";
    // `paths` and `kinds` belong together by index: the third path of the first file, the title,
    // must be of the third kind, TextBMFont.
    struct File {
        const char* name;
        std::vector<std::string> paths;
        std::vector<const char*> kinds;
    } filesToCheck[] = {
        {"MessageUI_New.csb",
         {"Panel_public", box.substr(0, box.size() - 1), box + "BitmapFontLabel_title", box + "Text_message",
          box + "Panel_one_buttons", box + "Panel_one_buttons/Button_ok",
          box + "Panel_one_buttons/Button_ok/BitmapFontLabel_name", box + "Panel_two_buttons",
          box + "Panel_two_buttons/Button_ok", box + "Panel_two_buttons/Button_ok/BitmapFontLabel_name",
          box + "Panel_two_buttons/Button_cancel", box + "Panel_two_buttons/Button_cancel/BitmapFontLabel_name",
          box + "Panel_fb", box + "Panel_fb/Button_fb", box + "Panel_fb/Button_fb/BitmapFontLabel_name",
          box + "Panel_fb/Button_close", box + "Panel_fb/Text_fb", box + "Panel_fb/Image_fb_3d"},
         {"Panel", "ImageView", "TextBMFont", "Text", "Panel", "Button", "TextBMFont", "Panel", "Button", "TextBMFont",
          "Button", "TextBMFont", "Panel", "Button", "TextBMFont", "Button", "Text", "ImageView"}},
        {"MsgBox.csb", {"Image_Board", "Image_Board/Text_Msg"}, {"ImageView", "Text"}},
        {"Message2_UI_1.csb", {"Image_6", "Image_6/Button_3", "Image_6/BitmapLabel_4", "Image_6/BitmapLabel_5"},
         {"ImageView", "Button", "TextBMFont", "TextBMFont"}},
    };
    for (const auto& f : filesToCheck) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(files.isFileExist(f.name));
        // Must come before the loop, which runs over the paths and uses the same index to read
        // `kinds`.
        ASSERT_EQ(f.paths.size(), f.kinds.size());
        RefPtr<Node> root = LayoutLoader::createNode(f.name);
        ASSERT_TRUE(root);
        // A layout that cannot be read comes back as a placeholder node and not as null, so the
        // check for a root above would not notice it.
        EXPECT_EQ(dynamic_cast<LayoutPlaceholder*>(root.get()), nullptr);
        for (size_t i = 0; i < f.paths.size(); ++i) {
            Node* n = byPath(root.get(), f.paths[i]);
            // Fatal, so the first missing node ends the whole test, while a node of the wrong kind
            // is reported and the loop goes on.
            ASSERT_NE(n, nullptr) << f.paths[i];
            EXPECT_TRUE(isKind(n, f.kinds[i])) << f.paths[i] << " is not a " << f.kinds[i];
        }
    }
    // The rig collects the warnings of the media and the layout loader here. Each becomes a
    // failure with its own text, so a missing picture or font is named even when all nodes are
    // there.
    for (const auto& m : messages) ADD_FAILURE() << m;
}

TEST_F(DialogLayoutFilesTest, BoxSizesAreTheOnesTheDialogsGrowFrom) {
    RefPtr<Node> msg = LayoutLoader::createNode("MessageUI_New.csb");
    Node* bg = byPath(msg.get(), "Panel_public/Image_bg");
    ASSERT_NE(bg, nullptr);
    // The box grows from a height of 330 for long texts.
    EXPECT_EQ(bg->getContentSize(), Size(600, 330));
    // Only the one-button panel shows until the box picks its kind.
    EXPECT_TRUE(byPath(bg, "Panel_one_buttons")->isVisible());
    // The dialog has to switch panels itself for the other two kinds, since the layout starts with
    // both of these hidden.
    EXPECT_FALSE(byPath(bg, "Panel_two_buttons")->isVisible());
    EXPECT_FALSE(byPath(bg, "Panel_fb")->isVisible());

    RefPtr<Node> tips = LayoutLoader::createNode("MsgBox.csb");
    Node* board = byPath(tips.get(), "Image_Board");
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->getContentSize(), Size(600, 120));
    // The text takes half the board's height of 120. A change of either number in the layout file
    // must be matched in the code that sizes the toast.
    EXPECT_EQ(byPath(board, "Text_Msg")->getContentSize().height, 60);
}

}  // namespace
