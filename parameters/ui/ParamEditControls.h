#pragma once
// The in-place editors over a value cell: a text edit, a drop-down list and a calendar
// dialog. Each reports how the edit ended; the edit and drop-down editors call `onEnd` when
// they give the focus back (Enter, Tab, Escape or a click elsewhere).

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <functional>
#include <string>

#include "parameters/ParameterValuePage.h"

class QCalendarWidget;

// Escape cancels, Enter and Tab confirm; true when the event is such a key.
bool isEndOfEditKey(QEvent* e, bool& cancelled, bool& confirmed);

template <class Widget>
class InPlaceParamEditor : public Widget, public CParamEditControlInterface {
public:
    InPlaceParamEditor(std::string initial, QWidget* parent, std::function<void()> onEnd)
        : Widget(parent), m_initial(std::move(initial)), m_onEnd(std::move(onEnd)) {
        this->setObjectName("6666");
    }
    bool isCancelled() override { return m_cancelled; }
    bool isConfirmed() override { return m_confirmed; }
    std::string getOriginalText() override { return m_initial; }
    void resetValue() override {}

protected:
    bool event(QEvent* e) override {
        if (isEndOfEditKey(e, m_cancelled, m_confirmed)) {
            if (m_onEnd) m_onEnd();
            return true;
        }
        return Widget::event(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        Widget::focusOutEvent(e);
        if (!keepsEditing() && m_onEnd) m_onEnd();
    }
    // True while the focus is only lent (to the drop-down list of a combo box).
    virtual bool keepsEditing() { return false; }

private:
    std::string m_initial;
    bool m_cancelled = false;
    bool m_confirmed = false;
    std::function<void()> m_onEnd;
};

class CEditParam : public InPlaceParamEditor<QLineEdit> {
public:
    CEditParam(const std::string& text, QWidget* parent, std::function<void()> onEnd);
    std::string getText() override { return text().toStdString(); }
};

class CComboBoxParam : public InPlaceParamEditor<QComboBox> {
public:
    CComboBoxParam(const std::string& text, QWidget* parent, std::function<void()> onEnd)
        : InPlaceParamEditor<QComboBox>(text, parent, std::move(onEnd)) {}
    std::string getText() override { return currentText().toStdString(); }

protected:
    bool keepsEditing() override;
};

// The calendar (dialog 235 "Kalender"); the dates are OLE dates.
class KalenderAuswahlDlg : public QDialog, public CParamEditControlInterface {
public:
    KalenderAuswahlDlg(double date, QWidget* parent);
    int DoModal();
    bool isCancelled() override { return m_unchanged; }
    bool isConfirmed() override { return !m_unchanged; }
    std::string getText() override;
    std::string getOriginalText() override;
    void resetValue() override { m_current = m_selected = m_initial = 999999.0; }
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    double m_current;
    double m_selected;
    double m_initial;
    bool m_unchanged = true;
    QCalendarWidget* m_calendar;
};
