/*
 * Parses a small markup text into a tree of elements and text. collect asks findTag for one tag
 * after another, takes the text in between and keeps the open elements on a stack, while parseArgs
 * turns a tag's inner text into attributes. An element joins its parent's children when its end
 * tag arrives, so the tree grows from the inside out. The first nesting error ends the parse.
 */
#include "update/XmlReader.h"

namespace kv::xml {
namespace {

bool isAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isTagNameChar(char c) { return isAlnum(c) || c == ':'; }
bool isAttrNameChar(char c) { return isAlnum(c) || c == '-'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool onlySpace(std::string_view s) {
    for (char c : s)
        if (!isSpace(c)) return false;
    return true;
}

// name="value" or name='value' pairs found anywhere in the tag's inner text; whatever does not
// form such a pair is skipped.
std::map<std::string, std::string> parseArgs(std::string_view s) {
    std::map<std::string, std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        if (!isAttrNameChar(s[i])) {
            ++i;
            continue;
        }
        size_t nameEnd = i;
        while (nameEnd < s.size() && isAttrNameChar(s[nameEnd])) ++nameEnd;
        // Every start inside this run ends at the same place, so a failure here fails them all.
        if (nameEnd + 1 < s.size() && s[nameEnd] == '=' && (s[nameEnd + 1] == '"' || s[nameEnd + 1] == '\'')) {
            char quote = s[nameEnd + 1];
            // A value runs to the next quote of the same kind and may contain the other kind: a='x
            // "y"' gives the value x "y". Blanks around "=" form no pair.
            size_t close = s.find(quote, nameEnd + 2);
            if (close != std::string_view::npos) {
                out[std::string(s.substr(i, nameEnd - i))] = std::string(s.substr(nameEnd + 2, close - nameEnd - 2));
                i = close + 1;
                continue;
            }
        }
        i = nameEnd + 1;
    }
    return out;
}

// label and inner are views into the scanned text, so a Tag must not outlive that text; collect
// copies what it keeps into strings.
struct Tag {
    size_t begin = 0, end = 0;  // [begin, end) covers "<" to ">"
    bool closing = false, empty = false;
    std::string_view label, inner;
};

// The next tag at or after `from`; none when the rest holds no tag.
std::optional<Tag> findTag(std::string_view s, size_t from) {
    for (size_t p = s.find('<', from); p != std::string_view::npos; p = s.find('<', p + 1)) {
        Tag t;
        t.begin = p;
        size_t nameStart = p + 1;
        if (nameStart < s.size() && s[nameStart] == '/') {
            t.closing = true;
            ++nameStart;
        }
        size_t nameEnd = nameStart;
        while (nameEnd < s.size() && isTagNameChar(s[nameEnd])) ++nameEnd;
        // A "<" with no name after it, as in an XML declaration or a comment, is passed over here
        // and stays part of the surrounding text.
        if (nameEnd == nameStart) continue;
        // The first ">" ends the tag even between quotes, so an attribute value cannot hold one.
        size_t gt = s.find('>', nameEnd);
        // No ">" after this name means none after any later "<" either.
        if (gt == std::string_view::npos) return std::nullopt;
        size_t innerEnd = gt;
        // The slash of an empty-element tag is cut off, so it does not end up in the inner text
        // given to parseArgs.
        if (gt > nameEnd && s[gt - 1] == '/') {
            t.empty = true;
            innerEnd = gt - 1;
        }
        t.label = s.substr(nameStart, nameEnd - nameStart);
        t.inner = s.substr(nameEnd, innerEnd - nameEnd);
        t.end = gt + 1;
        return t;
    }
    return std::nullopt;
}

}  // namespace

Element::~Element() {
    std::vector<std::shared_ptr<Element>> pending;
    auto take = [&pending](std::vector<Node>& nodes) {
        for (auto& n : nodes)
            if (auto* e = std::get_if<std::shared_ptr<Element>>(&n)) pending.push_back(std::move(*e));
        nodes.clear();
    };
    take(children);
    while (!pending.empty()) {
        std::shared_ptr<Element> e = std::move(pending.back());
        pending.pop_back();
        // When this is the last owner, the children move to the list and e dies childless, so its
        // destructor does not nest. An element still held elsewhere keeps its subtree.
        if (e && e.use_count() == 1) take(e->children);
    }
}

std::optional<std::string> Element::attr(const std::string& name) const {
    auto it = xarg.find(name);
    if (it == xarg.end()) return std::nullopt;
    return it->second;
}

// The pointer leads into children, so it holds only while the element lives and its children are
// not changed.
const std::string* Element::firstText() const {
    if (children.empty()) return nullptr;
    return std::get_if<std::string>(&children.front());
}

std::vector<std::shared_ptr<Element>> ParseResult::topElements(std::string_view label) const {
    std::vector<std::shared_ptr<Element>> out;
    for (const auto& n : top)
        if (auto* e = std::get_if<std::shared_ptr<Element>>(&n); e && (*e)->label == label) out.push_back(*e);
    return out;
}

ParseResult collect(std::string_view s) {
    ParseResult result;
    // stack[0] is the document's top level; each open element sits above it.
    std::vector<std::shared_ptr<Element>> stack;
    stack.push_back(std::make_shared<Element>());
    // Moves the result out, so the caller has to return it at once; nodes gathered so far are
    // dropped.
    auto fail = [&result](std::string error) {
        result.top.clear();
        result.error = std::move(error);
        return std::move(result);
    };

    size_t i = 0;
    while (auto tag = findTag(s, i)) {
        std::string_view text = s.substr(i, tag->begin - i);
        // Text with anything but white space in it is kept whole, outer blanks included;
        // baseAddress trims them later.
        if (!onlySpace(text)) stack.back()->children.emplace_back(std::string(text));
        if (tag->empty) {
            auto e = std::make_shared<Element>();
            e->label = std::string(tag->label);
            e->xarg = parseArgs(tag->inner);
            e->empty = true;
            stack.back()->children.emplace_back(std::move(e));
        } else if (!tag->closing) {
            auto e = std::make_shared<Element>();
            e->label = std::string(tag->label);
            e->xarg = parseArgs(tag->inner);
            stack.push_back(std::move(e));
        } else {
            std::shared_ptr<Element> toClose = std::move(stack.back());
            stack.pop_back();
            // An empty stack means the top level itself was popped: a lone end tag "a" gives
            // "nothing to close with a".
            if (stack.empty()) return fail("nothing to close with " + std::string(tag->label));
            if (toClose->label != tag->label)
                return fail("trying to close " + toClose->label + " with " + std::string(tag->label));
            stack.back()->children.emplace_back(std::move(toClose));
        }
        i = tag->end;
    }
    std::string_view rest = s.substr(i);
    if (!onlySpace(rest)) stack.back()->children.emplace_back(std::string(rest));
    // The error names the innermost open element: with "a" open and "b" open inside it, the text
    // is "unclosed b".
    if (stack.size() > 1) return fail("unclosed " + stack.back()->label);
    result.top = std::move(stack.front()->children);
    return result;
}

}  // namespace kv::xml
