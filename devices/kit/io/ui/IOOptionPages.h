#pragma once
// The options pages "IO modules" and "Text results" (hosted by the options sheet), thin over
// their models, and the dialog of the log port's line settings. Each control's objectName is
// its id.

#include <QDialog>
#include <QWidget>

#include "devices/kit/io/OptionPageModels.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

// The line settings of a serial port (baud rate, data bits, parity, stop bits).
class CLineSettingsDlg : public QDialog {
public:
    CLineSettingsDlg(const DCB& dcb, QWidget* parent = nullptr);
    DCB dcb() const;

private:
    DCB m_dcb;
    QComboBox* m_baud;
    QComboBox* m_bits;
    QComboBox* m_parity;
    QComboBox* m_stop;
};

class COptionIOModulesPropPage : public QWidget {
public:
    COptionIOModulesPropPage(CIOModulesPageModel& model, QWidget* parent = nullptr);
    void showEvent(QShowEvent* event) override;
    bool apply() { return m_model.apply(); }

private:
    void refresh();
    CIOModulesPageModel& m_model;
    QComboBox* m_ports[2];
    QLabel* m_status[2];
    QWidget* m_search[2];
    QTimer* m_timer;
};

class COptionIOPropPage : public QWidget {
public:
    COptionIOPropPage(CTextResultsPageModel& model, QWidget* parent = nullptr);
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Moves the controls' values into the model.
    void store();
    bool apply();

private:
    void refresh();
    CTextResultsPageModel& m_model;
    QLineEdit* m_folder;
    QComboBox* m_view;
    QLineEdit* m_age;
    QComboBox* m_port;
};
