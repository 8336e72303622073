#pragma once
// The value editors of the parameter value page: for one row of a "ParameterValueList" they
// keep the old and the new text, check the new text against the row's value type and
// plausibility list, and give the value to store or the message for the user.

#include <map>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class DataTable;

class WidgetValue {
public:
    enum WidgetValueType { None = 0, Text = 1, List = 2, Day = 3 };

    WidgetValue() = default;
    virtual ~WidgetValue() = default;
    WidgetValue(const WidgetValue&) = delete;
    WidgetValue& operator=(const WidgetValue&) = delete;

    virtual std::map<std::string, Variant> getPlausiInternal();
    virtual int getPlausiPrecision();
    virtual std::vector<std::string> getPlausiParent();
    virtual std::string getCurrentValue();
    virtual bool isChanged();
    virtual bool check() { return false; }
    virtual std::vector<std::string> getParentPlausis() { return m_parentRules; }
    virtual std::string getName() { return m_name; }
    // The table is not owned and must outlive the editor's use.
    virtual void init(const std::string& name, DataTable* values);
    virtual void reset() { WidgetValue::init("", nullptr); }
    virtual void setText(const std::string& text);
    virtual void setOriginalText(const std::string& text);
    virtual std::string getText() { return m_text; }
    virtual std::string getOriginalValue() { return m_originalText; }
    // The value to store: the text, null for an empty text.
    virtual Variant getNewValue();
    virtual std::vector<std::string> getListTexts() { return m_listTexts; }
    virtual std::string getOriginalText() { return m_originalText; }
    virtual int getWidgetValueType() { return m_kind; }
    virtual std::string getErrorMessage() { return m_errorMessage; }
    virtual void setErrorMessage(const std::string& text) { m_errorMessage = text; }
    virtual std::string getTypeErrorMessage();
    virtual std::string getPlausiErrorMessage();

protected:
    // The editor's row in the table; -1 without table or name (a missing row is logged).
    int row();
    // A text cell of the row; "" for null and for the "null" the device models write.
    std::string cellText(const std::string& column);
    // The entries "key=value" of the plausibility list; malformed ones are logged.
    std::vector<std::pair<std::string, std::string>> plausiEntries();

    std::string m_text;
    std::string m_originalText;
    std::string m_name;
    std::string m_errorMessage;
    int m_kind = None;
    std::map<std::string, Variant> m_plausi;
    int m_precision = -1;
    std::vector<std::string> m_parentRules;
    std::vector<std::string> m_listTexts;
    bool m_originalTextSet = false;
    bool m_textSet = false;
    DataTable* m_values = nullptr;
    bool m_dataTypeChecked = false;
};

// Numbers and texts ("int", "dbl", "str").
class EditValue : public WidgetValue {
public:
    EditValue() { reset(); }
    void init(const std::string& name, DataTable* values) override;
    bool check() override;
    // 1 text, 2 double, 3 integer, 0 undefined.
    virtual int getDataType();
    virtual bool checkDataType();
    virtual bool checkPlausiInternal();
    virtual bool checkPrecision();

private:
    int m_dataType = 0;
};

// A value chosen from the row's mapping list ("text=key;...").
class ListValue : public WidgetValue {
public:
    ListValue() { reset(); }
    std::string getCurrentValue() override;
    void init(const std::string& name, DataTable* values) override;
    void reset() override;
    bool check() override;
    Variant getNewValue() override { return m_newValue; }
    virtual int getKeyForText(const std::string& text);
    virtual bool hasText(const std::string& text);
    std::vector<std::string> getExtractedValues();

    // The key of the stored null value.
    static constexpr int NullKey = 999999;

private:
    std::map<int, std::string> m_mapping;
    Variant m_newValue;
};

// A date (OLE date) picked in a calendar.
class DayValue : public WidgetValue {
public:
    DayValue() { reset(); }
    void init(const std::string& name, DataTable* values) override;
    bool check() override { return true; }
};

class DummyValue : public WidgetValue {
public:
    DummyValue() { reset(); }
};

// Splits a mapping list into (text, key) pairs; "null" stands for the key 999999. Malformed
// entries go to `bad`.
std::vector<std::pair<std::string, int>> parseMappingList(const std::string& list, std::vector<std::string>* bad);
