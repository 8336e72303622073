#include "devices/kit/ui/CalibrationDialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string shown(double v, int decimals) { return calib::shown(v, decimals); }

}  // namespace

// --- CalibrationDialog -------------------------------------------------------------------------------

CalibrationDialog::CalibrationDialog(QWidget* parent, int templateId, const QString& title) : QDialog(parent) {
    setObjectName(QString::number(templateId));
    setWindowTitle(title);
}

CalibrationDialog::~CalibrationDialog() { setWaitCursor(false); }

void CalibrationDialog::done(int result) {
    setWaitCursor(false);
    if (m_flash) m_flash->stop();
    QDialog::done(result);
}

void CalibrationDialog::setWaitCursor(bool on) {
    if (on == m_waitCursor) return;
    m_waitCursor = on;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

bool CalibrationDialog::captionFlashing() const { return m_flash && m_flash->isActive(); }

void CalibrationDialog::showRun(const std::string& title, bool measuring, bool waiting) {
    static constexpr int kFlashMs = 666;
    static constexpr int kFlashes = 1000;
    m_caption = q(title);
    setWaitCursor(waiting);
    if (!measuring) {
        if (m_flash) m_flash->stop();
        m_flashPhase = false;
    } else if (!captionFlashing() && m_flashes == 0) {
        if (!m_flash) {
            m_flash = new QTimer(this);
            connect(m_flash, &QTimer::timeout, this, [this] {
                m_flashPhase = !m_flashPhase;
                setWindowTitle(m_flashPhase ? QStringLiteral("\u25CF ") + m_caption : m_caption);
                if (++m_flashes >= kFlashes) {
                    m_flash->stop();
                    m_flashPhase = false;
                    setWindowTitle(m_caption);
                }
            });
        }
        QApplication::alert(this);
        m_flash->start(kFlashMs);
    }
    if (!measuring) m_flashes = 0;
    setWindowTitle(m_flashPhase ? QStringLiteral("\u25CF ") + m_caption : m_caption);
}

QWidget* CalibrationDialog::control(int id) const {
    auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* CalibrationDialog::edit(int id, bool readOnly) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setReadOnly(readOnly);
    e->setMinimumWidth(70);
    m_controls[id] = e;
    return e;
}

QPushButton* CalibrationDialog::button(int id, const QString& text) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    m_controls[id] = b;
    return b;
}

QLabel* CalibrationDialog::label(int id, const QString& text) {
    auto* l = new QLabel(text, this);
    l->setObjectName(QString::number(id));
    m_controls[id] = l;
    return l;
}

void CalibrationDialog::setText(int id, const std::string& value) {
    QWidget* w = control(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (!e->hasFocus() || e->isReadOnly()) e->setText(q(value));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(q(value));
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
        t->setPlainText(q(value));
    }
}

std::string CalibrationDialog::text(int id) const {
    if (auto* e = qobject_cast<QLineEdit*>(control(id))) return e->text().toStdString();
    return {};
}

void CalibrationDialog::startTimer(int ms) {
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    }
    m_timer->start(m_timerMs > 0 ? m_timerMs : ms);
}

void CalibrationDialog::addRunButtons(QGridLayout* grid, int row, const QString& lessText, Run run) {
    grid->addWidget(button(1234, tr("Start")), row, 0);
    grid->addWidget(button(1872, tr("Stop")), row, 0);
    grid->addWidget(button(1697, tr("&More")), row, 1);
    grid->addWidget(button(1873, lessText), row, 1);
    grid->addWidget(button(1, tr("Apply")), row, 2);
    grid->addWidget(button(2, tr("Cancel")), row, 3);
    connect(static_cast<QPushButton*>(control(1234)), &QPushButton::clicked, this, [this, run] {
        startTimer(run.timerMs);
        run.start();
        run.refresh();
    });
    connect(static_cast<QPushButton*>(control(1872)), &QPushButton::clicked, this, [this, run] {
        if (m_timer) m_timer->stop();
        run.stop();
        run.refresh();
    });
    for (int id : {1697, 1873})
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this, [run] {
            run.toggleDac();
            run.refresh();
        });
    connect(static_cast<QPushButton*>(control(1)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
}

void CalibrationDialog::showRunButtons(const calib::RunButtons& b) {
    control(1713)->setVisible(b.dacShown);
    control(1234)->setVisible(b.startShown);
    control(1872)->setVisible(!b.startShown);
    control(1697)->setVisible(!b.dacShown);
    control(1873)->setVisible(b.dacShown);
    control(1697)->setEnabled(b.moreEnabled);
    control(1)->setEnabled(b.applyEnabled);
    control(2)->setEnabled(b.cancelEnabled);
}

// --- sample temperature ----------------------------------------------------------------------------

KVFTempCalibDlg::KVFTempCalibDlg(QWidget* parent, CLegacyConnectionAdapterInterface* adapter)
    : CalibrationDialog(parent, 358, tr("Calibration of Sample Temperature")), m_model(adapter) {
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(tr("Temperature [°C]"), this), 0, 0);
    g->addWidget(edit(1361), 0, 1);
    g->addWidget(new QLabel(tr("Raw value [digits]"), this), 0, 2);
    g->addWidget(edit(1443), 0, 3);
    g->addWidget(new QLabel(tr("Point 1 [°C]"), this), 1, 0);
    g->addWidget(edit(1444, false), 1, 1);
    g->addWidget(button(1448, tr("Hold")), 1, 2);
    g->addWidget(new QLabel(tr("Point 2 [°C]"), this), 2, 0);
    g->addWidget(edit(1445, false), 2, 1);
    g->addWidget(button(1449, tr("Hold")), 2, 2);
    g->addWidget(label(1805, QString()), 3, 0, 1, 4);
    g->addWidget(new QLabel(tr("Offset"), this), 4, 1);
    g->addWidget(new QLabel(tr("Gradient"), this), 4, 2);
    g->addWidget(new QLabel(tr("Current"), this), 5, 0);
    g->addWidget(edit(1146), 5, 1);
    g->addWidget(edit(1147), 5, 2);
    g->addWidget(new QLabel(tr("New"), this), 6, 0);
    g->addWidget(edit(1446), 6, 1);
    g->addWidget(edit(1447), 6, 2);
    QLabel* hint = label(1647, QString());
    hint->setWordWrap(true);
    hint->setMinimumHeight(2 * hint->fontMetrics().lineSpacing() + 4);  // room for a refusal
    g->addWidget(hint, 7, 0, 1, 4);
    g->addWidget(button(1136, tr("Apply")), 8, 2);
    g->addWidget(button(2, tr("Cancel")), 8, 3);
    connect(static_cast<QPushButton*>(control(1448)), &QPushButton::clicked, this, [this] {
        if (!m_model.holdPoint(1, text(1444))) QMessageBox::warning(this, windowTitle(), tr("Please enter a number."));
        refresh(true);
    });
    connect(static_cast<QPushButton*>(control(1449)), &QPushButton::clicked, this, [this] {
        if (!m_model.holdPoint(2, text(1445))) QMessageBox::warning(this, windowTitle(), tr("Please enter a number."));
        refresh(true);
    });
    connect(static_cast<QPushButton*>(control(1136)), &QPushButton::clicked, this, [this] {
        m_model.apply();
        refresh(true);
    });
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    m_model.init();
    refresh(true);
    startTimer(KVFTempCalibModel::kTimerMs);
}

void KVFTempCalibDlg::tick() {
    m_model.tick();
    refresh(false);
}

void KVFTempCalibDlg::refresh(bool full) {
    const auto t = m_model.temperature();
    setText(1361, t ? shown(*t, 2) : "---");
    setText(1443, shown(m_model.currentRaw(), 2));
    if (!full) return;
    setText(1146, shown(m_model.currentOffset(), 0));
    setText(1147, shown(m_model.currentGradient(), 6));
    setText(1446, m_model.newOffsetText());
    setText(1447, m_model.newGradientText());
    setText(1647, m_model.hint());
    setText(1805, m_model.statusLine());
    control(1136)->setEnabled(m_model.applyEnabled());
}

// --- sensors -----------------------------------------------------------------------------------------

CKVFSensorCalibrationDlg::CKVFSensorCalibrationDlg(QWidget* parent, int templateId,
                                                   CLegacyConnectionAdapterInterface* adapter, int accessLevel)
    : CalibrationDialog(parent, templateId, templateId == 213 ? tr("Calibration of Sensor") : tr("Calibration of Sensors")),
      m_model(adapter, accessLevel) {
    static const char* const names[] = {"Fluor. temp.", "LED temp.", "Pressure", "Batt. voltage", "Sample temp."};
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(tr("Current value"), this), 0, 1);
    g->addWidget(new QLabel(tr("Required value"), this), 0, 2);
    for (int n = 1; n <= CKVFSensorCalibrationModel::kSensors; ++n) {
        auto* name = new QLabel(tr(names[n - 1]), this);
        QLineEdit* current = edit(CKVFSensorCalibrationModel::kCurrentIds[n - 1]);
        QLineEdit* required = edit(CKVFSensorCalibrationModel::kRequiredIds[n - 1], false);
        QPushButton* apply = button(CKVFSensorCalibrationModel::kApplyIds[n - 1], tr("Apply"));
        g->addWidget(name, n, 0);
        g->addWidget(current, n, 1);
        g->addWidget(required, n, 2);
        g->addWidget(apply, n, 3);
        const bool visible = templateId == 160 || n == 1 || (templateId == 212 && n == 5);
        for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(current), static_cast<QWidget*>(required),
                           static_cast<QWidget*>(apply)})
            w->setVisible(visible);
        connect(apply, &QPushButton::clicked, this, [this, n, required] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            m_model.apply(n, required->text().toStdString());
            QApplication::restoreOverrideCursor();
            refresh();
        });
        // Enter in a required value applies its row (the default button).
        m_applyOfRequired[required] = apply;
        required->installEventFilter(this);
    }
    g->addWidget(button(2, tr("Close")), CKVFSensorCalibrationModel::kSensors + 1, 3);
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model.init();
    QApplication::restoreOverrideCursor();
    refresh();
    startTimer(CKVFSensorCalibrationModel::kTimerMs);
}

void CKVFSensorCalibrationDlg::tick() {
    m_model.tick();
    refresh();
}

void CKVFSensorCalibrationDlg::refresh() {
    for (int n = 1; n <= CKVFSensorCalibrationModel::kSensors; ++n) {
        setText(CKVFSensorCalibrationModel::kCurrentIds[n - 1], m_model.currentText(n));
        const bool on = m_model.rowEnabled(n);
        for (int id : {CKVFSensorCalibrationModel::kCurrentIds[n - 1], CKVFSensorCalibrationModel::kRequiredIds[n - 1],
                       CKVFSensorCalibrationModel::kApplyIds[n - 1]})
            control(id)->setEnabled(on);
    }
}

bool CKVFSensorCalibrationDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (auto it = m_applyOfRequired.find(watched); it != m_applyOfRequired.end()) it->second->setDefault(true);
    }
    return CalibrationDialog::eventFilter(watched, event);
}

void CKVFSensorCalibrationDlg::reject() {
    m_timer->stop();
    m_model.close();
    QDialog::reject();
}

// --- correction factors ----------------------------------------------------------------------------

KVFCorrCalibDlg::KVFCorrCalibDlg(QWidget* parent, int templateId, KVFParameterModel* model,
                                 KVFParameterModel* factory, bool factoryApplyAllowed)
    : CalibrationDialog(parent, templateId, tr("Correction Factors")),
      m_model(model, factory, KVFCorrCalibModel::modeOf(templateId), factoryApplyAllowed) {
    auto* g = new QGridLayout(this);
    m_classes = new QComboBox(this);
    m_classes->setObjectName("1154");
    m_controls[1154] = m_classes;
    for (const std::string& name : m_model.classNames()) m_classes->addItem(q(name));
    m_classes->setCurrentIndex(-1);
    g->addWidget(new QLabel(tr("Algae class"), this), 0, 0);
    g->addWidget(m_classes, 0, 1, 1, 3);
    g->addWidget(new QLabel(tr("Correction factor"), this), 1, 0);
    g->addWidget(edit(1153, false), 1, 1);
    const bool two = m_model.mode() != 0;
    g->addWidget(new QLabel(tr("Current"), this), 2, 1);
    g->addWidget(new QLabel(tr("New"), this), 2, 2);
    g->addWidget(new QLabel(tr("Factory default"), this), 2, 3);
    if (two) {
        g->addWidget(new QLabel(tr("Current (Det. 2)"), this), 2, 4);
        g->addWidget(new QLabel(tr("New (Det. 2)"), this), 2, 5);
        g->addWidget(new QLabel(tr("Factory (Det. 2)"), this), 2, 6);
    }
    const std::vector<int> ledSlots = m_model.shownSlots();
    for (std::size_t k = 0; k < ledSlots.size(); ++k) {
        const int row = static_cast<int>(k) + 3;
        const int slot = ledSlots[k];
        const std::string caption = slot == 5 ? std::string("UV LED") : m_model.ledLabel(slot);
        g->addWidget(label(1425 + static_cast<int>(k), q(caption)), row, 0);
        g->addWidget(edit(1363 + static_cast<int>(k)), row, 1);
        g->addWidget(edit(1137 + static_cast<int>(k)), row, 2);
        g->addWidget(edit(1262 + static_cast<int>(k)), row, 3);
        if (two) {
            g->addWidget(edit(2290 + static_cast<int>(k)), row, 4);
            g->addWidget(edit(2282 + static_cast<int>(k)), row, 5);
            g->addWidget(edit(2298 + static_cast<int>(k)), row, 6);
        }
    }
    const int last = static_cast<int>(ledSlots.size()) + 3;
    g->addWidget(button(1, tr("Apply")), last, 2);
    g->addWidget(button(3, tr("Apply")), last, 3);
    g->addWidget(button(2, tr("Close")), last + 1, 3);
    auto* help = label(1647, q(instrumentText(40120)));
    help->setWordWrap(true);
    g->addWidget(help, last + 2, 0, 1, two ? 7 : 4);
    connect(m_classes, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.selectClass(index);
        refresh();
    });
    connect(static_cast<QLineEdit*>(control(1153)), &QLineEdit::textChanged, this, [this](const QString& t) {
        m_model.setFactorText(t.toStdString());
        refresh();
    });
    connect(static_cast<QPushButton*>(control(1)), &QPushButton::clicked, this, [this] {
        m_model.apply();
        static_cast<QLineEdit*>(control(1153))->clear();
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

void KVFCorrCalibDlg::refresh() {
    const std::vector<int> ledSlots = m_model.shownSlots();
    const bool selected = m_model.selectedClass() >= 0;
    for (std::size_t k = 0; k < ledSlots.size(); ++k) {
        const int s = ledSlots[k];
        const int kk = static_cast<int>(k);
        auto value = [&](double v) { return selected ? shown(v, 3) : std::string(); };
        setText(1363 + kk, value(m_model.current(s)));
        setText(1137 + kk, value(m_model.newFingerprint(s)));
        setText(1262 + kk, value(m_model.factory(s)));
        if (m_model.mode() != 0) {
            setText(2290 + kk, value(m_model.current(s + 8)));
            setText(2282 + kk, value(m_model.newFingerprint(s + 8)));
            setText(2298 + kk, value(m_model.factory(s + 8)));
        }
        if (s == 5) {
            control(1425 + kk)->setEnabled(m_model.uvRow());
            control(1363 + kk)->setEnabled(m_model.uvRow());
        }
    }
    control(1)->setEnabled(m_model.applyEnabled());
    control(3)->setEnabled(m_model.factoryApplyEnabled());
}

// --- offsets -------------------------------------------------------------------------------------------

CKVFOffsetCalibrationDlg::CKVFOffsetCalibrationDlg(QWidget* parent, int templateId,
                                                   CLegacyConnectionAdapterInterface* adapter,
                                                   KVFParameterModel* model, int waterType, bool sensorPrompts,
                                                   TickSource tickSource)
    : CalibrationDialog(parent, templateId, tr("Calibration of Offsets")),
      m_model(adapter, model, CKVFOffsetCalibrationModel::variantOf(templateId), waterType, sensorPrompts, tickSource) {
    m_model.init();
    setWindowTitle(q(m_model.title()));
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(tr("Measurement"), this), 0, 0);
    g->addWidget(edit(1233), 0, 1);
    g->addWidget(label(1874, tr("Type")), 0, 2);
    g->addWidget(edit(1005), 0, 3);
    control(1874)->setVisible(m_model.typeShown());
    control(1005)->setVisible(m_model.typeShown());
    static const int leds[] = {0, 1, 2, 3, 4, 6, 7, 5};
    int column = 1;
    g->addWidget(new QLabel(tr("Old offset"), this), 2, 0);
    g->addWidget(new QLabel(tr("New offset"), this), 3, 0);
    const bool two = CKVFOffsetCalibrationModel::variantOf(templateId) != 0;
    if (two) {
        g->addWidget(new QLabel(tr("Old offset (Det. 2)"), this), 4, 0);
        g->addWidget(new QLabel(tr("New offset (Det. 2)"), this), 5, 0);
    }
    g->addWidget(label(1713, tr("DAC")), 6, 0);
    for (int led : leds) {
        if (!m_model.slotShown(led) && !(led == 5)) continue;
        if (led == 0 && !two) continue;
        if (led == 1 && CKVFOffsetCalibrationModel::variantOf(templateId) != 2) continue;
        g->addWidget(led == 5 ? label(1357, tr("UV LED")) : new QLabel(QString("LED %1").arg(led), this), 1, column);
        g->addWidget(edit(1209 + led), 2, column);
        g->addWidget(edit(1217 + led), 3, column);
        if (two) {
            g->addWidget(edit(2258 + led), 4, column);
            g->addWidget(edit(2266 + led), 5, column);
        }
        g->addWidget(edit(1714 + led), 6, column);
        ++column;
    }
    g->addWidget(label(1261, tr("Trans.")), 7, 0);
    g->addWidget(edit(1155), 7, 1);
    g->addWidget(new QLabel("%", this), 7, 2);
    control(1261)->setVisible(!two);
    control(1155)->setVisible(!two);
    addRunButtons(g, 8, tr("&Less"),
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
    for (int i = 0; i < CKVFOffsetCalibrationModel::kSlots; ++i) {
        const int led = i % 8;
        const int oldId = (i < 8 ? 1209 : 2258) + led;
        const int newId = (i < 8 ? 1217 : 2266) + led;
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
    if (m_timer) m_timer->stop();
    if (m_model.apply()) {
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

// --- fingerprints --------------------------------------------------------------------------------------

KVFFingerCalibDlg::KVFFingerCalibDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                                     KVFParameterModel* model, KVFFingerCalibModel::StoreLine store,
                                     TickSource tickSource)
    : CalibrationDialog(parent, templateId, tr("Calibration of Fingerprints")),
      m_model(adapter, model, templateId != 359, std::move(store), tickSource) {
    m_model.setTitle(windowTitle().toStdString());
    m_model.init();
    const bool two = templateId != 359;
    auto* g = new QGridLayout(this);
    m_classes = new QComboBox(this);
    m_classes->setObjectName("1154");
    m_controls[1154] = m_classes;
    for (const std::string& name : m_model.classNames()) m_classes->addItem(q(name));
    m_classes->setCurrentIndex(-1);
    g->addWidget(new QLabel(tr("Algae class"), this), 0, 0);
    g->addWidget(m_classes, 0, 1, 1, 3);
    g->addWidget(new QLabel(tr("Concentration"), this), 1, 0);
    g->addWidget(edit(1153, false), 1, 1);
    g->addWidget(label(2256, q(m_model.unit())), 1, 2);
    g->addWidget(new QLabel(tr("Measurement"), this), 1, 3);
    g->addWidget(edit(1233), 1, 4);
    auto* offsets = new QGroupBox(tr("Type of offset "), this);
    auto* o = new QVBoxLayout(offsets);
    auto* filtrated = new QRadioButton(tr("Filtrated water"), offsets);
    filtrated->setObjectName("1145");
    auto* distilled = new QRadioButton(tr("Distilled water"), offsets);
    distilled->setObjectName("1362");
    m_controls[1145] = filtrated;
    m_controls[1362] = distilled;
    o->addWidget(filtrated);
    o->addWidget(distilled);
    g->addWidget(offsets, 2, 0, 1, 5);
    g->addWidget(new QLabel(tr("Old factors"), this), 4, 0);
    g->addWidget(new QLabel(tr("New factors"), this), 5, 0);
    if (two) {
        g->addWidget(new QLabel(tr("Old factors (Det. 2)"), this), 6, 0);
        g->addWidget(new QLabel(tr("New factors (Det. 2)"), this), 7, 0);
    }
    static const int leds[] = {0, 2, 3, 4, 6, 7, 5};
    int column = 1;
    for (int led : leds) {
        if (led == 0 && !two) continue;
        const std::string caption = led == 5 ? "UV LED" : m_model.ledLabels()[led];
        const int labelId = led == 5 ? 1356 : led == 6 ? 1355 : 1350 + led;
        g->addWidget(label(labelId, q(caption)), 3, column);
        g->addWidget(edit(1528 + led), 4, column);
        g->addWidget(edit(1137 + led), 5, column);
        if (two) {
            g->addWidget(edit(2274 + led), 6, column);
            g->addWidget(edit(2282 + led), 7, column);
        }
        ++column;
    }
    g->addWidget(label(1261, tr("Trans.")), 8, 0);
    g->addWidget(edit(1155), 8, 1);
    control(1261)->setVisible(!two);
    control(1155)->setVisible(!two);
    g->addWidget(button(1234, tr("Start")), 9, 0);
    g->addWidget(button(1872, tr("Stop")), 9, 0);
    g->addWidget(button(1, tr("Apply")), 9, 3);
    g->addWidget(button(2, tr("Cancel")), 9, 4);
    connect(m_classes, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_model.selectClass(index);
        refresh();
    });
    connect(static_cast<QLineEdit*>(control(1153)), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_model.setConcentrationText(t.toStdString()); });
    connect(filtrated, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_model.setOffsetType(0);
    });
    connect(distilled, &QRadioButton::toggled, this, [this](bool on) {
        if (on) m_model.setOffsetType(1);
    });
    connect(static_cast<QPushButton*>(control(1234)), &QPushButton::clicked, this, [this] {
        startTimer(KVFFingerCalibModel::kTimerMs);
        if (m_model.start()) setText(1233, "0");
        refresh();
    });
    connect(static_cast<QPushButton*>(control(1872)), &QPushButton::clicked, this, [this] {
        if (m_timer) m_timer->stop();
        m_model.stop();
        refresh();
    });
    connect(static_cast<QPushButton*>(control(1)), &QPushButton::clicked, this, &QDialog::accept);
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    refresh();
}

void KVFFingerCalibDlg::tick() {
    m_model.tick();
    refresh();
}

void KVFFingerCalibDlg::refresh() {
    showRun(m_model.title(), m_model.isMeasuring(), m_model.state() != 0);
    setText(1233, std::to_string(m_model.measurement()));
    setText(2256, m_model.unit());
    setText(1155, m_model.transmissionText());
    static_cast<QRadioButton*>(control(m_model.offsetType() == 1 ? 1362 : 1145))->setChecked(true);
    control(1145)->setEnabled(m_model.filtratedWaterEnabled());
    for (int i = 0; i < KVFFingerCalibModel::kSlots; ++i) {
        const int led = i % 8;
        const int oldId = (i < 8 ? 1528 : 2274) + led;
        const int newId = (i < 8 ? 1137 : 2282) + led;
        if (!control(oldId)) continue;
        const bool on = m_model.slotShown(i);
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

void KVFFingerCalibDlg::accept() {
    if (m_timer) m_timer->stop();
    if (m_model.apply()) {
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

void KVFFingerCalibDlg::reject() {
    if (m_timer) m_timer->stop();
    QDialog::reject();
}

// --- transmission of the probe ---------------------------------------------------------------------

KVFTransCalibDlg::KVFTransCalibDlg(QWidget* parent, CLegacyConnectionAdapterInterface* adapter)
    : CalibrationDialog(parent, 354, tr("Calibration of Transmission")), m_model(adapter) {
    auto* g = new QGridLayout(this);
    auto* offset = new QGroupBox(tr("Offset"), this);
    auto* og = new QGridLayout(offset);
    og->addWidget(new QLabel(tr("Old offset"), offset), 0, 0);
    og->addWidget(edit(1149), 0, 1);
    og->addWidget(new QLabel(tr("New offset"), offset), 1, 0);
    og->addWidget(edit(1148), 1, 1);
    og->addWidget(button(1234, tr("Start")), 2, 0);
    og->addWidget(button(1303, tr("Apply")), 2, 1);
    auto* gradient = new QGroupBox(tr("Gradient"), this);
    auto* gg = new QGridLayout(gradient);
    gg->addWidget(new QLabel(tr("Old grad."), gradient), 0, 0);
    gg->addWidget(edit(1152), 0, 1);
    gg->addWidget(new QLabel(tr("New grad."), gradient), 1, 0);
    gg->addWidget(edit(1151), 1, 1);
    gg->addWidget(button(1135, tr("Start")), 2, 0);
    gg->addWidget(button(108, tr("Apply")), 2, 1);
    auto* list = new QGroupBox(tr("Transmission"), this);
    auto* lg = new QVBoxLayout(list);
    auto* history = new QTextEdit(list);
    history->setObjectName("1348");
    history->setReadOnly(true);
    m_controls[1348] = history;
    lg->addWidget(history);
    g->addWidget(offset, 0, 0);
    g->addWidget(gradient, 1, 0);
    g->addWidget(list, 0, 1, 2, 1);
    QLabel* message = label(1647, QString());
    message->setWordWrap(true);
    message->setMinimumHeight(2 * message->fontMetrics().lineSpacing() + 4);
    g->addWidget(message, 2, 0);
    g->addWidget(button(2, tr("Cancel")), 2, 1);
    auto on = [this](int id, auto handler) {
        connect(static_cast<QPushButton*>(control(id)), &QPushButton::clicked, this, [this, handler] {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            handler();
            QApplication::restoreOverrideCursor();
            refresh();
        });
    };
    on(1234, [this] { (void)m_model.startOffset(); });
    on(1135, [this] { (void)m_model.startGradient(); });
    on(1303, [this] { (void)m_model.applyOffset(); });
    on(108, [this] { (void)m_model.applyGradient(); });
    connect(static_cast<QPushButton*>(control(2)), &QPushButton::clicked, this, &QDialog::reject);
    m_model.init();
    refresh();
    startTimer(KVFTransCalibModel::kTimerMs);
}

void KVFTransCalibDlg::tick() {
    m_model.tick();
    refresh();
}

void KVFTransCalibDlg::refresh() {
    setText(1148, m_model.newOffsetText());
    setText(1149, m_model.offsetText());
    setText(1151, m_model.newGradientText());
    setText(1152, m_model.gradientText());
    auto* history = static_cast<QTextEdit*>(control(1348));
    const QString text = q(m_model.historyText());
    if (history->toPlainText() != text) {
        history->setPlainText(text);
        history->moveCursor(QTextCursor::End);
        history->ensureCursorVisible();
    }
    control(1303)->setEnabled(m_model.applyOffsetEnabled());
    control(108)->setEnabled(m_model.applyGradientEnabled());
    setText(1647, m_model.message());
}

// --- transmission gradients of the analysers -------------------------------------------------------

CSensorTransCalibDlg::CSensorTransCalibDlg(QWidget* parent, int templateId, CLegacyConnectionAdapterInterface* adapter,
                                           KVFParameterModel* model, bool sensorText, TickSource tickSource)
    : CalibrationDialog(parent, templateId, tr("Calibration of Transmission")),
      m_model(adapter, model, sensorText, tickSource),
      m_allLeds(CSensorTransCalibModel::allLeds(templateId)) {
    m_model.setTitle(windowTitle().toStdString());
    m_model.init();
    m_model.useAllLeds(m_allLeds);
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(tr("Measurement"), this), 0, 0);
    g->addWidget(edit(1233), 0, 1);
    g->addWidget(new QLabel(tr("Old gradient"), this), 2, 0);
    g->addWidget(new QLabel(tr("New gradient"), this), 3, 0);
    g->addWidget(label(1713, tr("DAC")), 4, 0);
    int column = 1;
    for (int led = 0; led < 8; ++led) {
        if (!m_allLeds && led < 2) continue;
        QString caption = led == 5 ? QString("UV LED") : q(m_model.ledLabel(led));
        if (caption.isEmpty()) caption = QString("LED %1").arg(led + 1);
        g->addWidget(label(1425 + led, caption), 1, column);
        g->addWidget(edit(1856 + led), 2, column);
        g->addWidget(edit(1864 + led), 3, column);
        g->addWidget(edit(1714 + led), 4, column);
        ++column;
    }
    QLabel* message = label(1647, QString());
    message->setWordWrap(true);
    message->setMinimumHeight(2 * message->fontMetrics().lineSpacing() + 4);
    g->addWidget(message, 5, 0, 1, column);
    addRunButtons(g, 6, tr("&Weniger"),
                  {CSensorTransCalibModel::kTimerMs, [this] { (void)m_model.start(); }, [this] { m_model.stop(); },
                   [this] { m_model.toggleDac(); }, [this] { refresh(); }});
    refresh();
}

void CSensorTransCalibDlg::tick() {
    m_model.tick();
    refresh();
}

void CSensorTransCalibDlg::refresh() {
    showRun(m_model.title(), m_model.isMeasuring(), m_model.state() != 0);
    setText(1233, std::to_string(m_model.measurement()));
    const calib::RunButtons& b = m_model.buttons();
    for (int led = 0; led < 8; ++led) {
        if (!control(1856 + led)) continue;
        const bool on = led != 5 || m_model.uvLed();
        setText(1856 + led, shown(m_model.oldGradient(led), 4));
        setText(1864 + led, m_model.gradientRefused(led) ? std::string() : shown(m_model.newGradient(led), 4));
        setText(1714 + led, std::to_string(m_model.dac(led)));
        for (int id : {1425 + led, 1856 + led, 1864 + led, 1714 + led}) control(id)->setEnabled(on);
        control(1714 + led)->setVisible(b.dacShown);
    }
    setText(1647, m_model.refusalText());
    showRunButtons(b);
}

void CSensorTransCalibDlg::accept() {
    if (m_timer) m_timer->stop();
    if (m_model.apply()) {
        QDialog::accept();
    } else {
        QDialog::reject();
    }
}

void CSensorTransCalibDlg::reject() {
    if (!m_model.canCancel()) return;
    if (m_timer) m_timer->stop();
    QDialog::reject();
}
