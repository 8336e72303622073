/*
 * Renders the element tree by recursion: the writer asks its root for text, an element asks its
 * body, and a body asks its elements in the order they were added. Elements and bodies share the
 * writer's one XmlRenderState by pointer, so the depth a body raises is the depth its elements
 * indent by. Callers fill the tree through the raw pointers that the add and set methods return;
 * the tree owns those objects, and getText destroys them.
 */
#include "services/XmlWriter.h"

#include <algorithm>

#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "services/XmlReader.h"

namespace {
const char* const kBadParams = "ungültige Parameter übergebe";

std::string valueText(const Variant& v) { return xmlEscape(v.getAsString(std::string())); }
}  // namespace

XMLElementAttribute::XMLElementAttribute(const std::string& name, const Variant& value)
    : m_name(trim(name)), m_value(value) {
    if (m_name.empty() || value.isNull()) YXO_THROW("XMLElementAttribute::XMLElementAttribute", kBadParams);
}

std::string XMLElementAttribute::toString() const {
    return " " + m_name + "=\"" + valueText(m_value) + "\"";
}

XMLDocumentElement::XMLDocumentElement(XmlRenderState* state, const std::string& name)
    : m_state(state), m_name(trim(name)) {
    if (m_name.empty()) YXO_THROW("XMLDocumentElement::XMLDocumentElement", kBadParams);
}

XMLDocumentElement::XMLDocumentElement(XmlRenderState* state, const std::string& name, const Variant& value)
    : m_state(state), m_name(trim(name)), m_value(value) {
    if (m_name.empty()) YXO_THROW("XMLDocumentElement::XMLDocumentElement", kBadParams);
    if (value.isNull()) YXO_THROW("XMLDocumentElement::XMLDocumentElement", "ungültige Wert übergebe");
}

ElementAttribute* XMLDocumentElement::addAttribute(const std::string& name, const Variant& value) {
    // The attribute is constructed before the list grows, so a rejected name or value leaves the
    // element as it was.
    m_attributes.push_back(std::make_unique<XMLElementAttribute>(name, value));
    return m_attributes.back().get();
}

ElementBody* XMLDocumentElement::setNewBody() {
    if (m_body) YXO_THROW("XMLDocumentElement::setNewBody", "'Body' wurde entweder mehrfach angefordert.");
    if (!m_value.isNull()) {
        YXO_THROW("XMLDocumentElement::setNewBody",
                  "das Element war bereits mit einem Wert belegt und kann keinen Body mehr verwalten.");
    }
    m_body = std::make_unique<XMLElementBody>(m_state);
    return m_body.get();
}

// A null value passes and leaves the element open for a later value or body.
void XMLDocumentElement::setValue(const Variant& value) {
    if (m_body || !m_value.isNull()) YXO_THROW("XMLDocumentElement::setValue", "'Body' mehrfach angefordert");
    m_value = value;
}

std::string XMLDocumentElement::toString() const {
    std::string prefix;
    if (m_state->firstElement) {
        m_state->firstElement = false;
    } else {
        // The clamp is needed because setIndentMode takes any int: a negative depth turned into
        // size_t would ask for a huge string. Depth 2 gives a line end and two tabs.
        prefix = "\n" + std::string(static_cast<std::size_t>(std::max(m_state->depth, 0)), '\t');
    }
    std::string attrs;
    // The attribute text brings its own leading blank, so two blanks stand before each attribute
    // name.
    for (const auto& a : m_attributes) attrs += " " + a->toString();
    std::string out = prefix + "<" + m_name + attrs + ">";
    if (!m_value.isNull()) return out + valueText(m_value) + "</" + m_name + ">";
    if (m_body) {
        out += m_body->toString();
        // The body has put depth back by now, so the end tag gets the same indent as its start
        // tag, one tab less than the elements between them.
        return out + "\n" + std::string(static_cast<std::size_t>(std::max(m_state->depth, 0)), '\t') + "</" + m_name + ">";
    }
    return out + "</" + m_name + ">";
}

std::string XMLElementBody::toString() const {
    ++m_state->depth;
    std::string out;
    for (const auto& e : m_elements) out += e->toString();
    --m_state->depth;
    return out;
}

DocumentElement* XMLElementBody::addElement(const std::string& name, const Variant& value) {
    m_elements.push_back(std::make_unique<XMLDocumentElement>(m_state, name, value));
    return m_elements.back().get();
}

DocumentElement* XMLElementBody::addElement(const std::string& name) {
    m_elements.push_back(std::make_unique<XMLDocumentElement>(m_state, name));
    return m_elements.back().get();
}

std::string XMLDocumentWriter::toString() const { return m_root ? m_root->toString() : std::string(); }

DocumentElement* XMLDocumentWriter::setNewElement(const std::string& name) {
    if (m_root) YXO_THROW("XMLDocumentWriter::setNewElement", "mehrfache 'Element'-Zuweisung");
    m_root = std::make_unique<XMLDocumentElement>(&m_state, name);
    return m_root.get();
}

// Pointers handed out earlier are invalid after this call. A depth given to setIndentMode holds
// for one getText and is then 0 again.
std::string XMLDocumentWriter::getText() {
    std::string text = toString();
    m_root.reset();
    m_state.depth = 0;
    return text;
}
