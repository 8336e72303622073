/*
 * Builds two calibration dialogs over their models and keeps the controls in step with them. User
 * input goes to the model first, then refresh() reads everything shown back from the model, so the
 * dialogs hold no calibration values of their own. The correction dialog works without a timer and
 * stays open after Apply, so several classes can be handled in one session. The fingerprint dialog
 * runs a measurement on the window timer, where each tick advances the model and redraws, and its
 * Apply closes the dialog. In both, the controls must exist before the first refresh(), which
 * looks them up by id.
 */
#include "devices/kit/ui/CalibrationDialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"

using calib::shown;

namespace {
// The texts of the correction-factor dialogs (185, 398) and of the fingerprint dialogs (359, 393).
constexpr std::uint32_t kCorrectionTexts = 185;
constexpr std::uint32_t kFingerprintTexts = 359;
}  // namespace

// --- correction factors ----------------------------------------------------------------------------

KVFCorrCalibDlg::KVFCorrCalibDlg(QWidget* parent, int templateId, KVFParameterModel* model,
                                 KVFParameterModel* factory, bool factoryApplyAllowed)
    : CalibrationDialog(parent, templateId, kCorrectionTexts),
      m_model(model, factory, KVFCorrCalibModel::modeOf(templateId), factoryApplyAllowed) {
    auto* g = new QGridLayout(this);
    m_classes = addClassBox(g, m_model.classNames());
    auto* factorCaption = new QLabel(caption(2), this);
    g->addWidget(factorCaption, 1, 0);
    g->addWidget(edit(1153, false), 1, 1);
    // Any mode other than 0 adds three columns for a second set of factors, which refresh() fills
    // from slot + 8.
    const bool two = m_model.mode() != 0;
    g->addWidget(new QLabel(caption(3), this), 2, 1);
    g->addWidget(new QLabel(caption(4), this), 2, 2);
    g->addWidget(new QLabel(caption(5), this), 2, 3);
    if (two) {
        g->addWidget(new QLabel(caption(6), this), 2, 4);
        g->addWidget(new QLabel(caption(7), this), 2, 5);
        g->addWidget(new QLabel(caption(8), this), 2, 6);
    }
    // Control ids count the position in this list, not the slot number. If slot 2 is second in the
    // list, k is 1 and its current factor stands in field 1364.
    const std::vector<int> ledSlots = m_model.shownSlots();
    for (std::size_t k = 0; k < ledSlots.size(); ++k) {
        // Rows 0 to 2 hold the class, the factor and the column headings.
        const int row = static_cast<int>(k) + 3;
        const int slot = ledSlots[k];
        const QString name = slot == 5 ? caption(12) : q(m_model.ledLabel(slot));
        g->addWidget(label(1425 + static_cast<int>(k), name), row, 0);
        g->addWidget(edit(1363 + static_cast<int>(k)), row, 1);
        g->addWidget(edit(1137 + static_cast<int>(k)), row, 2);
        g->addWidget(edit(1262 + static_cast<int>(k)), row, 3);
        if (two) {
            g->addWidget(edit(2290 + static_cast<int>(k)), row, 4);
            g->addWidget(edit(2282 + static_cast<int>(k)), row, 5);
            g->addWidget(edit(2298 + static_cast<int>(k)), row, 6);
        }
    }
    // The first free row below the slots: with seven slots they fill rows 3 to 9, the buttons take
    // rows 10 and 11, and the help text row 12.
    const int last = static_cast<int>(ledSlots.size()) + 3;
    g->addWidget(button(1, caption(9)), last, 2);
    g->addWidget(button(3, caption(10)), last, 3);
    g->addWidget(button(2, caption(11)), last + 1, 3);
    auto* help = label(1647, q(instrumentText(40120)));
    help->setWordWrap(true);
    g->addWidget(help, last + 2, 0, 1, two ? 7 : 4);
    connect(m_classes, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.selectClass(index);
        refresh();
    });
    // Each keystroke refreshes the new fingerprints and the Apply buttons. refresh() does not
    // write to 1153 itself, so the typed text and its cursor stay untouched.
    connect(static_cast<QLineEdit*>(control(1153)), &QLineEdit::textChanged, this, [this](const QString& t) {
        m_model.setFactorText(t.toStdString());
        refresh();
    });
    connect(static_cast<QPushButton*>(control(1)), &QPushButton::clicked, this, [this, factorCaption] {
        auto* factor = static_cast<QLineEdit*>(control(1153));
        // When the model refuses, the typed text stays in the field for correction and nothing is
        // redrawn.
        if (!m_model.apply()) {
            refuseTypedNumber(*this, *factor, factorCaption->text());
            return;
        }
        // Clearing a filled field also sends an empty factor to the model through textChanged. A
        // field that is already empty sends no signal, so refresh() is still called explicitly.
        factor->clear();
        refresh();
    });
    connect(static_cast<QPushButton*>(control(3)), &QPushButton::clicked, this, [this] {
        m_model.applyFactoryDefault();
        static_cast<QLineEdit*>(control(1153))->clear();
        refresh();
    });
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

// Redraws all rows from the model. It must walk shownSlots() in the same order as the constructor,
// because the control ids depend on the position k.
void KVFCorrCalibDlg::refresh() {
    const std::vector<int> ledSlots = m_model.shownSlots();
    const bool selected = m_model.selectedClass() >= 0;
    for (std::size_t k = 0; k < ledSlots.size(); ++k) {
        const int s = ledSlots[k];
        const int kk = static_cast<int>(k);
        // Without a selected class the fields are blank rather than showing zeros; otherwise
        // values have three decimals.
        auto value = [&](double v) { return selected ? shown(v, 3) : std::string(); };
        setText(1363 + kk, value(m_model.current(s)));
        setText(1137 + kk, value(m_model.newFingerprint(s)));
        setText(1262 + kk, value(m_model.factory(s)));
        // The second set lies eight slots higher: for slot 3 these fields show slot 11.
        if (m_model.mode() != 0) {
            setText(2290 + kk, value(m_model.current(s + 8)));
            setText(2282 + kk, value(m_model.newFingerprint(s + 8)));
            setText(2298 + kk, value(m_model.factory(s + 8)));
        }
        // Slot 5 is the UV LED. Its label and current factor are greyed out when the model reports
        // no UV row.
        if (s == 5) {
            control(1425 + kk)->setEnabled(m_model.uvRow());
            control(1363 + kk)->setEnabled(m_model.uvRow());
        }
    }
    control(1)->setEnabled(m_model.applyEnabled());
    control(3)->setEnabled(m_model.factoryApplyEnabled());
}

// --- fingerprints --------------------------------------------------------------------------------------

KVFFingerCalibDlg::KVFFingerCalibDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                                     KVFParameterModel* model, KVFFingerCalibModel::StoreLine store,
                                     TickSource tickSource)
    : CalibrationDialog(parent, templateId, kFingerprintTexts),
      m_model(adapter, model, templateId != 359, std::move(store), tickSource) {
    // The base constructor has already set the window title from the dialog texts. The model
    // receives it because refresh() takes the caption back from the model's title().
    m_model.setTitle(windowTitle().toStdString());
    m_model.init();
    const bool two = templateId != 359;
    auto* g = new QGridLayout(this);
    addSampleRows(g);
    addFactorRows(g, two);
    addRunRows(g, two);
    // Looks up the controls by id, so it has to follow the three methods that create them.
    connectControls();
    refresh();
}

// The class, the known concentration with its unit, the measurement's index and the water of
// the offsets.
void KVFFingerCalibDlg::addSampleRows(QGridLayout* g) {
    m_classes = addClassBox(g, m_model.classNames());
    auto* concentrationCaption = new QLabel(caption(2), this);
    m_model.setConcentrationCaption(concentrationCaption->text().toStdString());
    g->addWidget(concentrationCaption, 1, 0);
    g->addWidget(edit(1153, false), 1, 1);
    g->addWidget(label(2256, q(m_model.unit())), 1, 2);
    g->addWidget(new QLabel(caption(4), this), 1, 3);
    g->addWidget(edit(1233), 1, 4);
    auto* offsets = new QGroupBox(caption(5), this);
    auto* o = new QVBoxLayout(offsets);
    auto* filtrated = new QRadioButton(caption(6), offsets);
    filtrated->setObjectName("1145");
    auto* distilled = new QRadioButton(caption(7), offsets);
    distilled->setObjectName("1362");
    // The radio buttons are not made by one of the base class's helpers, so they are registered by
    // hand; control() would otherwise return null for them.
    m_controls[1145] = filtrated;
    m_controls[1362] = distilled;
    o->addWidget(filtrated);
    o->addWidget(distilled);
    g->addWidget(offsets, 2, 0, 1, 5);
}

// The old and new factor per LED in the order the probe shows them, the UV LED last (with two
// detectors also LED 0 and the second detector's rows).
void KVFFingerCalibDlg::addFactorRows(QGridLayout* g, bool two) {
    g->addWidget(new QLabel(caption(8), this), 4, 0);
    g->addWidget(new QLabel(caption(9), this), 5, 0);
    if (two) {
        g->addWidget(new QLabel(caption(10), this), 6, 0);
        g->addWidget(new QLabel(caption(11), this), 7, 0);
    }
    // LED 1 has no column, and LED 0 is skipped with one detector. The column counter moves only
    // for LEDs shown, so no gap is left in the grid.
    static const int leds[] = {0, 2, 3, 4, 6, 7, 5};
    int column = 1;
    for (int led : leds) {
        if (led == 0 && !two) continue;
        const QString name = led == 5 ? caption(22) : q(m_model.ledLabels()[led]);
        // The label ids follow the LED number except that 5 and 6 are swapped: LED 4 has 1354, LED
        // 6 has 1355, LED 5 has 1356 and LED 7 has 1357. The factor fields have no such swap, so
        // LED 7 has 1535 and 1144.
        const int labelId = led == 5 ? 1356 : led == 6 ? 1355 : 1350 + led;
        g->addWidget(label(labelId, name), 3, column);
        g->addWidget(edit(1528 + led), 4, column);
        g->addWidget(edit(1137 + led), 5, column);
        if (two) {
            g->addWidget(edit(2274 + led), 6, column);
            g->addWidget(edit(2282 + led), 7, column);
        }
        ++column;
    }
}

// The transmission (one detector only), Start and Stop in one place, Apply and Cancel.
void KVFFingerCalibDlg::addRunRows(QGridLayout* g, bool two) {
    g->addWidget(label(1261, caption(12)), 8, 0);
    g->addWidget(edit(1155), 8, 1);
    // Both controls are created in either case and merely hidden with two detectors, so refresh()
    // can fill them without asking which dialog it is.
    control(1261)->setVisible(!two);
    control(1155)->setVisible(!two);
    g->addWidget(button(1234, caption(13)), 9, 0);
    g->addWidget(button(1872, caption(14)), 9, 0);
    g->addWidget(button(1, caption(15)), 9, 3);
    g->addWidget(button(2, caption(16)), 9, 4);
}

// Wires the controls to the model. The concentration and the water type are only stored there,
// while class, Start and Stop also redraw the dialog.
void KVFFingerCalibDlg::connectControls() {
    connect(m_classes, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.selectClass(index);
        refresh();
    });
    connect(static_cast<QLineEdit*>(control(1153)), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setConcentrationText(t.toStdString()); });
    // Changing the choice makes both radio buttons emit toggled, one with false. Only the one
    // switched on sets the offset type, 0 for filtrated and 1 for distilled water.
    connect(static_cast<QRadioButton*>(control(1145)), &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_model.setOffsetType(0);
    });
    connect(static_cast<QRadioButton*>(control(1362)), &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_model.setOffsetType(1);
    });
    connect(static_cast<QPushButton*>(control(1234)), &QPushButton::clicked, this, [this] {
        startTimer(KVFFingerCalibModel::kTimerMs);
        if (m_model.start()) setText(1233, "0");
        refresh();
    });
    connect(static_cast<QPushButton*>(control(1872)), &QPushButton::clicked, this, [this] {
        // The timer stops before the model does, so no further tick advances the run being ended.
        if (m_timer) m_timer->stop();
        m_model.stop();
        refresh();
    });
    connect(static_cast<QPushButton*>(control(1)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
}

void KVFFingerCalibDlg::tick() {
    m_model.tick();
    refresh();
}

// Shows the model's whole state, and runs after construction, on each tick and after a class
// change, Start or Stop. The concentration field is left out because only the user writes it.
void KVFFingerCalibDlg::refresh() {
    // A state other than 0 shows the wait cursor, independently of the flashing, which follows
    // isMeasuring().
    showRun(m_model.title(), m_model.isMeasuring(), m_model.state() != 0);
    setText(1233, std::to_string(m_model.measurement()));
    setText(2256, m_model.unit());
    setText(1155, m_model.transmissionText());
    // Both buttons sit in one group box, so checking one unchecks the other. If it is already
    // checked no signal is sent; otherwise the handler hands the model the type it already has.
    static_cast<QRadioButton*>(control(m_model.offsetType() == 1 ? 1362 : 1145))->setChecked(true);
    control(1145)->setEnabled(m_model.filtratedWaterEnabled());
    for (int i = 0; i < KVFFingerCalibModel::kSlots; ++i) {
        // Slots from 8 on belong to the second detector. Slot 3 gives LED 3 with fields 1531 and
        // 1140, slot 10 gives LED 2 with fields 2276 and 2284.
        const int led = i % 8;
        const int oldId = (i < 8 ? 1528 : 2274) + led;
        const int newId = (i < 8 ? 1137 : 2282) + led;
        // Skips slots that addFactorRows() gave no field, such as LED 1 and, with one detector,
        // LED 0 and the slots from 8 on. The new field is created together with the old one, so
        // one check covers both.
        if (!control(oldId)) continue;
        const bool on = m_model.slotShown(i);
        // Dashes mark a slot that has a field but is not in use at present, which differs from a
        // factor of zero.
        setText(oldId, on ? shown(m_model.oldFactor(i), 3) : "---");
        setText(newId, on ? shown(m_model.newFactor(i), 3) : "---");
        control(oldId)->setEnabled(on);
        control(newId)->setEnabled(on);
    }
    if (control(1356)) control(1356)->setEnabled(m_model.uvLed());
    const calib::RunButtons& b = m_model.buttons();
    control(1234)->setVisible(b.startShown);
    control(1872)->setVisible(!b.startShown);
    control(1)->setEnabled(b.applyEnabled);
    control(2)->setEnabled(b.cancelEnabled);
}

// The dialog closes even if the model cannot apply the factors; the caller then sees a rejected
// result.
void KVFFingerCalibDlg::accept() {
    closeApplied([this] { return m_model.apply(); });
}

// Also reached by Escape and the window's close button, so the timer stops on those ways out too.
void KVFFingerCalibDlg::reject() { closeRejected(); }
