/*
 * Checks the reader by turning its result back into a short text, so that one string comparison
 * covers order, nesting, attributes and text together. Two render overloads call each other, one
 * for an element and one for a list of nodes, and a table pairs each input with its rendering or
 * its error. Lookups and a very deep document have tests of their own; the deep tree is walked by
 * a loop, because render would call itself for each level.
 */
#include "update/XmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kv::xml::Element;
using kv::xml::Node;

// A compact form of a tree: elements as label{attr=value,...}/ or label{...}[children], texts quoted.
std::string render(const std::vector<Node>& nodes);

// For example, <a v="1">t</a> becomes a{v=1}['t'].
std::string render(const Element& e) {
    std::string out = e.label;
    if (!e.xarg.empty()) {
        out += "{";
        bool first = true;
        // The expected texts rely on xarg being walked in name order: the input writes resversion
        // before appversion, yet it is rendered after it.
        for (const auto& [k, v] : e.xarg) {
            if (!first) out += ",";
            first = false;
            out += k + "=" + v;
        }
        out += "}";
    }
    // Keeps the two empty forms apart: <a/> gives a/ while <a></a> gives a[].
    if (e.empty) return out + "/";
    return out + "[" + render(e.children) + "]";
}

std::string render(const std::vector<Node>& nodes) {
    std::string out;
    for (const auto& n : nodes) {
        if (!out.empty()) out += " ";
        if (auto* t = std::get_if<std::string>(&n))
            out += "'" + *t + "'";
        else
            out += render(*std::get<std::shared_ptr<Element>>(n));
    }
    return out;
}

struct Case {
    const char* name;
    const char* input;
    const char* expected;  // rendering, or "!" + error text
};

// Several rows fix where this reader is simpler than full XML. An underscore is no part of a name,
// so b_c="w" is read from the c on and gives c=w. In <a v="x>y"> the tag ends at the > inside the
// quotes, so v has no closing quote and is no attribute, and y"> becomes the start of the text.
TEST(XmlReader, ReadsTheVersionDescriptionForm) {
    const Case cases[] = {
        {"declaration stays top-level text", "<?xml version=\"1.0\"?>\n<a/>", "'<?xml version=\"1.0\"?>\n' a/"},
        {"attributes in both quotes", "<resources resversion=\"12\" appversion='0.0.0'>http://h/p</resources>",
         "resources{appversion=0.0.0,resversion=12}['http://h/p']"},
        {"text kept verbatim with its blanks", "<r>\n  http://h \n</r>", "r['\n  http://h \n']"},
        {"white-space-only text dropped", "<r>\n\t <a/>\r\n </r>", "r[a/]"},
        {"empty-element tag with attributes", "<areas id=\"1\"/>", "areas{id=1}/"},
        {"attribute names take letters, digits and -", "<a x-y1=\"v\" b_c=\"w\"/>", "a{c=w,x-y1=v}/"},
        {"blanks around = make no attribute", "<a x = \"1\" y=\"2\"/>", "a{y=2}/"},
        {"values taken verbatim, no entities", "<a v=\"&amp;&lt;\">&gt;</a>", "a{v=&amp;&lt;}['&gt;']"},
        {"a repeated attribute keeps the last value", "<a v=\"1\" v=\"2\"/>", "a{v=2}/"},
        {"names take letters, digits and :", "<ns:a1></ns:a1>", "ns:a1[]"},
        {"a < without a name is text", "<a>1 < 2</a>", "a['1 < 2']"},
        {"the first > ends the tag", "<a v=\"x>y\">t</a>", "a['y\">t']"},
        {"nesting and order", "<r><a/>t<b>u</b></r><s/>", "r[a/ 't' b['u']] s/"},
        {"an unterminated tag is text", "<a>x</a><b", "a['x'] '<b'"},
        {"nothing at all", "", ""},
        {"nothing to close", "</a>", "!nothing to close with a"},
        {"closing the wrong element", "<a><b></a></b>", "!trying to close b with a"},
        {"unclosed element", "<r><a></a>", "!unclosed r"},
        {"innermost unclosed element is named", "<r><a>", "!unclosed a"},
        {"closing after the top level", "<a></a></a>", "!nothing to close with a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = kv::xml::collect(c.input);
        std::string expected = c.expected;
        // An empty expectation takes the success branch: empty input is valid and renders to
        // nothing.
        if (!expected.empty() && expected[0] == '!') {
            EXPECT_EQ(result.error, expected.substr(1));
            // A failed read must not hand out the part of the tree it had built.
            EXPECT_TRUE(result.top.empty());
        } else {
            EXPECT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(render(result.top), expected);
        }
    }
}

TEST(XmlReader, TopElementsAndAccessors) {
    auto result = kv::xml::collect("<root><resources/></root><resources resversion=\"3\">base</resources><areas/>");
    ASSERT_TRUE(result.ok());
    auto res = result.topElements("resources");
    ASSERT_EQ(res.size(), 1u);  // the one inside <root> is not at the top level
    EXPECT_EQ(res[0]->attr("resversion"), std::optional<std::string>("3"));
    EXPECT_EQ(res[0]->attr("appversion"), std::nullopt);
    // Stops the test here on null, since the next line dereferences the pointer.
    ASSERT_NE(res[0]->firstText(), nullptr);
    EXPECT_EQ(*res[0]->firstText(), "base");
    EXPECT_EQ(result.topElements("areas")[0]->firstText(), nullptr);
}

// At 200000 levels, code that called itself once per level could run out of stack, whether in
// reading the tree or in releasing it when the result goes out of scope.
TEST(XmlReader, DeepDocumentsNeitherRecurseNorCrash) {
    const int depth = 200000;
    std::string open, close;
    for (int i = 0; i < depth; ++i) open += "<a>";
    for (int i = 0; i < depth; ++i) close += "</a>";
    EXPECT_EQ(kv::xml::collect(open).error, "unclosed a");
    auto ok = kv::xml::collect(open + "x" + close);
    ASSERT_TRUE(ok.ok());
    // A plain pointer is enough for the walk, because the result keeps the whole tree alive.
    const Element* e = std::get<std::shared_ptr<Element>>(ok.top[0]).get();
    int levels = 1;
    // Stops at the innermost element, whose first child is the text x. The count starts at 1 for
    // the outermost element, so it ends equal to depth.
    while (!e->children.empty() && std::holds_alternative<std::shared_ptr<Element>>(e->children[0])) {
        e = std::get<std::shared_ptr<Element>>(e->children[0]).get();
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    EXPECT_EQ(std::get<std::string>(e->children[0]), "x");
}

}  // namespace
