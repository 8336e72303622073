/*
 * Checks the XML reader and writer, and in one test feeds the writer's output back through the
 * reader. For reading, Parsed runs a text through XmlDocument, which fills the XmlElement tree
 * that the tests then walk. For writing, an XMLDocumentWriter hands out the root element, its body
 * hands out further elements, and toString or getText renders the tree. An element takes either a
 * value or a body, and misuse throws a YXOLiteException.
 */
#include <gtest/gtest.h>

#include "DBCommon/YXOLiteException.h"
#include "services/XmlReader.h"
#include "services/XmlWriter.h"
#include "support/CaptureStdout.h"

namespace {

// Members are initialised in the order they are declared, so root has to stand before doc, whose
// constructor parses the text into it.
struct Parsed {
    explicit Parsed(const std::string& text) : doc(text, root) {}
    std::string error() const { return doc.getErrors() ? doc.getErrors()->str() : std::string(); }
    XmlElement root;
    XmlDocument doc;
};

TEST(XmlReaderTest, AttributesAndEmptyElement) {
    Parsed p("<a x='1' y=\"2\"/>");
    ASSERT_EQ(p.error(), "");
    EXPECT_EQ(p.root.getName().str(), "a");
    const XmlAttribute& a = p.root.getAttributes();
    EXPECT_EQ(a.getName().str(), "x");
    EXPECT_EQ(a.getNext()->getName().str(), "y");
    EXPECT_EQ(a.findValue("y")->str(), "2");
    EXPECT_EQ(a.findValue("z"), nullptr);
    // An element closed within its own start tag has no end tag, and both offsets stay 0.
    EXPECT_EQ(p.root.getEndOffset(), 0u);
    EXPECT_EQ(p.root.getCloseTagOffset(), 0u);
    EXPECT_EQ(p.root.getChildren().getKind(), XmlNode::None);
    Parsed bare("<a/>");
    // getAttributes returns a reference even when there are no attributes; hasName tells that case
    // apart, and findValue then gives null.
    EXPECT_FALSE(bare.root.getAttributes().hasName());
    EXPECT_EQ(bare.root.getAttributes().findValue("x"), nullptr);
}

TEST(XmlReaderTest, TextIsFoldedNotTrimmedAndReferencesAreDecoded) {
    // Each run of white space becomes one space, at the ends as well. Decimal 228 and hexadecimal
    // E4 are the same character and give the same two UTF-8 bytes; an unknown reference and a lone
    // & stay as written.
    struct Case { const char* xml; const char* text; } cases[] = {
        {"<a>  hello \t\n  world  </a>", " hello world "},
        {"<a>hello</a>", "hello"},
        {"<a>x &lt;&amp;&gt; &quot;&apos; &#228;&#xE4; &bogus; &</a>", "x <&> \"' \xc3\xa4\xc3\xa4 &bogus; &"},
        {"<a>1 > 0</a>", "1 > 0"},
    };
    for (const auto& c : cases) {
        Parsed p(c.xml);
        ASSERT_EQ(p.error(), "") << c.xml;
        ASSERT_EQ(p.root.getChildren().getKind(), XmlNode::Text) << c.xml;
        EXPECT_EQ(p.root.getChildren().getTextString()->str(), c.text) << c.xml;
    }
    Parsed attr("<a v=\"&lt;b&gt; &amp; c\"/>");
    EXPECT_EQ(attr.root.getAttributes().findValue("v")->str(), "<b> & c");
}

TEST(XmlReaderTest, CdataCommentsAndOffsets) {
    // The section ends at the first ]]>, so the ] before it belongs to the text.
    Parsed c("<a><![CDATA[x]]]></a>");
    ASSERT_EQ(c.error(), "");
    EXPECT_EQ(c.root.getChildren().getText()->getKind(), XmlText::CData);
    EXPECT_EQ(c.root.getChildren().getTextString()->str(), "x]");

    Parsed p("<r><c>v</c></r>");
    const XmlNode* n = p.root.getChildren().findElement("c");
    ASSERT_NE(n, nullptr);
    // Offsets count from 0: the r tag fills 0 to 2, c begins at 3, its closing tag at 7, and the
    // end offset 11 lies one past the last character.
    EXPECT_EQ(n->getElement()->getBeginOffset(), 3u);
    EXPECT_EQ(n->getElement()->getCloseTagOffset(), 7u);
    EXPECT_EQ(n->getElement()->getEndOffset(), 11u);

    Parsed mixed("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c --><?pi x?>\n"
                 "<!DOCTYPE r PUBLIC \"a\" \"b\">\n<r>\n <!-- c --> <x/>t<y>z</y>\n</r>\n<!-- end -->\n");
    ASSERT_EQ(mixed.error(), "");
    EXPECT_EQ(mixed.doc.getEncoding()->str(), "ISO-8859-1");
    const XmlNode& first = mixed.root.getChildren();
    EXPECT_EQ(first.getElement()->getName().str(), "x");
    EXPECT_EQ(first.getElement()->getLine(), 5);
    EXPECT_EQ(first.getNext()->getTextString()->str(), "t");
    EXPECT_EQ(first.findElement("y")->getElement()->getChildren().getTextString()->str(), "z");

    Parsed upper("<?XML version='1.0'?><r/>");
    EXPECT_EQ(upper.error(), "");
    EXPECT_EQ(upper.doc.getEncoding(), nullptr);
}

TEST(XmlReaderTest, ErrorTexts) {
    // Texts are compared in full, line ends included; only the DOCTYPE message has none. A digit
    // is not taken as part of a tag name, so Unit1 fails at '1', and an empty text reports line
    // -1.
    struct Case { const char* xml; const char* error; } cases[] = {
        {"<Unit1>", "line 1: xml error: unexpected token: '1'\r\n"},
        {"<a>\n<b></a>", "line 2: xml error: the '<b>' tag must be closed before '</a>'.\r\n"},
        {"", "xml error: unexpected end of file. started reading at line -1.\r\n"},
        {"<a></a><b/>", "line 1: xml error: expected end of file.\r\n"},
        {"<a>\n<b>", "xml error: unexpected end of file. started reading at line 2.\r\n"},
        {"<a x=\"1/>", "line 1: xml error: unexpected token: an endlesss string.\r\n"},
        {"<a>< b</a>", "line 1: xml error: unexpected token: '<'\r\n"},
        {"<a x=1/>", "line 1: xml error: unexpected token: '1'\r\n"},
        {"<a \"s\"/>", "line 1: xml error: unexpected token: '\"s\"'\r\n"},
        {"<!DOCTYPE x SYSTEM \"a\" \"b\"><r/>",
         "xml error: the root tag declared in the Document Dype Declaration (<x>) is not the same "
         "as the real root tag (<r>)."},
    };
    for (const auto& c : cases) {
        Parsed p(c.xml);
        EXPECT_EQ(p.error(), c.error) << c.xml;
    }
}

TEST(XmlReaderTest, DeepAndWideDocuments) {
    std::string wide = "<r>";
    // All elements are siblings on one level, so code that recursed once per sibling, in parsing
    // or in freeing the tree, would need a hundred thousand stack frames.
    for (int i = 0; i < 100000; ++i) wide += "<p/>";
    wide += "</r>";
    Parsed p(wide);
    EXPECT_EQ(p.error(), "");
}

TEST(XmlWriterTest, RendersTheIndentedTree) {
    XMLDocumentWriter w;
    EXPECT_EQ(w.toString(), "");
    DocumentElement* root = w.setNewElement(" Parameters\t");
    ElementBody* body = root->setNewBody();
    DocumentElement* singles = body->addElement("SingleParameters");
    DocumentElement* p = singles->setNewBody()->addElement("Parameter", Variant(7));
    p->addAttribute("name", Variant("x"));
    // A body without elements still puts the closing tag on its own line; an element with neither
    // body nor value closes on the same line.
    body->addElement("Empty")->setNewBody();
    body->addElement("None");
    EXPECT_EQ(w.getText(),
              "<Parameters>\n"
              "\t<SingleParameters>\n"
              "\t\t<Parameter  name=\"x\">7</Parameter>\n"
              "\t</SingleParameters>\n"
              "\t<Empty>\n"
              "\t</Empty>\n"
              "\t<None></None>\n"
              "</Parameters>");
    // Reused after getText: the next root starts on a new line.
    w.setNewElement("a");
    EXPECT_EQ(w.getText(), "\n<a></a>");
}

TEST(XmlWriterTest, EscapesAndIndentMode) {
    XMLDocumentWriter w;
    w.setIndentMode(2);
    DocumentElement* root = w.setNewElement("r");
    root->setNewBody()->addElement("v", Variant("a<b & \"c\" 'd'>"))->addAttribute("k", Variant("1&2"));
    std::string text = w.toString();
    // Mode 2 shifts the tree by two tabs, giving v three and the closing tag of r two, while the
    // first line gets none.
    EXPECT_EQ(text, "<r>\n\t\t\t<v  k=\"1&amp;2\">a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt;</v>\n\t\t</r>");
    XmlElement back;
    XmlDocument doc(text, back);
    const XmlElement* v = back.getChildren().findElement("v")->getElement();
    EXPECT_EQ(v->getChildren().getTextString()->str(), "a<b & \"c\" 'd'>");
    EXPECT_EQ(v->getAttributes().findValue("k")->str(), "1&2");
}

TEST(XmlWriterTest, Failures) {
    testsupport::CaptureStdout quiet;
    XMLDocumentWriter w;
    DocumentElement* root = w.setNewElement("r");
    // Returns the exception's text, or "no error" when nothing was thrown, so a missing exception
    // fails the comparison too.
    auto message = [](auto&& f) {
        try {
            f();
        } catch (const YXOLiteException& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { w.setNewElement("s"); }), "mehrfache 'Element'-Zuweisung");
    // The body is made and only the blank name fails; the next two checks rely on that body being
    // there.
    EXPECT_EQ(message([&] { root->setNewBody()->addElement("  "); }), "ungültige Parameter übergebe");
    EXPECT_EQ(message([&] { root->setNewBody(); }), "'Body' wurde entweder mehrfach angefordert.");
    EXPECT_EQ(message([&] { root->setValue(Variant(1)); }), "'Body' mehrfach angefordert");
    EXPECT_EQ(message([&] { root->addAttribute("a", Variant()); }), "ungültige Parameter übergebe");
    XMLDocumentWriter w2;
    DocumentElement* v = w2.setNewElement("v");
    v->setValue(Variant(1));
    EXPECT_EQ(message([&] { v->setNewBody(); }),
              "das Element war bereits mit einem Wert belegt und kann keinen Body mehr verwalten.");
    EXPECT_EQ(message([&] { XMLElementBody(nullptr).addElement("x", Variant()); }), "ungültige Wert übergebe");
    // Rendering frees the writer for a new root, which it refused above while it still held r.
    w.getText();
    EXPECT_NE(w.setNewElement("again"), nullptr);
}

}  // namespace
