#pragma once
// The calibration dialogs of the probe and the analysers over their models;
// every control is named by its id. Each dialog runs its model on a window timer and shows it
// again after every action and tick. The shared frame is in CalibrationDialogs.cpp, each group
// of dialogs in a file named after what it calibrates.

#include <QDialog>
#include <QPointer>
#include <map>
#include <memory>

#include "devices/kit/CorrCalibration.h"
#include "devices/kit/FingerCalibration.h"
#include "devices/kit/OffsetCalibration.h"
#include "devices/kit/SensorCalibration.h"
#include "devices/kit/TempCalibration.h"
#include "devices/kit/TransCalibration.h"
#include "services/ui/TypedNumberField.h"

#include <functional>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

// A field the user cannot type into looks so: the window's colour behind its text, no caret.
void showReadOnly(QLineEdit& edit);

// What the calibration dialogs share: controls by id and the window timer.
class CalibrationDialog : public QDialog {
public:
    // `texts` is the dialog template whose texts it shows (the title is text 0).
    CalibrationDialog(QWidget* parent, int templateId, std::uint32_t texts);
    ~CalibrationDialog() override;
    // The control of an id (null when the dialog has none).
    QWidget* control(int id) const;
    // One tick of the window timer.
    virtual void tick() = 0;
    // The window timer's period from its next start on (0: the model's own; tests shorten it).
    void setTimerInterval(int ms) { m_timerMs = ms; }

protected:
    // A UTF-8 text as the controls show it.
    static QString q(const std::string& text) { return QString::fromStdString(text); }
    // Text `n` of the dialog's texts in the running language.
    QString caption(std::uint32_t n) const;
    QLineEdit* edit(int id, bool readOnly = true);
    QPushButton* button(int id, const QString& text);
    QLabel* label(int id, const QString& text);
    void setText(int id, const std::string& text);
    std::string text(int id) const;
    void startTimer(int ms);
    // Start/Stop, More/Less, Apply and Cancel (texts 90 to 95) in a row of the grid: Start and
    // Stop run the model's run on the window timer, More and Less toggle its DAC row; `refresh`
    // follows each.
    struct Run {
        int timerMs;
        std::function<void()> start;
        std::function<void()> stop;
        std::function<void()> toggleDac;
        std::function<void()> refresh;
    };
    void addRunButtons(QGridLayout* grid, int row, Run run);
    void showRunButtons(const calib::RunButtons& buttons);
    // The algae-class box (1154) with its caption (text 1) in the grid's first row, nothing selected.
    QComboBox* addClassBox(QGridLayout* grid, const std::vector<std::string>& classNames);
    // Stops the window timer and closes: accepted when `apply` succeeds, else rejected.
    void closeApplied(const std::function<bool()>& apply);
    // Stops the window timer and closes rejected.
    void closeRejected();
    // The title of a run: while measuring the caption flashes (every 666 ms, at most 1000
    // times); while a command awaits its answer the cursor waits.
    void showRun(const std::string& title, bool measuring, bool waiting);
    void done(int result) override;

    std::map<int, QWidget*> m_controls;
    QTimer* m_timer = nullptr;

public:
    bool captionFlashing() const;
    bool waitCursorShown() const { return m_waitCursor; }

private:
    void setWaitCursor(bool on);
    QTimer* m_flash = nullptr;
    int m_flashes = 0;
    bool m_flashPhase = false;
    QString m_caption;
    bool m_waitCursor = false;
    int m_timerMs = 0;
    std::uint32_t m_texts;
};

// Sample temperature (358).
class KVFTempCalibDlg : public CalibrationDialog {
public:
    KVFTempCalibDlg(QWidget* parent, CLegacyConnectionAdapterInterface* adapter);
    KVFTempCalibModel& model() { return m_model; }
    void tick() override;

private:
    void refresh(bool full);
    KVFTempCalibModel m_model;
};

// Sensors (160; 212 and 213 show fewer rows).
class CKVFSensorCalibrationDlg : public CalibrationDialog {
public:
    CKVFSensorCalibrationDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                             int accessLevel);
    CKVFSensorCalibrationModel& model() { return m_model; }
    void tick() override;

protected:
    void reject() override;
    // A required value that gets the focus makes its row's Apply the default button.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    CKVFSensorCalibrationModel m_model;
    std::map<QObject*, QPushButton*> m_applyOfRequired;
};

// Correction factors (185, 394, 398).
class KVFCorrCalibDlg : public CalibrationDialog {
public:
    KVFCorrCalibDlg(QWidget* parent, int templateId, KVFParameterModel* model, KVFParameterModel* factory,
                    bool factoryApplyAllowed);
    KVFCorrCalibModel& model() { return m_model; }
    void tick() override {}
    // 1 once a fingerprint was applied, else the dialog's result.
    int result(int dialogResult) const { return m_model.applied() ? 1 : dialogResult; }

private:
    void refresh();
    KVFCorrCalibModel m_model;
    QComboBox* m_classes;
};

// Offsets (341, 392, 396).
class CKVFOffsetCalibrationDlg : public CalibrationDialog {
public:
    CKVFOffsetCalibrationDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                             KVFParameterModel* model, int waterType, bool sensorPrompts, TickSource tick = nullptr);
    CKVFOffsetCalibrationModel& model() { return m_model; }
    void tick() override;

protected:
    void accept() override;

private:
    void refresh();
    CKVFOffsetCalibrationModel m_model;
};

// Fingerprints (359, 393).
class KVFFingerCalibDlg : public CalibrationDialog {
public:
    KVFFingerCalibDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                      KVFParameterModel* model, KVFFingerCalibModel::StoreLine store, TickSource tick = nullptr);
    KVFFingerCalibModel& model() { return m_model; }
    void tick() override;

protected:
    void accept() override;
    void reject() override;

private:
    void addSampleRows(QGridLayout* g);
    void addFactorRows(QGridLayout* g, bool two);
    void addRunRows(QGridLayout* g, bool two);
    void connectControls();
    void refresh();
    KVFFingerCalibModel m_model;
    QComboBox* m_classes;
};

// Transmission of the probe (354).
class KVFTransCalibDlg : public CalibrationDialog {
public:
    KVFTransCalibDlg(QWidget* parent, CLegacyConnectionAdapterInterface* adapter);
    KVFTransCalibModel& model() { return m_model; }
    void tick() override;

private:
    void refresh();
    KVFTransCalibModel m_model;
};

// Transmission gradients of the analysers (214, 221).
class CSensorTransCalibDlg : public CalibrationDialog {
public:
    CSensorTransCalibDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                         KVFParameterModel* model, bool sensorText, TickSource tick = nullptr);
    CSensorTransCalibModel& model() { return m_model; }
    void tick() override;

protected:
    void accept() override;
    void reject() override;

private:
    void refresh();
    CSensorTransCalibModel m_model;
    bool m_allLeds;
};
