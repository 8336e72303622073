#pragma once
// The info bar's colour scheme dialog "Color scheme" (406) and the number entry "New number"
// (407). Controls carry their ids as object names.

#include <QDialog>
#include <cstdint>
#include <functional>

#include "views/InfoBarScheme.h"

class InfoBarProperty;
class QLineEdit;
class QPushButton;
class QTableWidget;

class EnterNumber : public QDialog {
public:
    explicit EnterNumber(QWidget* parent);
    // OK stays open while the edit does not hold an integer.
    void accept() override;
    int number() const { return m_number; }

private:
    QLineEdit* m_edit;
    int m_number = 0;
};

class EditInfoBar : public QDialog {
public:
    // `property` is edited in place after every change (may be null).
    EditInfoBar(QWidget* parent, InfoBarProperty* property);

    EditInfoBarModel& model() { return m_model; }
    // The list and buttons from the model.
    void fillList();
    void OnNewEntry();
    void OnDeleteEntry();
    void OnUp();
    void OnDown();
    // The colour dialog for the entry.
    void chooseColour(int index);

    // Tests answer the number dialog here (null: the real dialog); the colour comes from
    // vieweditorui::chooseColour.
    std::function<bool(int&)> askNumber;

private:
    void keyPressEvent(QKeyEvent* event) override;

    EditInfoBarModel m_model;
    QTableWidget* m_list;
    QPushButton *m_new, *m_delete, *m_up, *m_down;
    bool m_filling = false;
};
