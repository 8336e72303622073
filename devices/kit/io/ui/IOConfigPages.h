#pragma once
// The widgets of the IO outputs' configuration, thin over their models: the sheets "4-20mA
// Outputs" and "Relay Outputs" with a page per two channels (IOConfigPages.cpp, the sheets in
// IOConfigSheet.cpp) and the dialog "Adjust 4-20mA Output". The options pages are in
// IOOptionPages.h. Each control's objectName is its id.

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "devices/kit/io/IOConfigModel.h"

class QComboBox;
class QGroupBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class CZynModelInterface;

// One page: two channels of one kind, from `firstChannel` on.
class CIOConfigPage : public QWidget, public CIOConfigClientInterface {
public:
    CIOConfigPage(CIOConfigModelInterface* model, int firstChannel, bool analogue, unsigned sampleChannels,
                  QWidget* parent = nullptr);
    ~CIOConfigPage() override;
    void update() override;
    void reload();
    // Leaving the page: analogue outputs to 4 mA, relays off.
    void resetOutputs();
    // Takes every value field typed into since the page showed it: a number is stored; the first
    // text that is no number is refused by its field's name (the page shown, the field focused)
    // and false returned.
    bool takeValues();
    // The sheet's Cancel: leaving a value field for it takes nothing, so Cancel leaves "io.xml"
    // as it was.
    void setCancelButton(QWidget* cancel) { m_cancel = cancel; }
    // Called after a setting was stored (the sheet's Cancel then becomes Close).
    void setStoredHandler(std::function<void()> handler) { m_stored = std::move(handler); }

protected:
    // A value field left for another control of the sheet takes its value.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Channel {
        QGroupBox* group = nullptr;
        QListWidget* sources = nullptr;
        QComboBox* filter = nullptr;
        QLineEdit* at4 = nullptr;
        QLineEdit* at20 = nullptr;
        QLabel* unit4 = nullptr;
        QLabel* unit20 = nullptr;
    };
    QWidget* buildChannel(int index, unsigned sampleChannels);
    // The rows of an analogue output: its values at 4 and 20 mA, the test currents, the calibration.
    void addCurrentRows(int index, QGridLayout* grid, int& row, const QString& calibrationCaption);
    // The buttons that switch a relay on and off.
    void addRelayButtons(int index, QGridLayout* grid, int& row, const QString& onCaption, const QString& offCaption);
    // What is refused of the channel's two values as their fields hold them (empty: nothing).
    ioconfig::BoundsRefusal checkValues(int index) const;
    // Both values of the channel stored in one go once either field was typed into.
    void storeValues(int index);
    // Refuses the fields' texts by their names ("Channel 1 (4mA)"), with the page shown and the
    // field focused: the one holding no number, or for values that do not rise the one typed
    // into (`left` first, the field just left).
    void refuseValues(int index, const ioconfig::BoundsRefusal& refusal, QLineEdit* left = nullptr);
    bool typedInto(int index) const;
    QString valueCaption(int index, bool upper) const;
    QLineEdit* valueField(int index, bool upper) const;
    std::vector<std::string> sources() const;

    void stored(bool ok);

    CIOConfigModelInterface* m_model;
    std::function<void()> m_stored;
    QWidget* m_cancel = nullptr;
    int m_first;
    bool m_analogue;
    bool m_pending = false;
    Channel m_channels[2];
};

// Opens the analogue (relays false) or relay sheet as the main frame does on its commands
// 2195 and 2196: models by the unit type of `data`; nothing without channels.
void runIOConfigSheet(QWidget* parent, CIOManagerInterface* io, CZynModelInterface* data, unsigned sampleChannels,
                      bool relays);

// The current of one output trimmed with an up-down control (2227): each step up raises it,
// each step down lowers it; OK stores the trim in the module.
class CAdjustAOut : public QDialog {
public:
    CAdjustAOut(QWidget* parent, CIOConfigModelInterface* model, int channel);
};
