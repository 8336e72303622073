#pragma once
// The test dialogs of the cleaning unit ("Test cleaning", 382) and the pump ("Test pump",
// 383), and the two message windows: "Hardware Error" (381) and the activity notice (389).
// Controls carry their ids as object names.

#include <QDialog>
#include <memory>

#include "devices/online/UnitTests.h"

class QLabel;
class QPushButton;
class QTimer;

class CTestCleaning : public QDialog {
public:
    CTestCleaning(QWidget* parent, CCleaningDeviceInterface* unit, TickSource tick = nullptr);
    CTestCleaningModel& model() { return m_model; }
    void refresh();

protected:
    void reject() override;

private:
    CTestCleaningModel m_model;
    QLabel* m_result;
    QLabel* m_time;
    QTimer* m_timer;
};

class CTestPump : public QDialog {
public:
    CTestPump(QWidget* parent, CPumpDeviceInterface* pump, TickSource tick = nullptr);
    CTestPumpModel& model() { return m_model; }
    void refresh();

protected:
    void reject() override;

private:
    CTestPumpModel m_model;
    QLabel* m_time;
    QPushButton* m_start;
    QPushButton* m_stop;
    QTimer* m_timer;
};

class CHardwareError : public QDialog {
public:
    explicit CHardwareError(QWidget* parent);
    // The text of a cleaning status (0 to 4, any other: unknown error).
    void showErrorType(int type);
    void showError(std::uint32_t textId, std::uint32_t titleId = 0);
    // The message with the local date and time before it; an empty title is the window's own.
    void showText(const std::string& message, const std::string& title);
    QString messageText() const;

private:
    QLabel* m_message;
    QString m_keptTitle;
};

class CSkipActivityForced : public QDialog {
public:
    explicit CSkipActivityForced(QWidget* parent);
};
