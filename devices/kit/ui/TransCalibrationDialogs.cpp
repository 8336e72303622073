/*
 * Two dialogs for transmission calibration: the first measures and applies the offset and gradient
 * of the probe and keeps a history, the second measures gradients for the LEDs of an analyser in
 * one run. In both, widgets are registered by numeric id, the handlers and ticks change the model,
 * and refresh() carries its state back to the widgets. The probe dialog wires its own buttons and
 * timer, while the analyser dialog passes its callbacks and timer interval to addRunButtons().
 * Refusals and messages of the model appear in label 1647.
 */
#include "devices/kit/ui/CalibrationDialogs.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "import/KVFParameterModel.h"

using calib::shown;

namespace {
// The texts of the analysers' gradient dialogs are those of template 214.
constexpr std::uint32_t kAnalyserTexts = 214;
}  // namespace

// --- transmission of the probe ---------------------------------------------------------------------

KVFTransCalibDlg::KVFTransCalibDlg(QWidget* parent, CLegacyConnectionAdapterInterface* adapter)
    : CalibrationDialog(parent, 354, 354), m_model(adapter) {
    auto* g = new QGridLayout(this);
    auto* offset = new QGroupBox(caption(1), this);
    auto* og = new QGridLayout(offset);
    og->addWidget(new QLabel(caption(2), offset), 0, 0);
    og->addWidget(edit(1149), 0, 1);
    og->addWidget(new QLabel(caption(3), offset), 1, 0);
    og->addWidget(edit(1148), 1, 1);
    og->addWidget(button(1234, caption(4)), 2, 0);
    og->addWidget(button(1303, caption(5)), 2, 1);
    auto* gradient = new QGroupBox(caption(6), this);
    auto* gg = new QGridLayout(gradient);
    gg->addWidget(new QLabel(caption(7), gradient), 0, 0);
    gg->addWidget(edit(1152), 0, 1);
    gg->addWidget(new QLabel(caption(8), gradient), 1, 0);
    gg->addWidget(edit(1151), 1, 1);
    gg->addWidget(button(1135, caption(4)), 2, 0);
    gg->addWidget(button(108, caption(5)), 2, 1);
    auto* list = new QGroupBox(caption(9), this);
    auto* lg = new QVBoxLayout(list);
    auto* history = new QTextEdit(list);
    history->setObjectName("1348");
    history->setReadOnly(true);
    // The text box is not made by one of the helpers such as edit(), so it is entered by hand;
    // refresh() finds it through control(1348).
    m_controls[1348] = history;
    lg->addWidget(history);
    g->addWidget(offset, 0, 0);
    g->addWidget(gradient, 1, 0);
    g->addWidget(list, 0, 1, 2, 1);
    QLabel* message = label(1647, QString());
    message->setWordWrap(true);
    message->setMinimumHeight(2 * message->fontMetrics().lineSpacing() + 4);
    g->addWidget(message, 2, 0);
    g->addWidget(button(2, caption(10)), 2, 1);
    // Wraps a handler for a button: wait cursor on, model call, cursor off, refresh. The handler
    // is captured by value because the connection outlives this constructor. The results of the
    // model calls are dropped, and the user sees the outcome through the message and fields that
    // refresh() updates.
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
    // Started last, so that the first tick finds the widgets built and the model initialised.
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
    // The text is replaced only when it has changed. Setting it on each tick would reset the
    // cursor and scroll position, and the user could not scroll back to earlier entries.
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
    : CalibrationDialog(parent, templateId, kAnalyserTexts),
      m_model(adapter, model, sensorText, tickSource),
      m_allLeds(CSensorTransCalibModel::allLeds(templateId)) {
    // The model is given the window's title, because refresh() passes the model's title to
    // showRun().
    m_model.setTitle(windowTitle().toStdString());
    m_model.init();
    m_model.useAllLeds(m_allLeds);
    auto* g = new QGridLayout(this);
    g->addWidget(new QLabel(caption(1), this), 0, 0);
    g->addWidget(edit(1233), 0, 1);
    g->addWidget(new QLabel(caption(2), this), 2, 0);
    g->addWidget(new QLabel(caption(3), this), 3, 0);
    g->addWidget(label(1713, caption(4)), 4, 0);
    int column = 1;
    for (int led = 0; led < 8; ++led) {
        // Without m_allLeds the first two LEDs get no column, which leaves six (LEDs 2 to 7)
        // instead of eight.
        if (!m_allLeds && led < 2) continue;
        // LED 5 has a text of its own and the others take the model's label. If that is empty, the
        // name is the numbered text counted from one: index 2 reads as 3.
        QString name = led == 5 ? caption(5) : q(m_model.ledLabel(led));
        if (name.isEmpty()) name = caption(6).replace("%u", QString::number(led + 1));
        g->addWidget(label(1425 + led, name), 1, column);
        g->addWidget(edit(1856 + led), 2, column);
        g->addWidget(edit(1864 + led), 3, column);
        g->addWidget(edit(1714 + led), 4, column);
        ++column;
    }
    QLabel* message = label(1647, QString());
    message->setWordWrap(true);
    message->setMinimumHeight(2 * message->fontMetrics().lineSpacing() + 4);
    // After the loop, column is the number of LED columns plus the caption column, 7 or 9, so the
    // message spans the full width.
    g->addWidget(message, 5, 0, 1, column);
    addRunButtons(g, 6,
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
        // An LED without a column has no widgets. Its five parts are not tested one by one: label,
        // fields and DAC are created together, so one test stands for them.
        if (!control(1856 + led)) continue;
        const bool on = led != 5 || m_model.uvLed();
        setText(1856 + led, shown(m_model.oldGradient(led), 4));
        // A refused gradient leaves its field empty instead of showing a number that cannot be
        // applied.
        setText(1864 + led, m_model.gradientRefused(led) ? std::string() : shown(m_model.newGradient(led), 4));
        setText(1714 + led, std::to_string(m_model.dac(led)));
        // LED 5 is greyed out as a whole, name included, while the model reports no UV LED; the
        // other columns stay enabled.
        for (int id : {1425 + led, 1856 + led, 1864 + led, 1714 + led}) control(id)->setEnabled(on);
        control(1714 + led)->setVisible(b.dacShown);
    }
    setText(1647, m_model.refusalText());
    showRunButtons(b);
}

void CSensorTransCalibDlg::accept() {
    closeApplied([this] { return m_model.apply(); });
}

void CSensorTransCalibDlg::reject() {
    // While the model does not allow cancelling, the request is ignored and the dialog stays open.
    // Escape and the window's close button also end up here, since QDialog sends both to reject().
    if (m_model.canCancel()) closeRejected();
}
