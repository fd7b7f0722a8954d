#pragma once
// A small read-only XML reader over pugixml.
//
// `XmlDocument` owns the parsed tree; `XmlNode` is a light handle into it, valid while its
// document lives and is not reloaded. A null handle (`!node`) answers every question with
// nothing, so lookups can be chained without checks.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class XmlNode {
public:
    enum class Kind { Null, Document, Element, Text };

    XmlNode() = default;
    Kind kind() const;
    explicit operator bool() const { return _node != nullptr; }
    bool isElement() const { return kind() == Kind::Element; }
    bool isText() const { return kind() == Kind::Text; }  // character data, CDATA included

    std::string name() const;   // an element's name
    std::string value() const;  // a text node's text
    std::optional<std::string> attribute(std::string_view name) const;
    std::vector<std::pair<std::string, std::string>> attributes() const;  // in document order

    // Child elements and texts in document order.
    std::vector<XmlNode> children() const;
    XmlNode firstChild() const;
    // Child elements only, all of them or those with the name.
    std::vector<XmlNode> elements(std::string_view name = {}) const;
    XmlNode child(std::string_view name) const;  // first child element with the name
    // The text of the first text child ("" when there is none).
    std::string text() const;

    bool operator==(const XmlNode& o) const { return _node == o._node; }

private:
    friend class XmlDocument;
    explicit XmlNode(void* n) : _node(n) {}
    void* _node = nullptr;  // pugi::xml_node_struct*
};

struct XmlOptions {
    bool decodeEntities = true;       // off: "&amp;" stays as written
    bool normaliseWhitespace = true;  // off: CR LF and blanks in attribute values stay as written
    bool keepWhitespaceText = false;  // on: texts of blanks only are kept as text nodes
    bool fragment = false;            // on: text outside any element and no element at all are allowed
};

class XmlDocument {
public:
    XmlDocument();
    ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // Replaces the tree. On failure the tree is empty and `error()` describes the fault.
    bool load(std::string_view text, const XmlOptions& options = {});
    const std::string& error() const { return _error; }
    size_t errorOffset() const { return _errorOffset; }

    // The document itself: its children are the top-level nodes.
    XmlNode root() const;
    // The first top-level element.
    XmlNode documentElement() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
    std::string _error;
    size_t _errorOffset = 0;
};

}  // namespace engine
