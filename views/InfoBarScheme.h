#pragma once
// The logic of the info bar's colour scheme dialog ("Color scheme", 406) without widgets: the
// entries of value and colour of an info-bar property, edited in place (the property always
// holds the edited state), the selection and which buttons are enabled.

#include <cstdint>
#include <string>
#include <vector>

class InfoBarProperty;

class EditInfoBarModel {
public:
    // `property` is not owned and may be null (then nothing can be edited).
    explicit EditInfoBarModel(InfoBarProperty* property) : m_property(property) {}

    // The value column's text of each entry: the largest integer not above the value.
    std::vector<std::string> valueTexts() const;
    std::uint32_t entryColour(int index) const;
    int count() const;
    int selection() const { return m_selection; }
    // -1: none.
    void select(int index);

    bool canAdd() const { return m_property != nullptr; }
    bool canDelete() const;
    bool canMoveUp() const;
    bool canMoveDown() const;

    // "New entry" after the number dialog's OK: an entry of that value (black) is appended
    // unless one exists; either is selected. The index whose colour is to be chosen; -1
    // without a property.
    int newEntry(int number);
    // The chosen colour (0x00BBGGRR) of an existing entry.
    void setColour(int index, std::uint32_t colour);
    void deleteEntry();
    void moveUp();
    void moveDown();

private:
    InfoBarProperty* m_property;
    int m_selection = -1;
};
