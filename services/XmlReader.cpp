/*
 * Parses XML text into a tree of elements, attributes and text nodes, and converts between plain
 * and escaped text. XmlDocument runs an XmlParser, whose next() cuts the markup into tokens;
 * document() checks the order of declaration, doctype and root, and element() calls itself for
 * each child element. Character data and CDATA are read straight from the text, because their
 * blanks matter and tokens skip them. Errors travel as ParseError or UnexpectedEnd up to the
 * XmlDocument constructor, which turns them into a failed state with a message; the caller's root
 * then keeps what had been read so far.
 */
#include "services/XmlReader.h"

#include <charconv>
#include <cstdint>

// --- lists ------------------------------------------------------------------------------

// Siblings are released one after the other, not by recursion along the list.
XmlAttribute::~XmlAttribute() {
    // Each step empties a node's m_next before that node is deleted, so its own destructor finds
    // nothing to follow. Without the loop a long list would nest one destructor call per sibling
    // and could exhaust the stack.
    auto next = std::move(m_next);
    while (next) next = std::move(next->m_next);
}

XmlNode::XmlNode() = default;

XmlNode::~XmlNode() {
    auto next = std::move(m_next);
    while (next) next = std::move(next->m_next);
}

// Searches from this attribute onwards and returns the first match, so with duplicate names the
// earlier one wins. The m_hasName test passes over the built-in first slot of an element without
// attributes.
const XmlString* XmlAttribute::findValue(const char* name) const {
    for (const XmlAttribute* a = this; a; a = a->getNext()) {
        if (a->m_hasName && a->m_name.equals(name)) return &a->m_value;
    }
    return nullptr;
}

const XmlNode* XmlNode::findElement(const char* name) const {
    // A node of kind None is the unused first slot of an element without children, so the search
    // ends there. Only siblings are compared, not their descendants.
    for (const XmlNode* n = this; n && n->m_kind != None; n = n->getNext()) {
        if (n->m_kind == Element && n->m_element->getName().equals(name)) return n;
    }
    return nullptr;
}

// --- entities ---------------------------------------------------------------------------

std::string xmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the ampersands written here are not escaped
    // again.
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {

// Expects a code point already checked by decodeReference. 0xE9 takes the two-byte form: 0xC0 | 3
// and 0x80 | 0x29 give the bytes C3 A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of one reference between "&" and ";", decoded; false when it is none.
bool decodeReference(const std::string& ref, std::string& out) {
    static const struct { const char* name; char c; } named[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& n : named) {
        if (ref == n.name) {
            out += n.c;
            return true;
        }
    }
    if (ref.size() < 2 || ref[0] != '#') return false;
    bool hex = ref[1] == 'x' || ref[1] == 'X';
    // The digits start behind "#x" or "#": "#x41" and "#65" both give the letter A.
    const char* first = ref.data() + (hex ? 2 : 1);
    const char* last = ref.data() + ref.size();
    std::uint32_t cp = 0;
    auto [ptr, ec] = std::from_chars(first, last, cp, hex ? 16 : 10);
    // The whole reference must be digits, and zero, surrogates and values above 0x10FFFF are
    // refused because they are no characters to encode. Nothing has been appended to `out` when
    // this returns false.
    if (ec != std::errc() || ptr != last || first == last || cp == 0 || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return false;
    }
    appendUtf8(out, cp);
    return true;
}

}  // namespace

std::string xmlUnescape(const std::string& text) {
    if (text.find('&') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            std::size_t semi = text.find(';', i + 1);
            // At most 11 characters may stand between "&" and ";", so a stray ampersand does not
            // pair with a distant semicolon. What cannot be decoded falls through and is copied as
            // it stands, ampersand included. Decoded text is not scanned again, so an escaped
            // ampersand followed by "lt;" stays text.
            if (semi != std::string::npos && semi - i <= 12 &&
                decodeReference(text.substr(i + 1, semi - i - 1), out)) {
                i = semi + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Changes only the name between the quotes, not the bytes of the text. Without a leading
// declaration that has an encoding, it returns false and leaves the text as it was.
bool replaceDeclaredEncoding(std::string& text, const std::string& encoding) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || text.compare(start, 5, "<?xml") != 0) return false;
    std::size_t end = text.find("?>", start);
    if (end == std::string::npos) return false;
    std::size_t key = text.find("encoding", start);
    // The comparison with `end` keeps the word "encoding" in the document's body from being taken
    // for the declaration's.
    if (key == std::string::npos || key > end) return false;
    std::size_t quote = text.find_first_of("\"'", key);
    if (quote == std::string::npos || quote > end) return false;
    std::size_t close = text.find(text[quote], quote + 1);
    if (close == std::string::npos || close > end) return false;
    text.replace(quote + 1, close - quote - 1, encoding);
    return true;
}

// --- parser -----------------------------------------------------------------------------

namespace {

// Carries a finished message. UnexpectedEnd is a type of its own because its message is made by
// XmlDocument from the line where the last token began.
struct ParseError {
    std::string text;
};
struct UnexpectedEnd {};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Decides where the names of start tags and attributes end: a digit or a dot is no part of them.
bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c == '-';
}

enum class Tok {
    End, DeclStart, DeclEnd, Doctype, CdataStart, TagEnd, EmptyTagEnd, AttrName, Equals,
    String, EndlessString, StartTag, EndTag, Comment, PI, Unexpected
};

}  // namespace

// Holds one current token in m_tok and m_tokText, with m_pos just behind it. The text is kept by
// reference and must outlive the parser.
class XmlParser {
public:
    explicit XmlParser(const std::string& text) : m_text(text) {}

    void document(XmlElement& root, XmlString& encoding, bool& hasEncoding, XmlString& doctypeRoot,
                  bool& hasDoctype) {
        next();
        if (m_tok == Tok::DeclStart) {
            for (;;) {
                next();
                if (m_tok == Tok::DeclEnd || m_tok == Tok::TagEnd) break;
                if (m_tok != Tok::AttrName) unexpected();
                // Copied because the next expect() overwrites m_tokText.
                std::string name = m_tokText;
                expect(Tok::Equals);
                expect(Tok::String);
                if (name == "encoding") {
                    // The name is only recorded; the parser does not convert the text.
                    encoding = XmlString(m_tokText);
                    hasEncoding = true;
                }
            }
            next();
        }
        skipMisc();
        if (m_tok == Tok::Doctype) {
            // The accepted form is a root name, a second name, two quoted strings and ">". Just
            // the root name is kept, for the comparison in XmlDocument.
            expect(Tok::AttrName);
            doctypeRoot = XmlString(m_tokText);
            hasDoctype = true;
            expect(Tok::AttrName);
            expect(Tok::String);
            expect(Tok::String);
            expect(Tok::TagEnd);
            next();
            skipMisc();
        }
        if (m_tok == Tok::End) throw UnexpectedEnd{};
        if (m_tok != Tok::StartTag) unexpected();
        // element() relies on the current token being the start tag, whose name, line and position
        // it takes over.
        element(root);
        next();
        skipMisc();
        if (m_tok != Tok::End) {
            throw ParseError{"line " + std::to_string(m_line) + ": xml error: expected end of file.\r\n"};
        }
    }

    int tokenLine() const { return m_tokLine; }

private:
    // --- input
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Gives a null character beyond the end, which is neither blank nor a name character, so
    // callers can look ahead without a length check.
    char peek(std::size_t ahead = 0) const {
        return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0';
    }
    // The one place that moves m_pos; skipping goes through it as well, which keeps m_line right.
    // The caller makes sure that the end is not reached.
    char get() {
        char c = m_text[m_pos++];
        if (c == '\n') ++m_line;
        return c;
    }
    bool lookingAt(const char* s) const { return m_text.compare(m_pos, std::char_traits<char>::length(s), s) == 0; }
    void skip(std::size_t n) {
        for (std::size_t i = 0; i < n && !atEnd(); ++i) get();
    }
    // Reads up to and including `terminator`; the end of the text is an unexpected end.
    void skipPast(const char* terminator) {
        std::size_t at = m_text.find(terminator, m_pos);
        if (at == std::string::npos) throw UnexpectedEnd{};
        skip(at + std::char_traits<char>::length(terminator) - m_pos);
    }
    bool skipBlanks() {
        bool any = false;
        while (!atEnd() && isBlank(peek())) {
            get();
            any = true;
        }
        return any;
    }

    // --- tokens
    void next() {
        // Remembered because an attribute name counts as one only after a blank: in a="1"b="2" the
        // b is an unexpected token.
        bool blankBefore = skipBlanks();
        m_tokText.clear();
        if (atEnd()) {
            m_tok = Tok::End;
            return;
        }
        // The token's first character; element() takes the positions of its start and end tags
        // from here.
        m_mark = m_pos;
        m_tokLine = m_line;
        char c = get();
        if (c == '<') {
            tagToken();
        } else if (c == '>') {
            m_tok = Tok::TagEnd;
            m_tokText = ">";
        } else if (c == '/' && peek() == '>') {
            get();
            m_tok = Tok::EmptyTagEnd;
            m_tokText = "/>";
        } else if (c == '?' && peek() == '>') {
            get();
            m_tok = Tok::DeclEnd;
            m_tokText = "?>";
        } else if (c == '=') {
            m_tok = Tok::Equals;
            m_tokText = "=";
        } else if (c == '"' || c == '\'') {
            std::size_t close = m_text.find(c, m_pos);
            if (close == std::string::npos) {
                // The rest of the text is used up, and the token of its own makes the error name
                // the endless string instead of an unexpected end.
                skip(m_text.size() - m_pos);
                m_tok = Tok::EndlessString;
                return;
            }
            m_tokText = m_text.substr(m_pos, close - m_pos);
            skip(close + 1 - m_pos);
            m_tok = Tok::String;
        } else if (isNameChar(c) && blankBefore) {
            m_tokText = c;
            while (!atEnd() && isNameChar(peek())) m_tokText += get();
            m_tok = Tok::AttrName;
        } else {
            m_tokText = c;
            m_tok = Tok::Unexpected;
        }
    }

    void tagToken() {
        // The character after "?xml" is checked so that "?xml-stylesheet" falls to the next branch
        // and is skipped as a processing instruction.
        if (lookingAt("?xml") && (m_pos + 4 >= m_text.size() || isBlank(peek(4)) || peek(4) == '>' || peek(4) == '?')) {
            skip(4);
            m_tok = Tok::DeclStart;
            m_tokText = "<?xml";
        } else if (peek() == '?') {
            skipPast("?>");
            m_tok = Tok::PI;
        } else if (lookingAt("!DOCTYPE") && isBlank(peek(8))) {
            skip(8);
            m_tok = Tok::Doctype;
            m_tokText = "<!DOCTYPE";
        } else if (lookingAt("![CDATA[")) {
            skip(8);
            // Stops right behind the opening mark; cdata() must read on from here before next() is
            // called, or blanks would be lost.
            m_tok = Tok::CdataStart;
        } else if (lookingAt("!--")) {
            skipPast("-->");
            m_tok = Tok::Comment;
        } else if (peek() == '/') {
            get();
            if (atEnd()) throw UnexpectedEnd{};
            // The name must follow "</" at once, while blanks between the name and ">" are
            // allowed.
            if (isBlank(peek()) || peek() == '>') {
                m_tokText = "</";
                m_tok = Tok::Unexpected;
                return;
            }
            while (!atEnd() && !isBlank(peek()) && peek() != '>') m_tokText += get();
            skipBlanks();
            if (atEnd()) throw UnexpectedEnd{};
            if (peek() != '>') {
                m_tokText = "</" + m_tokText;
                m_tok = Tok::Unexpected;
                return;
            }
            get();
            m_tok = Tok::EndTag;
        } else if (isNameChar(peek())) {
            while (!atEnd() && isNameChar(peek())) m_tokText += get();
            m_tok = Tok::StartTag;
        } else {
            m_tokText = "<";
            m_tok = Tok::Unexpected;
        }
    }

    void expect(Tok kind) {
        next();
        if (m_tok == Tok::End) throw UnexpectedEnd{};
        if (m_tok != kind) unexpected();
    }

    void skipMisc() {
        while (m_tok == Tok::Comment || m_tok == Tok::PI) next();
    }

    [[noreturn]] void unexpected() {
        // Running out of text is reported as an unexpected end, whichever token was wanted.
        if (m_tok == Tok::End) throw UnexpectedEnd{};
        std::string what;
        switch (m_tok) {
            case Tok::String: what = "'\"" + m_tokText + "\"'"; break;
            case Tok::EndlessString: what = "an endlesss string."; break;
            case Tok::StartTag: what = "'<'."; break;
            case Tok::EndTag: what = "'</'."; break;
            case Tok::Comment: what = "comment."; break;
            case Tok::PI: what = "a processing instruction."; break;
            default: what = "'" + m_tokText + "'"; break;
        }
        throw ParseError{"line " + std::to_string(m_line) + ": xml error: unexpected token: " + what + "\r\n"};
    }

    // --- tree
    // Elements nest at most this deep: the tree is built (and released) by recursion.
    static constexpr int kMaxDepth = 256;

    void element(XmlElement& e) {
        // The root counts as level 1, so 256 nested levels pass and the 257th is refused.
        if (++m_depth > kMaxDepth) {
            throw ParseError{"line " + std::to_string(m_tokLine) + ": xml error: elements nested deeper than " +
                             std::to_string(kMaxDepth) + " levels.\r\n"};
        }
        // Lowers the depth on every way out from here on: the return for an empty element, the end
        // tag and exceptions.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{m_depth};
        // Position, name and line must be taken before startTag(), whose first next() overwrites
        // all three.
        e.m_begin = m_mark;
        e.m_name = XmlString(m_tokText);
        e.m_line = m_tokLine;
        // An element closed by "/>" ends here without children, and m_closeTag and m_end are not
        // set for it.
        if (!startTag(e)) return;
        XmlNode* last = nullptr;
        // The first child uses the slot inside the element and later ones are linked behind
        // `last`, so adding needs no walk along the list. It is called only when there is
        // something to store.
        auto newNode = [&]() -> XmlNode& {
            if (!last) {
                last = &e.m_children;
            } else {
                last->m_next = std::make_unique<XmlNode>();
                last = last->m_next.get();
            }
            return *last;
        };
        for (;;) {
            // Blanks between two tags make no text node. Blanks in front of text are passed on as
            // a flag and become a single space there.
            bool blankBefore = skipBlanks();
            if (atEnd()) throw UnexpectedEnd{};
            if (peek() != '<') {
                XmlNode& n = newNode();
                n.m_kind = XmlNode::Text;
                n.m_text = std::make_unique<XmlText>();
                characterData(*n.m_text, blankBefore);
                continue;
            }
            next();
            switch (m_tok) {
                case Tok::EndTag:
                    if (m_tokText != e.m_name.str()) {
                        throw ParseError{"line " + std::to_string(m_line) + ": xml error: the '<" +
                                         e.m_name.str() + ">' tag must be closed before '</" +
                                         m_tokText + ">'.\r\n"};
                    }
                    // m_startTagEnd up to m_closeTag spans the element's content in the text, and
                    // m_end lies just behind the closing ">".
                    e.m_closeTag = m_mark;
                    e.m_end = m_pos;
                    return;
                case Tok::StartTag: {
                    XmlNode& n = newNode();
                    n.m_kind = XmlNode::Element;
                    n.m_element = std::make_unique<XmlElement>();
                    // The child is linked into the tree before it is read, so after an error the
                    // part already read is still there.
                    element(*n.m_element);
                    break;
                }
                case Tok::CdataStart: {
                    XmlNode& n = newNode();
                    n.m_kind = XmlNode::Text;
                    n.m_text = std::make_unique<XmlText>();
                    cdata(*n.m_text);
                    break;
                }
                case Tok::Comment:
                // Dropped from the tree, but text before and after it ends up in two separate
                // nodes.
                case Tok::PI:
                    break;
                default:
                    unexpected();
            }
        }
    }

    // The attributes of a start tag up to its end; false for an empty element ("/>").
    bool startTag(XmlElement& e) {
        XmlAttribute* lastAttr = nullptr;
        for (;;) {
            next();
            if (m_tok == Tok::EmptyTagEnd || m_tok == Tok::TagEnd) e.m_startTagEnd = m_pos;
            if (m_tok == Tok::EmptyTagEnd) return false;
            if (m_tok == Tok::TagEnd) return true;
            if (m_tok != Tok::AttrName) unexpected();
            std::string name = m_tokText;
            expect(Tok::Equals);
            expect(Tok::String);
            XmlAttribute* a = &e.m_attributes;
            if (lastAttr) {
                lastAttr->m_next = std::make_unique<XmlAttribute>();
                a = lastAttr->m_next.get();
            }
            a->m_hasName = true;
            a->m_name = XmlString(name);
            // References are decoded after the closing quote has been found, so an escaped quote
            // cannot end the value.
            a->m_value = XmlString(xmlUnescape(m_tokText));
            lastAttr = a;
        }
    }

    // A CDATA section's text, up to its "]]>".
    void cdata(XmlText& t) {
        t.m_kind = XmlText::CData;
        t.m_beginLine = m_line;
        std::size_t close = m_text.find("]]>", m_pos);
        if (close == std::string::npos) throw UnexpectedEnd{};
        // Taken over unchanged: no references are decoded and no blanks merged.
        t.m_text = XmlString(m_text.substr(m_pos, close - m_pos));
        skip(close + 3 - m_pos);
        t.m_endLine = m_line;
    }

    void characterData(XmlText& t, bool blankBefore) {
        t.m_kind = XmlText::CharData;
        t.m_beginLine = m_line;
        std::string s = blankBefore ? " " : "";
        while (!atEnd() && peek() != '<') {
            // A run of blanks and line breaks becomes one space, so "one", a line break, two
            // spaces and "two" give "one two".
            if (isBlank(peek())) {
                skipBlanks();
                s += ' ';
            } else {
                s += get();
            }
        }
        if (atEnd()) throw UnexpectedEnd{};
        t.m_endLine = m_line;
        // Decoded after the blanks are merged, so blanks written as numeric references are kept
        // one by one.
        t.m_text = XmlString(xmlUnescape(s));
    }

    const std::string& m_text;
    int m_depth = 0;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::size_t m_mark = 0;
    // Stays -1 until a first token is found, as in an empty text.
    int m_tokLine = -1;
    Tok m_tok = Tok::End;
    std::string m_tokText;
};

XmlDocument::XmlDocument(const std::string& text, XmlElement& root) {
    // Made outside the try block so that the handler below can still ask it for the token's line.
    XmlParser parser(text);
    bool hasDoctype = false;
    try {
        parser.document(root, m_encoding, m_hasEncoding, m_doctypeRoot, hasDoctype);
        // Compared after the whole document has been read, so on this error the tree is complete
        // although the document counts as failed.
        if (hasDoctype && !m_doctypeRoot.equals(root.getName())) {
            m_failed = true;
            m_errors = XmlString("xml error: the root tag declared in the Document Dype Declaration (<" +
                                 m_doctypeRoot.str() + ">) is not the same as the real root tag (<" +
                                 root.getName().str() + ">).");
        }
    } catch (const ParseError& e) {
        m_failed = true;
        m_errors = XmlString(e.text);
    } catch (const UnexpectedEnd&) {
        m_failed = true;
        m_errors = XmlString("xml error: unexpected end of file. started reading at line " +
                             std::to_string(parser.tokenLine()) + ".\r\n");
    }
}
