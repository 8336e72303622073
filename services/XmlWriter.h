#pragma once
// Builds an element tree in memory and renders it as indented XML text: LF line ends,
// one TAB per level, every start tag but the first on a new line. Text values and
// attribute values are escaped (& < > " '). No declaration, no comments.

#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class ElementAttribute {
public:
    virtual ~ElementAttribute() = default;
    virtual std::string toString() const = 0;
};

class DocumentElement;

class ElementBody {
public:
    virtual ~ElementBody() = default;
    virtual std::string toString() const = 0;
    virtual DocumentElement* addElement(const std::string& name, const Variant& value) = 0;
    virtual DocumentElement* addElement(const std::string& name) = 0;
};

class DocumentElement {
public:
    virtual ~DocumentElement() = default;
    virtual std::string toString() const = 0;
    virtual ElementAttribute* addAttribute(const std::string& name, const Variant& value) = 0;
    virtual ElementBody* setNewBody() = 0;
    virtual void setValue(const Variant& value) = 0;
};

class DocumentWriter {
public:
    virtual ~DocumentWriter() = default;
    virtual std::string toString() const = 0;
    virtual DocumentElement* setNewElement(const std::string& name) = 0;
    // The rendered text; the writer is empty afterwards.
    virtual std::string getText() = 0;
    virtual void setIndentMode(int depth) = 0;
};

// The indentation depth and the first-element mark of one rendering.
struct XmlRenderState {
    int depth = 0;
    bool firstElement = true;
};

class XMLElementAttribute : public ElementAttribute {
public:
    // Throws for a name that is empty after trimming or a null value.
    XMLElementAttribute(const std::string& name, const Variant& value);
    std::string toString() const override;

private:
    std::string m_name;
    Variant m_value;
};

class XMLDocumentElement;

class XMLElementBody : public ElementBody {
public:
    explicit XMLElementBody(XmlRenderState* state) : m_state(state) {}
    std::string toString() const override;
    DocumentElement* addElement(const std::string& name, const Variant& value) override;
    DocumentElement* addElement(const std::string& name) override;

private:
    XmlRenderState* m_state;
    std::vector<std::unique_ptr<XMLDocumentElement>> m_elements;
};

class XMLDocumentElement : public DocumentElement {
public:
    XMLDocumentElement(XmlRenderState* state, const std::string& name);
    XMLDocumentElement(XmlRenderState* state, const std::string& name, const Variant& value);
    std::string toString() const override;
    ElementAttribute* addAttribute(const std::string& name, const Variant& value) override;
    ElementBody* setNewBody() override;
    void setValue(const Variant& value) override;

private:
    XmlRenderState* m_state;
    std::string m_name;
    std::vector<std::unique_ptr<XMLElementAttribute>> m_attributes;
    std::unique_ptr<XMLElementBody> m_body;
    Variant m_value;
};

class XMLDocumentWriter : public DocumentWriter {
public:
    XMLDocumentWriter() = default;
    std::string toString() const override;
    DocumentElement* setNewElement(const std::string& name) override;
    std::string getText() override;
    void setIndentMode(int depth) override { m_state.depth = depth; }

private:
    XmlRenderState m_state;
    std::unique_ptr<XMLDocumentElement> m_root;
};
