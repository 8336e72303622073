#pragma once
// Unit macros: saved window layouts of one instrument unit (control bars and views with
// their fields), kept by the macro manager in "Makros.ini".

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

// One control bar ("ControlBar") or view ("View") of a macro with its fields.
class MacroElement {
public:
    MacroElement(std::string name, std::string type) : m_name(std::move(name)), m_type(std::move(type)) {}
    void setField(const std::string& field, const Variant& value) { m_fields[field] = value; }
    // A copy of the value; null when the field is absent.
    Variant getField(const std::string& field) const;
    // The name at that position in ascending name order; "" past the end.
    std::string getFieldName(int index) const;
    int getNumFields() const { return static_cast<int>(m_fields.size()); }
    std::string getName() const { return m_name; }
    std::string getType() const { return m_type; }
    const std::map<std::string, Variant>& fields() const { return m_fields; }

private:
    std::map<std::string, Variant> m_fields;
    std::string m_name;
    std::string m_type;
};

class MacroManagerInterface;

class MacroInterface {
public:
    // The short name: the second part of "unit:name", or the whole of a name without colon.
    virtual std::string getName();
    // The stored (full) name.
    virtual std::string getNameRaw() { return m_name; }
    virtual void setName(const std::string& name) { m_name = name; }
    virtual void setStartMakro(bool on) { m_start = on; }
    virtual bool isStartMakro() { return m_start; }
    virtual void setPanelPosition(int pos) { m_panelPosition = pos; }
    virtual int getPanelPosition() { return m_panelPosition; }
    virtual void setClientAreaWidth(int w) { m_clientWidth = w; }
    virtual int getClientAreaWidth() { return m_clientWidth; }
    virtual void setClientAreaHeight(int h) { m_clientHeight = h; }
    virtual int getClientAreaHeight() { return m_clientHeight; }
    virtual int getNumMakroElements() { return static_cast<int>(m_elements.size()); }
    // Throws YXOLiteException "unerlaubter Indexzugriff" for an index out of range.
    virtual const MacroElement& getMakroElement(int index);
    // Reads one element through the manager and appends it; false for an unknown type or
    // a field that cannot be read.
    virtual bool buildControl(MacroManagerInterface& manager, const std::string& macroName,
                              const std::string& type, const std::string& elementName) = 0;
    virtual std::string getUnitType() { return std::string(); }
    virtual void setUnitType(const std::string&) {}
    virtual ~MacroInterface() = default;

    void addMakroElement(const MacroElement& element) { m_elements.push_back(element); }
    int getMacroType() const { return m_macroType; }

protected:
    std::string m_name;
    bool m_start = false;
    std::vector<MacroElement> m_elements;
    int m_macroType = 0;
    int m_panelPosition = 0;
    int m_clientWidth = -1;
    int m_clientHeight = -1;
};

class UnitMacroInterface : public MacroInterface {
public:
    // A name without colon becomes the full name (unit type, colon, name) first.
    std::string getNameRaw() override;
    std::string getUnitType() override { return m_unitType; }
    void setUnitType(const std::string& type) override { m_unitType = type; }

protected:
    std::string m_unitType;
};

// A receiver of unit macros: the main frame keeps its panes in them ("ControlBar"), the
// document its view windows ("View").
class UnitMacroProcessorInterface {
public:
    virtual ~UnitMacroProcessorInterface() = default;
    // Appends the receiver's elements to the macro.
    virtual void storeLayout(MacroInterface&) {}
    // Applies the macro's elements of the receiver; `clientWidth` and `clientHeight` are the
    // size of the main window's client area when the macro was stored.
    virtual void applyStdMakro(MacroInterface&, int /*clientWidth*/, int /*clientHeight*/) {}
    virtual void applyControlBars(MacroInterface&) {}
};

class MacroManagerInterface {
public:
    virtual ~MacroManagerInterface() = default;
    virtual MacroInterface* getMacro(const std::string& name, const std::string& unitType) = 0;
    virtual std::vector<MacroInterface*> getMacrosOfUnitType(const std::string& unitType) = 0;
    virtual std::unique_ptr<MacroInterface> createMacro() = 0;
    virtual bool hasMacro(const std::string& name, const std::string& unitType) = 0;
    // Takes the macro over (and returns true) when no macro of its full name is there yet;
    // otherwise it stays with the caller.
    virtual bool saveMakro(std::unique_ptr<MacroInterface>& macro) = 0;
    virtual void removeMacro(MacroInterface* macro) = 0;
    virtual bool save() = 0;
    virtual bool load(const std::string& path) = 0;
    virtual Variant getElementValue(const std::string& macroName, const std::string& elementName,
                                    const std::string& field) = 0;
    virtual void buidMakro(const std::string& macroName) = 0;
    virtual bool buildUnitMakroElement(MacroInterface& macro, const std::string& macroName,
                                       const std::string& elementName) = 0;
    virtual std::unique_ptr<MacroInterface> buildUnitMakro(const std::string& macroName) = 0;
    virtual void writeAll() = 0;
};
