/*
 * Checks the XML reader through its document and node handles. Each test loads a piece of text and
 * walks down from root(), which holds the top-level nodes and is not itself an element of the
 * text. The tests cover the shape of the tree, lookups that find nothing, the state after a failed
 * load, and the options that change how text is kept.
 */
#include "engine/platform/Xml.h"

#include <gtest/gtest.h>

using engine::XmlDocument;
using engine::XmlNode;
using engine::XmlOptions;

TEST(Xml, ReadsElementsAttributesAndTexts) {
    XmlDocument doc;
    const char* text =
        "<?xml version=\"1.0\"?>\n"
        "<areas/>\n"
        "<resources resversion=\"1.0.2\" appversion='0.0.0'> http://host/path <!-- note --><x a=\"1\" b=\"2\"/>"
        "<x>second</x><![CDATA[<raw>]]></resources>\n";
    ASSERT_TRUE(doc.load(text)) << doc.error();

    // Top-level elements side by side are all reachable from the document.
    auto top = doc.root().elements();
    // The XML declaration is not counted as an element.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name(), "areas");
    EXPECT_TRUE(top[0].children().empty());
    XmlNode res = doc.root().child("resources");
    ASSERT_TRUE(res);
    // With several top-level elements, the first one is the document element.
    EXPECT_EQ(doc.documentElement(), top[0]);
    EXPECT_EQ(res.attribute("resversion").value_or("?"), "1.0.2");
    EXPECT_EQ(res.attribute("appversion").value_or("?"), "0.0.0");
    EXPECT_FALSE(res.attribute("missing").has_value());
    EXPECT_EQ(res.attributes().size(), 2u);

    // The first child is the base address, blanks included; the comment is not a child.
    XmlNode first = res.firstChild();
    ASSERT_TRUE(first.isText());
    EXPECT_EQ(first.value(), " http://host/path ");
    // text() gives the first text only: the CDATA section further on is a text child too, but is
    // not joined to it.
    EXPECT_EQ(res.text(), " http://host/path ");
    auto kids = res.children();
    // The text, two "x" elements and the CDATA section, whose markup stays plain characters.
    ASSERT_EQ(kids.size(), 4u);
    EXPECT_TRUE(kids[1].isElement());
    EXPECT_EQ(kids[3].value(), "<raw>");
    ASSERT_EQ(res.elements("x").size(), 2u);
    EXPECT_EQ(res.elements("x")[1].text(), "second");
    EXPECT_EQ(res.child("x").attribute("b").value_or("?"), "2");
    EXPECT_EQ(res.attributes()[0].first, "resversion");
}

TEST(Xml, NullHandlesChainSafely) {
    XmlDocument doc;
    ASSERT_TRUE(doc.load("<a><b/></a>"));
    // A lookup on a null handle gives another null handle, so a chain needs no check between its
    // steps.
    XmlNode missing = doc.root().child("a").child("nope").child("deeper");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.kind(), XmlNode::Kind::Null);
    EXPECT_EQ(missing.name(), "");
    EXPECT_EQ(missing.text(), "");
    EXPECT_FALSE(missing.attribute("x").has_value());
    EXPECT_TRUE(missing.children().empty());
    EXPECT_FALSE(missing.firstChild());
    EXPECT_EQ(doc.root().child("a").child("b").value(), "") << "an element has no text value";
}

TEST(Xml, MalformedInputFailsWithADescriptionAndEmptiesTheTree) {
    XmlDocument doc;
    // Loads a good document first, so the first failure has a tree to clear.
    ASSERT_TRUE(doc.load("<ok/>"));
    // In order: a child left open, a root left open, an end tag alone, an unquoted attribute
    // value, and no content.
    const char* bad[] = {"<a><b></a>", "<a>", "</a>", "<a x=1/>", ""};
    for (const char* text : bad) {
        EXPECT_FALSE(doc.load(text)) << text;
        EXPECT_FALSE(doc.error().empty()) << text;
        EXPECT_FALSE(doc.documentElement()) << text;
    }
    // The same document can be loaded again after failures, and success clears the old error.
    EXPECT_TRUE(doc.load("<a>fine</a>"));
    EXPECT_TRUE(doc.error().empty());
}

TEST(Xml, OptionsKeepTextAsWritten) {
    const char* text = "<r v=\"a&amp;b\tc\">x&lt;y\r\nz<e> </e></r>";
    XmlDocument cooked, raw;
    ASSERT_TRUE(cooked.load(text));
    XmlOptions verbatim;
    verbatim.decodeEntities = false;
    verbatim.normaliseWhitespace = false;
    verbatim.keepWhitespaceText = true;
    ASSERT_TRUE(raw.load(text, verbatim));

    auto c = cooked.root().child("r"), r = raw.root().child("r");
    // The tab became a space, as XML normalises attribute values; in the text below, CRLF became a
    // single line feed.
    EXPECT_EQ(c.attribute("v").value(), "a&b c");
    EXPECT_EQ(r.attribute("v").value(), "a&amp;b\tc");
    EXPECT_EQ(c.text(), "x<y\nz");
    EXPECT_EQ(r.text(), "x&lt;y\r\nz");
    EXPECT_TRUE(c.child("e").children().empty()) << "blank-only text dropped by default";
    ASSERT_EQ(r.child("e").children().size(), 1u);
    EXPECT_EQ(r.child("e").text(), " ");

    XmlDocument frag;
    XmlOptions f;
    // Fragment mode accepts text outside any element, which a complete XML document may not have.
    f.fragment = true;
    ASSERT_TRUE(frag.load("loose text<a/>", f)) << frag.error();
    EXPECT_EQ(frag.root().firstChild().value(), "loose text");
}
