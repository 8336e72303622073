#pragma once
// The dialog "Calibration of Fingerprints": class, known concentration, offsets, the old and
// new factors per LED (and detector), Start/Stop, Apply and Cancel, each control named by its
// id. It shows MNDFingerCalib and drives its 100 ms timer.

#include <QDialog>
#include <map>

#include "devices/kit/AnalyserFingerCalib.h"

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

class MNDFingerCalibDialog : public QDialog, public MNDFingerCalib::Client {
public:
    MNDFingerCalibDialog(QWidget* parent, MNDFingerCalib& model);

    void showMessage(const std::string& text) override;
    bool confirm(const std::string& text) override;
    void changed() override;

    // Runs the dialog on the model, its time-outs on `tick` (null: the machine's clock):
    // MNDFingerCalib::Applied when the new factors went into the parameter model.
    static int run(QWidget* parent, int dialogId, int variant, CLegacyConnectionAdapterInterface* channel,
                   KVFParameterModel* model, CKVFDeviceImporter* importer, const std::string& databasePath,
                   TickSource tick = nullptr);

    // The period of the run's timer (the model's 100 ms; tests shorten it).
    void setTimerInterval(int ms);
    // While a run is in progress the caption flashes (1000 times at 666 ms).
    bool isFlashing() const;
    static constexpr int kFlashMs = 666;
    static constexpr int kFlashes = 1000;

private:
    QLayout* buildSampleFields();
    QWidget* buildFactorGroup();
    QLayout* buildButtonRow();
    void connectControls();
    void createRunTimers();

    MNDFingerCalib& m_model;
    QString m_title;
    QComboBox* m_class = nullptr;
    QLineEdit* m_concentration = nullptr;
    QRadioButton* m_filtrated = nullptr;
    QRadioButton* m_distilled = nullptr;
    QLabel* m_unit = nullptr;
    QLabel* m_index = nullptr;
    QLabel* m_transmission = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    std::map<int, QLineEdit*> m_old;
    std::map<int, QLineEdit*> m_new;
    QTimer* m_timer = nullptr;
    QTimer* m_flash = nullptr;
    int m_flashes = 0;
};
