/*
 * Shows the offsets of the LED slots and lets the user run, stop and apply their calibration; the
 * measuring itself is done by m_model. The constructor builds a column for each LED it admits, and
 * the widgets are registered under numeric ids that refresh() computes again, so both sides must
 * keep the same bases. Timer ticks and button callbacks change the model, and refresh() then
 * copies the model's state to the widgets. accept() hands the model's apply() to closeApplied().
 */
#include "devices/kit/ui/CalibrationDialogs.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include "import/KVFParameterModel.h"

using calib::shown;

namespace {
// The texts of the offset dialogs are those of template 341.
constexpr std::uint32_t kTexts = 341;
}  // namespace

// --- offsets -------------------------------------------------------------------------------------------

CKVFOffsetCalibrationDlg::CKVFOffsetCalibrationDlg(QWidget* parent, int templateId,
                                                   CLegacyConnectionAdapterInterface* adapter,
                                                   KVFParameterModel* model, int waterType, bool sensorPrompts,
                                                   TickSource tickSource)
    : CalibrationDialog(parent, templateId, kTexts),
      m_model(adapter, model, CKVFOffsetCalibrationModel::variantOf(templateId), waterType, sensorPrompts, tickSource) {
    // The model is initialised before the layout is built, because the title, the type field and
    // the choice of columns below are all read from it.
    m_model.init();
    setWindowTitle(q(m_model.title()));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(caption(1), this), 0, 0);
    g->addWidget(edit(1233), 0, 1);
    g->addWidget(label(1874, caption(2)), 0, 2);
    g->addWidget(edit(1005), 0, 3);
    control(1874)->setVisible(m_model.typeShown());
    control(1005)->setVisible(m_model.typeShown());
    // LED 5 stands last, so its column comes to the right of LED 7. It gets a column even when its
    // slot is not shown; refresh() then fills it with "---".
    static const int leds[] = {0, 1, 2, 3, 4, 6, 7, 5};
    int column = 1;
    g->addWidget(new QLabel(caption(3), this), 2, 0);
    g->addWidget(new QLabel(caption(4), this), 3, 0);
    const bool two = CKVFOffsetCalibrationModel::variantOf(templateId) != 0;
    if (two) {
        g->addWidget(new QLabel(caption(5), this), 4, 0);
        g->addWidget(new QLabel(caption(6), this), 5, 0);
    }
    g->addWidget(label(1713, caption(7)), 6, 0);
    for (int led : leds) {
        if (!m_model.slotShown(led) && !(led == 5)) continue;
        // LED 0 needs a variant other than 0 and LED 1 needs variant 2. With all slots shown,
        // variant 0 therefore has six columns, variant 2 eight and other variants seven.
        if (led == 0 && !two) continue;
        if (led == 1 && CKVFOffsetCalibrationModel::variantOf(templateId) != 2) continue;
        g->addWidget(led == 5 ? label(1357, caption(8)) : new QLabel(caption(10).replace("%u", QString::number(led)), this), 1, column);
        // Ids follow the LED index, not the column: LED 5 has its old offset in 1214 and its new
        // one in 1222, wherever it is placed.
        g->addWidget(edit(1209 + led), 2, column);
        g->addWidget(edit(1217 + led), 3, column);
        if (two) {
            g->addWidget(edit(2258 + led), 4, column);
            g->addWidget(edit(2266 + led), 5, column);
        }
        g->addWidget(edit(1714 + led), 6, column);
        ++column;
    }
    g->addWidget(label(1261, caption(9)), 7, 0);
    g->addWidget(edit(1155), 7, 1);
    g->addWidget(new QLabel("%", this), 7, 2);
    control(1261)->setVisible(!two);
    control(1155)->setVisible(!two);
    addRunButtons(g, 8,
                  {CKVFOffsetCalibrationModel::kTimerMs, [this] { (void)m_model.start(); }, [this] { m_model.stop(); },
                   [this] { m_model.toggleDac(); }, [this] { refresh(); }});
    refresh();
}

void CKVFOffsetCalibrationDlg::tick() {
    m_model.tick();
    refresh();
}

void CKVFOffsetCalibrationDlg::refresh() {
    showRun(m_model.title(), m_model.isMeasuring(), m_model.state() != 0);
    setText(1233, std::to_string(m_model.measurement()));
    setText(1005, m_model.typeText());
    setText(1155, m_model.transmissionText());
    // Slots from 8 on belong to the second pair of rows: slot 10 is LED 2 there, with ids 2260 and
    // 2268.
    for (int i = 0; i < CKVFOffsetCalibrationModel::kSlots; ++i) {
        const int led = i % 8;
        const int oldId = (i < 8 ? 1209 : 2258) + led;
        const int newId = (i < 8 ? 1217 : 2266) + led;
        // No widget exists for an LED the constructor passed over, nor for the second pair of rows
        // in variant 0. Old and new fields are created together, so testing the old one covers
        // both.
        if (!control(oldId)) continue;
        const bool shownSlot = m_model.slotShown(i);
        setText(oldId, shownSlot ? shown(m_model.oldOffset(i), 2) : "---");
        setText(newId, shownSlot ? shown(m_model.newOffset(i), 2) : "---");
        control(oldId)->setEnabled(shownSlot);
        control(newId)->setEnabled(shownSlot);
    }
    const calib::RunButtons& b = m_model.buttons();
    for (int led = 0; led < 8; ++led) {
        if (QWidget* dac = control(1714 + led)) {
            setText(1714 + led, std::to_string(m_model.dac(led)));
            dac->setVisible(b.dacShown && m_model.dacShown(led));
        }
    }
    if (control(1357)) control(1357)->setEnabled(m_model.uvLed());
    showRunButtons(b);
}

void CKVFOffsetCalibrationDlg::accept() {
    closeApplied([this] { return m_model.apply(); });
}
