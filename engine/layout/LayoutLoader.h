#pragma once
// Reads layout files: a named tree of nodes and widgets plus one timeline, in our own JSON format
// (docs/layout-format.md), under the names the game asks for ("LoginScene.csb").
//
//   auto root = LayoutLoader::createNode("LoginScene.csb");
//   auto tl = LayoutLoader::createTimeline("LoginScene.csb");
//   root->runAction(tl);
//   tl->gotoFrameAndPlay(0, 60, true);
//
// Files are found through the installed FileUtils (search paths), or taken as paths when none is
// installed. A node whose type is "ProjectNode" holds another layout file (a sub-layout); when
// that file's timeline says autoPlay, the sub-layout plays it by itself, looping over its whole
// length, as an action tagged Timeline::kAutoPlayTag.
//
// Nothing in a layout file can crash the game: a missing, unreadable or malformed file, an
// unknown node type, a sub-layout that includes itself, nesting beyond the limits or a number
// beyond kMaxMagnitude gives a visible placeholder node (named like the node or file it stands
// for) and one "[ERROR]" line; a property of the wrong shape is ignored with a "[WARNING]" line.
// When the search paths hold several copies of a file (a download and the bundled one), a damaged
// copy gives way to the next.
//
// Node types beyond the built-in ones (particles, figures, tile maps) are added by name with
// registerNodeType; their factories read their own keys from the node's description, and the
// loader applies the common keys (name, position, size, ...) and the children afterwards.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Value.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Node.h"

namespace engine {

// Where a factory reports problems and how deep the loader is.
struct LayoutLoadContext {
    std::string file;                // the file being read
    std::vector<std::string> files;  // the files being read, outermost first
    int depth = 0;                   // node nesting in the current file
    size_t nodes = 0;                // nodes made so far in this load
    std::string refusal;             // why the file is refused (a number beyond the limits), if it is
    void warn(const std::string& message) const;
    void error(const std::string& message) const;
    void refuse(const std::string& why);
};

class LayoutLoader {
public:
    using Factory = std::function<RefPtr<Node>(const Value& desc, LayoutLoadContext& ctx)>;
    using MessageHandler = std::function<void(const std::string& line)>;

    static constexpr int kMaxSubLayoutDepth = 16;
    static constexpr int kMaxNodeDepth = 128;
    static constexpr size_t kMaxNodes = 100000;
    // No coordinate, size, scale or other number of a layout lies beyond this; a file with one is
    // refused whole (a placeholder and one "[ERROR] ...: refused: ..." line), as is a file larger
    // than kMaxFileSize.
    static constexpr double kMaxMagnitude = 1e6;
    static constexpr size_t kMaxFileSize = 16u << 20;

    // The node tree of a layout file; a placeholder for a file that cannot be read.
    static RefPtr<Node> createNode(const std::string& file);
    // A new timeline of the file (each call gives an independent one); an empty timeline of
    // length 0 for a file that cannot be read or has none.
    static RefPtr<Timeline> createTimeline(const std::string& file);

    // The same from the text of a layout file; `name` appears in messages and placeholders.
    static RefPtr<Node> createNodeFromText(std::string_view text, const std::string& name = "(text)");
    static RefPtr<Timeline> createTimelineFromText(std::string_view text, const std::string& name = "(text)");
    // The timeline part of a parsed file; nullptr with `error` set when it is malformed. A file
    // without a "timeline" gives an empty timeline.
    static RefPtr<TimelineData> parseTimeline(const Value& doc, std::string* error = nullptr);

    // Adds or replaces a node type. Built-in names can be replaced too.
    static void registerNodeType(const std::string& type, Factory factory);
    static bool hasNodeType(const std::string& type);

    // Where "[ERROR] ..." and "[WARNING] ..." lines go; stderr by default, nullptr restores it.
    static void setMessageHandler(MessageHandler handler);

    // Reads a node description in the middle of a load (for factories of container types).
    static RefPtr<Node> buildNode(const Value& desc, LayoutLoadContext& ctx);
};

// A node standing in for what could not be loaded: a labelled box, drawn like a missing picture.
class LayoutPlaceholder : public Node {
public:
    static constexpr float kSide = 120;
    static RefPtr<LayoutPlaceholder> create(const std::string& label) { return make<LayoutPlaceholder>(label); }
    explicit LayoutPlaceholder(std::string label);
    const std::string& getLabel() const { return _label; }
    void draw(Renderer& renderer, const Affine& world) override;

private:
    std::string _label;
};

// Helpers for factories: numbers, pairs and colours of a description, with `def` for absent or
// malformed values.
namespace layoutvalue {
double number(const Value& v, double def);
bool pair(const Value& v, float& a, float& b);  // [a, b]
bool size(const Value& v, Size& out);
bool vec(const Value& v, Vec2& out);
bool rect(const Value& v, Rect& out);  // [x, y, w, h]
bool color3(const Value& v, Color3B& out);  // [r, g, b]
}  // namespace layoutvalue

}  // namespace engine
