/*
 * Hides pugixml behind handles that carry a node pointer as void*, which node() turns back into a
 * pugixml node for each query. load() maps the options to parse flags and fills the document that
 * owns the nodes; root() and documentElement() give the first handles, and the XmlNode methods
 * walk on from those. Names, values and attributes are returned as copies, so they outlive a
 * reload, while handles do not.
 */
#include "engine/platform/Xml.h"

#include <pugixml.hpp>

namespace engine {

namespace {

// A null pointer makes an empty pugixml node of type node_null, so kind() needs no null check of
// its own.
pugi::xml_node node(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }

bool isTextType(pugi::xml_node_type t) { return t == pugi::node_pcdata || t == pugi::node_cdata; }

}  // namespace

XmlNode::Kind XmlNode::kind() const {
    switch (node(_node).type()) {
        case pugi::node_document: return Kind::Document;
        case pugi::node_element: return Kind::Element;
        case pugi::node_pcdata:
        case pugi::node_cdata: return Kind::Text;
        default: return Kind::Null;
    }
}

std::string XmlNode::name() const { return isElement() ? node(_node).name() : std::string(); }

std::string XmlNode::value() const { return isText() ? node(_node).value() : std::string(); }

// Compares by hand because `name` need not be NUL-terminated. An attribute written as b="" gives
// an empty string, a missing one nullopt.
std::optional<std::string> XmlNode::attribute(std::string_view name) const {
    if (!isElement()) return std::nullopt;
    for (auto a : node(_node).attributes())
        if (name == a.name()) return std::string(a.value());
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> XmlNode::attributes() const {
    std::vector<std::pair<std::string, std::string>> out;
    if (!isElement()) return out;
    for (auto a : node(_node).attributes()) out.emplace_back(a.name(), a.value());
    return out;
}

std::vector<XmlNode> XmlNode::children() const {
    std::vector<XmlNode> out;
    if (!_node) return out;
    for (auto c : node(_node).children())
        if (c.type() == pugi::node_element || isTextType(c.type())) out.push_back(XmlNode(c.internal_object()));
    return out;
}

XmlNode XmlNode::firstChild() const {
    if (!_node) return {};
    for (auto c : node(_node).children())
        if (c.type() == pugi::node_element || isTextType(c.type())) return XmlNode(c.internal_object());
    return {};
}

// Looks at direct children only. In <a><b/><c/><b/></a>, "b" finds two and an empty name finds all
// three.
std::vector<XmlNode> XmlNode::elements(std::string_view name) const {
    std::vector<XmlNode> out;
    if (!_node) return out;
    for (auto c : node(_node).children())
        if (c.type() == pugi::node_element && (name.empty() || name == c.name())) out.push_back(XmlNode(c.internal_object()));
    return out;
}

XmlNode XmlNode::child(std::string_view name) const {
    if (!_node) return {};
    for (auto c : node(_node).children())
        if (c.type() == pugi::node_element && name == c.name()) return XmlNode(c.internal_object());
    return {};
}

// Later texts are not joined on. For <a> <b/>x</a> this gives "x", but " " when the document was
// loaded with keepWhitespaceText.
std::string XmlNode::text() const {
    if (!_node) return {};
    for (auto c : node(_node).children())
        if (isTextType(c.type())) return c.value();
    return {};
}

struct XmlDocument::Impl {
    pugi::xml_document doc;
};

XmlDocument::XmlDocument() : _impl(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::load(std::string_view text, const XmlOptions& options) {
    // The first two options take flags out of pugixml's defaults, the last two add flags to them.
    unsigned flags = pugi::parse_default;
    if (!options.decodeEntities) flags &= ~pugi::parse_escapes;
    if (!options.normaliseWhitespace) flags &= ~(pugi::parse_eol | pugi::parse_wconv_attribute);
    if (options.keepWhitespaceText) flags |= pugi::parse_ws_pcdata;
    if (options.fragment) flags |= pugi::parse_fragment;
    // load_buffer copies the text, so the caller's buffer may go away afterwards. The encoding is
    // fixed to UTF-8, not detected.
    auto result = _impl->doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    if (!result) {
        // A failed parse can leave the nodes read so far; the reset drops them. `result` is
        // separate and stays readable.
        _impl->doc.reset();
        _error = result.description();
        _errorOffset = static_cast<size_t>(result.offset);
        return false;
    }
    _error.clear();
    _errorOffset = 0;
    return true;
}

XmlNode XmlDocument::root() const { return XmlNode(_impl->doc.internal_object()); }

// Gives a null handle when there is no top-level element, as before the first load or for a
// fragment of text alone.
XmlNode XmlDocument::documentElement() const {
    auto e = _impl->doc.document_element();
    return e ? XmlNode(e.internal_object()) : XmlNode();
}

}  // namespace engine
