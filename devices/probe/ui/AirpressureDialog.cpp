/*
 * Asks for the air pressure while a timer keeps reading the probe through CKVFAirpressureModel. A
 * timeout copies the model's text into the edit field; OK hands the field's text to the model,
 * which may refuse it and keep the dialog open, and Cancel ends the model's run.
 * runAirpressureDialog runs this modally, then has the model restore the probe before it reads the
 * pressure.
 */
#include "devices/probe/ui/AirpressureDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "devices/kit/ui/CalibrationDialogs.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"

namespace {
constexpr std::uint32_t kDialog = 189;
}  // namespace

CKVFAirpressureCalibration::CKVFAirpressureCalibration(QWidget* parent, CLegacyConnectionAdapterInterface* adapter,
                                                       bool decimalComma)
    : QDialog(parent), m_model(adapter, decimalComma) {
    setObjectName(QString::number(kDialog));
    setWindowTitle(dialogText(kDialog, 0));
    auto* layout = new QGridLayout(this);
    m_caption = new QLabel(dialogText(kDialog, 1), this);
    layout->addWidget(m_caption, 0, 0);
    m_value = new QLineEdit(this);
    m_value->setObjectName("1204");
    layout->addWidget(m_value, 0, 1);
    layout->addWidget(new QLabel(dialogText(kDialog, 4), this), 0, 2);
    auto* apply = new QPushButton(dialogText(kDialog, 2), this);
    apply->setObjectName("1");
    apply->setDefault(true);
    auto* cancel = new QPushButton(dialogText(kDialog, 3), this);
    cancel->setObjectName("2");
    layout->addWidget(apply, 1, 1);
    layout->addWidget(cancel, 1, 2);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // What the user types stays: the probe's readings no longer replace it.
    connect(m_value, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.typed(text.toStdString()); });
    // The model starts inside the constructor, before the dialog is on screen, so the wait cursor
    // is the only sign of work. The timer is started afterwards, so no tick reaches a model that
    // has not started.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_model.start();
    QApplication::restoreOverrideCursor();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer->start(CKVFAirpressureModel::kTimerMs);
}

void CKVFAirpressureCalibration::tick() {
    m_model.tick();
    const QString field = QString::fromStdString(m_model.fieldText());
    // An empty model text leaves the field alone, and an equal one is not set again because
    // setText would move the cursor to the end. setText does not emit textEdited, so a reading is
    // not mistaken for typing.
    if (!field.isEmpty() && field != m_value->text()) m_value->setText(field);
}

void CKVFAirpressureCalibration::accept() {
    // Stopped first, so that no tick changes the field between the check and the message. After a
    // refusal start() without an argument takes up the old interval again.
    m_timer->stop();
    if (!m_model.apply(m_value->text().toStdString())) {
        // No number, or no pressure the probe's command carries: said so, nothing sent, the
        // dialog stays open and goes on reading.
        refuseTypedValue(*this, *m_value,
                         CKVFAirpressureModel::refusal(m_value->text().toStdString(), m_caption->text().toStdString()));
        m_timer->start();
        return;
    }
    QDialog::accept();
}

void CKVFAirpressureCalibration::reject() {
    m_timer->stop();
    m_model.cancel();
    QDialog::reject();
}

int runAirpressureDialog(QWidget* parent, CLegacyConnectionAdapterInterface& adapter, double& airpressure) {
    const bool decimalComma = uiLocale().decimalPoint() == QLatin1Char(',');
    CKVFAirpressureCalibration dialog(parent, &adapter, decimalComma);
    const int result = platform::execModal(dialog);
    // Both calls need the dialog's model and so come before the dialog goes out of scope. The
    // pressure is written after Cancel too; the returned result tells the caller whether it was
    // applied.
    dialog.model().restore();
    airpressure = dialog.model().getAirpressure();
    return result;
}
