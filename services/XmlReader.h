#pragma once
// A small non-validating XML reader for the settings documents.
//
// It builds a tree of elements, attributes and text, records the byte offsets of each
// element in the text (so callers can splice new text in place) and reports the first
// syntax error as a message with a line number. Character data has every run of blank
// space folded to one blank; entity and character references (&amp; &lt; &gt; &quot;
// &apos; &#N; &#xN;) in text and attribute values are decoded, CDATA is taken as it is.
// Elements nest at most 256 levels deep; a deeper document is reported as an error.
// No namespaces, no DTD subset, no encoding conversion.

#include <cstddef>
#include <memory>
#include <string>

class XmlString {
public:
    XmlString() = default;
    explicit XmlString(std::string text) : m_text(std::move(text)) {}
    void append(const char* text) { if (text) m_text += text; }
    void append(char c) { m_text += c; }
    void append(int n) { m_text += std::to_string(n); }
    const char* getText() const { return m_text.c_str(); }
    std::size_t length() const { return m_text.size(); }
    bool equals(const char* text) const { return m_text == (text ? text : ""); }
    bool equals(const XmlString& other) const { return m_text == other.m_text; }
    void clear() { m_text.clear(); }
    const std::string& str() const { return m_text; }
    std::string& str() { return m_text; }

private:
    std::string m_text;
};

// One attribute of a list in document order; the head of an element without attributes
// has no name.
class XmlAttribute {
public:
    XmlAttribute() = default;
    ~XmlAttribute();
    XmlAttribute(const XmlAttribute&) = delete;
    XmlAttribute& operator=(const XmlAttribute&) = delete;

    bool hasName() const { return m_hasName; }
    const XmlString& getName() const { return m_name; }
    const XmlString& getValue() const { return m_value; }
    const XmlAttribute* getNext() const { return m_next.get(); }
    // The value of the first attribute of this list with that name, or null.
    const XmlString* findValue(const char* name) const;

private:
    friend class XmlParser;
    bool m_hasName = false;
    XmlString m_name;
    XmlString m_value;
    std::unique_ptr<XmlAttribute> m_next;
};

class XmlText {
public:
    enum Kind { CData = 0, CharData = 1 };
    const XmlString& getString() const { return m_text; }
    int getKind() const { return m_kind; }
    int getBeginLine() const { return m_beginLine; }
    int getEndLine() const { return m_endLine; }

private:
    friend class XmlParser;
    XmlString m_text;
    int m_kind = CharData;
    int m_beginLine = 0;
    int m_endLine = 0;
};

class XmlElement;

// One entry of an element's content; an element without content has one node of kind none.
class XmlNode {
public:
    enum Kind { None = -1, Element = 0, Text = 1 };
    XmlNode();
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    int getKind() const { return m_kind; }
    const XmlElement* getElement() const { return m_element.get(); }
    const XmlText* getText() const { return m_text.get(); }
    const XmlString* getTextString() const { return m_text ? &m_text->getString() : nullptr; }
    const XmlNode* getNext() const { return m_next.get(); }
    // From this node on along the siblings: the first element with that tag name.
    const XmlNode* findElement(const char* name) const;

private:
    friend class XmlParser;
    int m_kind = None;
    std::unique_ptr<XmlElement> m_element;
    std::unique_ptr<XmlText> m_text;
    std::unique_ptr<XmlNode> m_next;
};

class XmlElement {
public:
    const XmlString& getName() const { return m_name; }
    const XmlAttribute& getAttributes() const { return m_attributes; }
    const XmlNode& getChildren() const { return m_children; }
    // Offset of the "<" of the start tag.
    std::size_t getBeginOffset() const { return m_begin; }
    // Offset behind the ">" of the end tag; 0 for an empty-element tag.
    std::size_t getEndOffset() const { return m_end; }
    // Offset of the "<" of the end tag; 0 for an empty-element tag.
    std::size_t getCloseTagOffset() const { return m_closeTag; }
    // Offset behind the ">" (or "/>") that ends the start tag.
    std::size_t getStartTagEndOffset() const { return m_startTagEnd; }
    int getLine() const { return m_line; }

private:
    friend class XmlParser;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_closeTag = 0;
    std::size_t m_startTagEnd = 0;
    XmlString m_name;
    XmlAttribute m_attributes;
    XmlNode m_children;
    int m_line = 0;
};

// Parses the whole text into `root` at construction; never throws.
class XmlDocument {
public:
    XmlDocument(const std::string& text, XmlElement& root);
    // The error text, or null when the document was read without error.
    const XmlString* getErrors() const { return m_failed ? &m_errors : nullptr; }
    // The "encoding" of the XML declaration, or null.
    const XmlString* getEncoding() const { return m_hasEncoding ? &m_encoding : nullptr; }

private:
    XmlString m_errors;
    XmlString m_encoding;
    XmlString m_doctypeRoot;
    bool m_failed = false;
    bool m_hasEncoding = false;
};

// Writes `encoding` as the value of the "encoding" of the XML declaration at the start of
// `text`; false (and `text` unchanged) when the declaration names no encoding.
bool replaceDeclaredEncoding(std::string& text, const std::string& encoding);

// Replaces & < > " ' by their entity references.
std::string xmlEscape(const std::string& text);
// Decodes the five entity references and numeric character references.
std::string xmlUnescape(const std::string& text);
