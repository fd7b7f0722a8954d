#pragma once
// The small XML reader the update application reads its version description with.
//
// It knows start tags, end tags and empty-element tags, name="value" / name='value' attributes
// taken verbatim (no entities), and text children kept verbatim unless they are only white
// space. Anything else ("<?xml ...?>", comments) is text. It is not a general XML parser on
// purpose: the version description is written for exactly this reader, and its error texts are
// part of what the update host's tooling expects.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kv::xml {

struct Element;

// A child is either text or an element.
using Node = std::variant<std::string, std::shared_ptr<Element>>;

struct Element {
    Element() = default;
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    // Tears deep trees down without recursion: the document comes from a host.
    ~Element();

    std::string label;
    std::map<std::string, std::string> xarg;  // attributes; a repeated name keeps the last value
    bool empty = false;                       // written as an empty-element tag
    std::vector<Node> children;

    // The attribute, or nothing when the tag does not carry it.
    std::optional<std::string> attr(const std::string& name) const;
    // The first child when it is text.
    const std::string* firstText() const;
};

struct ParseResult {
    std::vector<Node> top;  // the document's top level, text and elements in order
    std::string error;      // empty when the parse succeeded

    bool ok() const { return error.empty(); }
    // Elements of the top level with this label, in document order.
    std::vector<std::shared_ptr<Element>> topElements(std::string_view label) const;
};

// Never throws; a document that breaks the nesting rules gives its error text and no nodes.
ParseResult collect(std::string_view text);

}  // namespace kv::xml
