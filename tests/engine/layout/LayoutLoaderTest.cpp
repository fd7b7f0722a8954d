/*
 * Builds node trees from layout files and inline JSON and checks the nodes, their properties and
 * the messages the loader reports. Nodes are found by name or path and compared with literal
 * values that repeat the fixture files. Messages pile up in the fixture for the length of a test
 * and are counted by prefix and content, so a test clears them before it counts for a new input.
 * Where motion or drawing matters, the tree is put into a running scene and the virtual clock is
 * stepped by whole frames.
 */
#include <gtest/gtest.h>

#include "engine/layout/LayoutLoader.h"
#include "engine/layout/LayoutFixture.h"
#include "engine/sprites/Sprite.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/Panel.h"

using namespace engine;

namespace {
// Gives these tests a suite name of their own; the search path and the message capture come from
// the base.
struct LayoutLoad : kvtest::LayoutFixture {};
}  // namespace

TEST_F(LayoutLoad, BuildsTheNamedTreeWithItsProperties) {
    RefPtr<Node> root = LayoutLoader::createNode("Fixture.csb");
    // The values below repeat Fixture.csb, which the timeline tests load too, so a change to that
    // file has to be checked against both.
    ASSERT_EQ(root->getName(), "Root");
    EXPECT_EQ(root->getContentSize(), Size(1024, 768));

    auto* panel = root->getChildByName<Panel>("Panel_1");
    // ASSERT leaves the test at once, which keeps the lines below from reading through a null
    // pointer; the same pattern guards the other lookups.
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getTag(), 11);
    EXPECT_EQ(panel->getPosition(), Vec2(100, 50));
    EXPECT_EQ(panel->getAnchorPoint(), Vec2(0, 0));
    EXPECT_EQ(panel->getContentSize(), Size(400, 300));
    EXPECT_EQ(panel->getBackGroundColorType(), Panel::BackGroundColorType::SOLID);
    // The parentheses keep the preprocessor from splitting the braced list at its commas into
    // extra macro arguments.
    EXPECT_EQ(panel->getBackGroundColor(), (Color3B{10, 20, 30}));
    EXPECT_EQ(panel->getBackGroundColorOpacity(), 200);
    EXPECT_TRUE(panel->isClippingEnabled());
    EXPECT_TRUE(panel->isTouchEnabled());

    // Lookup by path, and the recursive search.
    auto* logo = dynamic_cast<ImageView*>(root->getChildByPath("Panel_1/Image_logo"));
    ASSERT_NE(logo, nullptr);
    // The logo is a grandchild of the root, so this search has to go below the direct children and
    // end at the very node the path led to.
    EXPECT_EQ(root->findChildByName("Image_logo"), logo);
    EXPECT_EQ(logo->getPosition(), Vec2(200, 150));
    // The two axes differ so that a loader reading one number for both would be noticed.
    EXPECT_EQ(logo->getScaleX(), 2);
    EXPECT_EQ(logo->getScaleY(), 0.5f);
    EXPECT_EQ(logo->getRotation(), 30);
    EXPECT_EQ(logo->getLocalZOrder(), 3);
    EXPECT_EQ(logo->getOpacity(), 128);
    EXPECT_EQ(logo->getColor(), (Color3B{255, 0, 0}));
    EXPECT_TRUE(logo->isPlaceholder());  // its atlas is not loaded: drawn as a labelled box
    // The requested name survives although no picture was found for it.
    EXPECT_EQ(logo->getTextureFile(), "#missing_logo.png");

    // Being invisible does not hide a node from lookup: the path still finds it.
    Node* hidden = root->getChildByPath("Panel_1/Node_hidden");
    ASSERT_NE(hidden, nullptr);
    EXPECT_FALSE(hidden->isVisible());
    // Orders below zero are legal and must keep their sign.
    EXPECT_EQ(hidden->getLocalZOrder(), -1);
    auto* glow = dynamic_cast<Sprite*>(root->findChildByName("Sprite_glow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->getBlendFunc(), BlendFunc::additive());
    // Layout nodes cascade opacity and colour.
    EXPECT_TRUE(hidden->isCascadeOpacityEnabled());
    EXPECT_TRUE(hidden->isCascadeColorEnabled());
    // The first step of this path exists and the second does not; the result is null, not the
    // deepest node reached.
    EXPECT_EQ(root->getChildByPath("Panel_1/Nope"), nullptr);
}

// Fixture.csb includes the same light layout under two names, which shows what the copies have in
// common and what each reference may change.
TEST_F(LayoutLoad, SubLayoutsBringTheirTreeAndPlayTheirOwnTimeline) {
    RefPtr<Node> root = LayoutLoader::createNode("Fixture.csb");
    Node* light1 = root->getChildByName("ProjectNode_Light_1");
    Node* light2 = root->getChildByName("ProjectNode_Light_2");
    ASSERT_NE(light1, nullptr);
    ASSERT_NE(light2, nullptr);
    // The reference's name and position sit on the included root; its children come from the file.
    EXPECT_EQ(light1->getPosition(), Vec2(10, 20));
    EXPECT_NE(light1->getChildByName("Sprite_light"), nullptr);
    EXPECT_NE(root->getChildByPath("ProjectNode_Light_2/Sprite_light"), nullptr);
    // Each include builds nodes of its own. With a shared child, the rotations compared further
    // down could not differ.
    EXPECT_NE(light1->getChildByName("Sprite_light"), light2->getChildByName("Sprite_light"));

    // Light.csb says autoPlay: the first copy turns by itself, the second was told not to.
    auto* auto1 = dynamic_cast<Timeline*>(light1->getActionByTag(Timeline::kAutoPlayTag));
    // The self-started timeline runs as an action on the included root and is found there by its
    // reserved tag.
    ASSERT_NE(auto1, nullptr);
    EXPECT_EQ(light2->getActionByTag(Timeline::kAutoPlayTag), nullptr);
    Scene* scene = runScene();
    // The clock moves only what is in the running scene, so the tree has to be added before time
    // advances.
    scene->addChild(root);
    clock.advance(5);
    EXPECT_FLOAT_EQ(light1->getChildByName("Sprite_light")->getRotation(), 90);  // 5 of 20 frames
    // The second copy has the same timeline data but no action playing it, so its sprite keeps its
    // initial rotation.
    EXPECT_FLOAT_EQ(light2->getChildByName("Sprite_light")->getRotation(), 0);
    // 25 frames have now passed in all, and 25 - 20 = 5, so the rotation must match the first
    // check exactly.
    clock.advance(20);  // a loop of 20 frames: frame 5 again
    EXPECT_FLOAT_EQ(light1->getChildByName("Sprite_light")->getRotation(), 90);
    EXPECT_TRUE(auto1->isLooping());
}

TEST_F(LayoutLoad, WhatCannotBeLoadedBecomesAVisiblePlaceholderAndAnError) {
    RefPtr<Node> root = LayoutLoader::createNode("Fixture.csb");
    // A missing sub-layout and an unknown type: placeholders under their names, the rest intact.
    auto* missing = dynamic_cast<LayoutPlaceholder*>(root->getChildByName("ProjectNode_Missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisible());
    // Exactly one message is expected: silence would hide the problem, and repeats would bury it.
    EXPECT_EQ(count("[ERROR]", "NoSuchFile.csb"), 1u);
    auto* gizmo = dynamic_cast<LayoutPlaceholder*>(root->getChildByName("Gizmo_1"));
    ASSERT_NE(gizmo, nullptr);
    // Children listed under a node of unknown type are still built, and they hang below its
    // placeholder.
    EXPECT_NE(gizmo->getChildByName("Under_gizmo"), nullptr);
    EXPECT_EQ(count("[ERROR]", "unknown node type \"Gizmo\""), 1u);

    // Failures that concern a whole file: it is absent, it does not parse, or it includes itself.
    struct Case {
        const char* file;
        const char* error;
    } cases[] = {
        {"NotThere.csb", "not found"},
        {"Broken.csb", "not valid JSON"},
        {"SelfLoop.csb", "already being read"},
    };
    for (auto& c : cases) {
        // Errors from the load above and from earlier cases would otherwise be counted again.
        messages.clear();
        RefPtr<Node> n = LayoutLoader::createNode(c.file);
        // A failed load still yields a node, so callers can add the result to a scene without a
        // null check in these cases.
        ASSERT_NE(n, nullptr) << c.file;
        EXPECT_EQ(count("[ERROR]", c.error), 1u) << c.file;
        // Here the inner reference asks for a file whose reading has not finished yet. Stopping at
        // that point is what ends the recursion, and the part already read stays usable.
        if (std::string(c.file) == "SelfLoop.csb") {
            // The outer file loads; only the self-inclusion is replaced.
            EXPECT_EQ(n->getName(), "Outer");
            EXPECT_NE(dynamic_cast<LayoutPlaceholder*>(n->getChildByName("Inner")), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<LayoutPlaceholder*>(n.get()), nullptr) << c.file;
            // The file name becomes the node's name, since there is no root object to take one
            // from.
            EXPECT_EQ(n->getName(), c.file);
        }
    }

    // A placeholder draws something.
    Scene* scene = runScene();
    RefPtr<Node> p = LayoutLoader::createNode("NotThere.csb");
    scene->addChild(p);
    // Recording is switched on after the placeholder joins the scene and just before the single
    // frame that should draw it.
    renderer.setRecording(true);
    clock.advance(1);
    EXPECT_FALSE(renderer.recorded().empty());
}

// Seven properties are wrong in kind, length or range. Each one is dropped by itself and the node
// keeps its default for it, so one bad value does not cost the whole tree.
TEST_F(LayoutLoad, MalformedPropertiesAreIgnoredWithAWarning) {
    RefPtr<Node> n = LayoutLoader::createNodeFromText(R"({"root": {"type": "Node", "name": "N",
        "position": "left", "size": [-5, 3], "opacity": 300, "color": [1, 2], "scale": [1, "x"], "tag": 1.5,
        "children": {"not": "a list"}}})");
    EXPECT_EQ(n->getName(), "N");
    EXPECT_EQ(n->getPosition(), Vec2(0, 0));
    EXPECT_EQ(n->getContentSize(), Size(0, 0));
    EXPECT_EQ(n->getOpacity(), 255);
    EXPECT_EQ(n->getScaleX(), 1);
    EXPECT_EQ(n->getTag(), Node::kInvalidTag);
    // An empty second argument matches every message with the prefix. The seven are position,
    // size, opacity, color, scale, tag and children.
    EXPECT_EQ(count("[WARNING]", ""), 7u);
    // These slips stay warnings, unlike the oversized numbers tested further down, which refuse
    // the whole file with an error.
    EXPECT_EQ(count("[ERROR]", ""), 0u);

    // A document without a root object is refused as a whole.
    messages.clear();
    RefPtr<Node> none = LayoutLoader::createNodeFromText(R"({"nodes": []})", "x.csb");
    // The text is valid JSON, so this refusal comes from the missing root object and not from the
    // parser.
    EXPECT_NE(dynamic_cast<LayoutPlaceholder*>(none.get()), nullptr);
    EXPECT_EQ(count("[ERROR]", "no \"root\""), 1u);
}

// A registered builder handles only what is special to its type. The lambda sets the payload and
// nothing else; the name and position checked at the end are applied by the loader to the node it
// returns.
TEST_F(LayoutLoad, RegisteredTypesAreBuiltByName) {
    // A type local to this test: the cast below can only succeed if the registered builder made
    // the node.
    struct Marker : Node {};
    LayoutLoader::registerNodeType("Marker", [](const Value& d, LayoutLoadContext&) -> RefPtr<Node> {
        auto m = make<Marker>();
        // The builder gets the node's whole JSON object, so it can read keys the loader itself has
        // no use for.
        m->setUserData(d["payload"]);
        return m;
    });
    EXPECT_TRUE(LayoutLoader::hasNodeType("Marker"));
    RefPtr<Node> n = LayoutLoader::createNodeFromText(
        R"({"root": {"type": "Node", "children": [{"type": "Marker", "name": "M", "payload": 7, "position": [1, 2]}]}})");
    Node* m = n->getChildByName("M");
    ASSERT_NE(dynamic_cast<Marker*>(m), nullptr);
    EXPECT_EQ(m->getUserData(), Value(7));
    EXPECT_EQ(m->getPosition(), Vec2(1, 2));
}

#include "engine/ui/Button.h"
#include "engine/ui/CheckBox.h"
#include "engine/ui/ListView.h"
#include "engine/ui/LoadingBar.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"

// One file holds a widget of each kind. The checks go type by type through the keys that only that
// type reads, next to a few common ones such as size and visibility.
TEST_F(LayoutLoad, WidgetTypesReadTheirOwnKeys) {
    RefPtr<Node> root = LayoutLoader::createNode("Widgets.csb");
    auto* ok = root->getChildByName<Button>("Button_ok");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isScale9Enabled());
    EXPECT_EQ(ok->getContentSize(), Size(160, 60));
    EXPECT_EQ(ok->getCapInsetsNormalRenderer(), Rect(10, 10, 20, 20));
    EXPECT_EQ(ok->getNormalFile(), "#btn_ok.png");
    EXPECT_EQ(ok->getPressedFile(), "#btn_ok_down.png");
    EXPECT_EQ(ok->getTitleText(), "OK");
    EXPECT_EQ(ok->getTitleFontSize(), 28);
    EXPECT_EQ(ok->getTitleColor(), (Color3B{0, 0, 0}));
    EXPECT_EQ(ok->getTitleFontName(), "Paint Boy");
    EXPECT_TRUE(ok->isPressedActionEnabled());
    EXPECT_TRUE(ok->isTouchEnabled());
    auto* off = root->getChildByName<Button>("Button_off");
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(off->isEnabled());
    // Disabling has to show in the touch state as well; compare Button_ok, which is touchable.
    EXPECT_FALSE(off->isTouchEnabled());

    auto* box = root->getChildByName<CheckBox>("CheckBox_share");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isSelected());
    auto* bar = root->getChildByName<LoadingBar>("LoadingBar_Loading");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getPercent(), 40);
    EXPECT_EQ(bar->getDirection(), LoadingBar::Direction::RIGHT);

    auto* text = root->getChildByName<Text>("Text_message");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->getString(), "Hello");
    EXPECT_EQ(text->getFontSize(), 30);
    // The text colour has a fourth channel, expected here to be fully opaque.
    EXPECT_EQ(text->getTextColor(), (Color4B{10, 20, 30, 255}));
    EXPECT_EQ(text->getTextHorizontalAlignment(), TextAlign::Center);
    // Only the width is fixed; the zero height must come through as it is and not be taken for a
    // malformed size.
    EXPECT_EQ(text->getTextAreaSize(), Size(300, 0));
    auto* bmf = root->getChildByName<TextBMFont>("BitmapFontLabel_Percent");
    ASSERT_NE(bmf, nullptr);
    EXPECT_EQ(bmf->getString(), "Loading...");
    EXPECT_TRUE(bmf->getVirtualRenderer()->isFallback());  // the font file is missing: still readable

    auto* scroll = root->getChildByName<ScrollView>("ScrollView_1");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getInnerContainerSize(), Size(200, 400));
    EXPECT_TRUE(scroll->isBounceEnabled());
    EXPECT_TRUE(scroll->isClippingEnabled());
    // Children of a scroll view live in its inner container, yet a path through the scroll view
    // finds them directly. Layout paths therefore need not mention the container.
    EXPECT_EQ(scroll->getInnerContainer()->getChildByName("Node_in_scroll"), root->getChildByPath("ScrollView_1/Node_in_scroll"));

    auto* list = root->getChildByName<ListView>("ListView_1");
    ASSERT_NE(list, nullptr);
    // The count is asserted because item 0 is fetched below.
    ASSERT_EQ(list->getItemCount(), 1u);
    EXPECT_EQ(list->getItemsMargin(), 4);
    EXPECT_EQ(list->getGravity(), ListView::Gravity::LEFT);
    auto* tpl = dynamic_cast<Widget*>(root->getChildByPath("ListView_1/Panel_Template"));
    ASSERT_NE(tpl, nullptr);
    // A child in the file becomes a list item, and both ways of reaching it must give one and the
    // same node.
    EXPECT_EQ(list->getItem(0), tpl);

    auto* field = root->getChildByName<TextField>("TextField_Text");
    ASSERT_NE(field, nullptr);
    // A hidden field still has all its own keys read, as the next lines show.
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(field->getPlaceHolder(), "Say something");
    EXPECT_TRUE(field->isMaxLengthEnabled());
    EXPECT_EQ(field->getMaxLength(), 30);
    EXPECT_EQ(field->getFontSize(), 20);
    // The missing bitmap font does not count as a loader error: the label falls back and the
    // layout stays whole.
    EXPECT_EQ(count("[ERROR]", ""), 0u);
}

#include <fstream>

#include "engine/platform/TempDir.h"

namespace {

// A Text whose area is 1e39 wide: taken as it stood, the size overflowed into an allocation that
// aborted the game at every start.
constexpr char kHugeArea[] = R"({"root": {"type": "Node", "name": "Root", "children": [
    {"type": "Text", "name": "Caption", "text": "HELLO", "areaSize": [1e39, 10]}]}})";

}  // namespace

// A number past its limit condemns the whole file instead of being clamped or skipped. For
// positions the limit lies between the 9e5 accepted at the end and the 2e6 refused here.
TEST_F(LayoutLoad, NumbersBeyondTheLimitsRefuseTheWholeFileWithItsName) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"area size", kHugeArea},
        {"position", R"({"root": {"type": "Node", "name": "R", "position": [2e6, 0]}})"},
        {"scale", R"({"root": {"type": "Node", "name": "R", "scale": -1e300}})"},
        {"inner size", R"({"root": {"type": "ScrollView", "name": "R", "innerSize": [10, 1e12]}})"},
    };
    Scene* scene = runScene();
    for (auto& c : cases) {
        // Adds the case's label to each failure below, since all cases share the same file name.
        SCOPED_TRACE(c.what);
        messages.clear();
        RefPtr<Node> n = LayoutLoader::createNodeFromText(c.text, "Damaged.csb");
        ASSERT_NE(dynamic_cast<LayoutPlaceholder*>(n.get()), nullptr);
        EXPECT_EQ(n->getName(), "Damaged.csb");
        // The message must begin with the file name, so a damaged file can be identified from the
        // log alone.
        EXPECT_EQ(count("[ERROR] Damaged.csb", "refused"), 1u);
        scene->addChild(n);
        clock.advance(2);  // drawing what was refused is drawing a placeholder
        // Takes the placeholder out again so that the next case is drawn without it; n still holds
        // a reference.
        n->removeFromParent();
    }
    // A timeline key beyond the limits: no timeline.
    messages.clear();
    auto tl = LayoutLoader::createTimelineFromText(R"({"root": {"type": "Node", "name": "R"}, "timeline": {"tracks": [
        {"node": "", "property": "scale", "keys": [{"frame": 0, "value": 1}, {"frame": 30, "value": 1e30}]}]}})",
                                                   "Damaged.csb");
    // The result is an empty timeline and not null. Had the keys been taken, the one on frame 30
    // would have given a duration of 30.
    EXPECT_EQ(tl->getDuration(), 0);
    EXPECT_EQ(count("[ERROR] Damaged.csb", "refused"), 1u);
    // The same numbers within the limits are taken.
    messages.clear();
    RefPtr<Node> fine = LayoutLoader::createNodeFromText(R"({"root": {"type": "Node", "name": "R", "position": [9e5, 0]}})");
    // 900000 is a whole number small enough for a float to hold exactly, so plain equality works.
    EXPECT_EQ(fine->getPosition().x, 9e5f);
    EXPECT_EQ(count("[ERROR]", ""), 0u);
}

// Two search paths hold a file of the same name. The loader must try the next copy when the first
// is refused, and give up only when none is left.
TEST_F(LayoutLoad, ADamagedDownloadedCopyGivesWayToTheBundledOne) {
    testutil::TempDir downloads;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(downloads / "Fixture.csb") << kHugeArea;
    const std::string bundled = std::string(KV_TEST_DATA_DIR) + "/layout/";
    // Order decides: the download folder comes first, so its damaged copy is the one met first.
    files.setSearchPaths({downloads.path(), bundled});
    RefPtr<Node> root = LayoutLoader::createNode("Fixture.csb");
    EXPECT_EQ(dynamic_cast<LayoutPlaceholder*>(root.get()), nullptr);
    EXPECT_EQ(root->getName(), "Root");
    // Both copies name their root "Root", so the messages are what show that the first was read,
    // refused and passed over.
    EXPECT_EQ(count("[ERROR] Fixture.csb", "refused"), 1u);
    // The bundled folder ends in a slash, so joining it with the file name gives the exact path
    // the warning must show.
    EXPECT_EQ(count("[WARNING] Fixture.csb", "is damaged; reading " + bundled + "Fixture.csb"), 1u);
    // Its timeline comes from the copy the tree came from.
    EXPECT_GT(LayoutLoader::createTimeline("Fixture.csb")->getDuration(), 0);

    // Only the damaged copy: a placeholder named after the file.
    files.setSearchPaths({downloads.path()});
    RefPtr<Node> alone = LayoutLoader::createNode("Fixture.csb");
    EXPECT_NE(dynamic_cast<LayoutPlaceholder*>(alone.get()), nullptr);
    EXPECT_EQ(alone->getName(), "Fixture.csb");
}
