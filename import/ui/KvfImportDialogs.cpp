#include "import/ui/KvfImportDialogs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "services/ZynLanguageFormatter.h"

namespace {

// Dialog texts in the active language (English or German).
QString tr2(const char* english, const char* german) {
    const bool de = ZynLanguageFormatter::getInstance()->getActiveLanguage() == "Deutsch";
    return QString::fromUtf8(de ? german : english);
}

constexpr const char* kModeIds[] = {"1818", "1819", "1820"};

// The user's number format, without group separators.
QLocale userNumbers() {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace

// --- CKVFFileImportOptions ------------------------------------------------------------------

CKVFFileImportOptions::CKVFFileImportOptions(QWidget* parent, CKVFFileImportOptionsModelInterface* model)
    : QDialog(parent), m_model(model) {
    setObjectName("188");
    setWindowTitle(tr2("Air Pressure", "Luftdruck"));
    const QString texts[] = {
        tr2("Apply air pressure as given in file", "Luftdruck aus der Datei verwenden"),
        tr2("Apply air pressure from first data set", "Luftdruck aus dem ersten Datensatz verwenden"),
        tr2("Air pressure:", "Luftdruck:")};
    auto* group = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    for (int mode = 0; mode < 3; ++mode) {
        m_modes[mode] = new QRadioButton(texts[mode], this);
        m_modes[mode]->setObjectName(kModeIds[mode]);
        group->addButton(m_modes[mode], mode);
        connect(m_modes[mode], &QRadioButton::clicked, this, [this, mode] { m_model->setAirpressureMode(mode); });
    }
    m_airpressure = new QLineEdit(this);
    m_airpressure->setObjectName("1821");
    connect(m_airpressure, &QLineEdit::editingFinished, this, [this] { takeAirpressure(); });
    layout->addWidget(m_modes[0]);
    layout->addWidget(m_modes[1]);
    auto* fixed = new QHBoxLayout();
    fixed->addWidget(m_modes[2]);
    fixed->addWidget(m_airpressure);
    fixed->addWidget(new QLabel("mbar", this));
    layout->addLayout(fixed);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr2("Cancel", "Abbrechen"), this);
    cancel->setObjectName("2");
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The model answers a new client with updateFromModel.
    m_model->setClient(this);
}

CKVFFileImportOptions::~CKVFFileImportOptions() { m_model->removeClient(this); }

void CKVFFileImportOptions::updateFromModel() {
    const int mode = m_model->getAirpressureMode();
    if (mode >= 0 && mode < 3) m_modes[mode]->setChecked(true);
    m_airpressure->setEnabled(mode == CKVFFileImportOptionsModelInterface::Fixed);
    m_airpressure->setText(userNumbers().toString(m_model->getAirpressure(), 'g', 15));
}

void CKVFFileImportOptions::takeAirpressure() {
    const QString text = m_airpressure->text().trimmed();
    bool ok = false;
    double value = userNumbers().toDouble(text, &ok);
    if (!ok) value = QLocale::c().toDouble(text, &ok);
    if (ok) {
        m_model->setAirpressure(value);
    } else {
        updateFromModel();
    }
}

void CKVFFileImportOptions::accept() {
    // A value typed and confirmed with Return or OK counts like one left by the focus.
    if (m_airpressure->isEnabled()) takeAirpressure();
    QDialog::accept();
}

// --- FortschrittsanzeigeImportDlg -----------------------------------------------------------

FortschrittsanzeigeImportDlg::FortschrittsanzeigeImportDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("132");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* bar = new QProgressBar(this);
    bar->setObjectName("1006");
    auto* text = new QLabel(this);
    text->setObjectName("1007");
    m_cancel = new QPushButton(tr2("Cancel", "Abbrechen"), this);
    m_cancel->setObjectName("2");
    auto* layout = new QVBoxLayout(this);
    // The window grows with its step texts; it never cuts them. The layout sets the window's
    // least size, so the bar holds the least width.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_bar = bar;
    fitTitle();
    layout->addWidget(bar);
    layout->addWidget(text);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

FortschrittsanzeigeImportDlg::~FortschrittsanzeigeImportDlg() = default;

void FortschrittsanzeigeImportDlg::enableCancel(bool on) { m_cancel->setEnabled(on); }

void FortschrittsanzeigeImportDlg::fitTitle() {
    // The title bar also holds the window's buttons: room for about four of them.
    const QFontMetrics metrics(font());
    const int title = metrics.horizontalAdvance(windowTitle()) + 4 * metrics.height() * 2;
    m_bar->setMinimumWidth(std::max(metrics.horizontalAdvance(QString(48, QChar('x'))), title));
}

void FortschrittsanzeigeImportDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange) fitTitle();
    QDialog::changeEvent(event);
}

void FortschrittsanzeigeImportDlg::reject() {
    m_flag.cancel();
    QDialog::reject();
}
