#include "import/ui/KvfImportDialogs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"

namespace {

// The dialog templates of the air-pressure question and of the progress window.
constexpr std::uint32_t kOptionsDialog = 188;
constexpr std::uint32_t kProgressDialog = 132;

constexpr const char* kModeIds[] = {"1818", "1819", "1820"};

}  // namespace

// --- CKVFFileImportOptions ------------------------------------------------------------------

CKVFFileImportOptions::CKVFFileImportOptions(QWidget* parent, CKVFFileImportOptionsModelInterface* model)
    : QDialog(parent), m_model(model) {
    setObjectName(QString::number(kOptionsDialog));
    setWindowTitle(dialogText(kOptionsDialog, 0));
    auto* group = new QButtonGroup(this);
    auto* layout = new QVBoxLayout(this);
    for (int mode = 0; mode < 3; ++mode) {
        m_modes[mode] = new QRadioButton(dialogText(kOptionsDialog, static_cast<std::uint32_t>(mode) + 1), this);
        m_modes[mode]->setObjectName(kModeIds[mode]);
        group->addButton(m_modes[mode], mode);
        connect(m_modes[mode], &QRadioButton::clicked, this, [this, mode] { m_model->setAirpressureMode(mode); });
    }
    m_airpressure = new QLineEdit(this);
    m_airpressure->setObjectName("1821");
    // A number is taken when the field is left; any other text stays as typed until OK refuses it.
    connect(m_airpressure, &QLineEdit::editingFinished, this, [this] { (void)takeAirpressure(); });
    layout->addWidget(m_modes[0]);
    layout->addWidget(m_modes[1]);
    auto* fixed = new QHBoxLayout();
    fixed->addWidget(m_modes[2]);
    fixed->addWidget(m_airpressure);
    fixed->addWidget(new QLabel(dialogText(kOptionsDialog, 6), this));
    layout->addLayout(fixed);
    auto* ok = new QPushButton(dialogText(kOptionsDialog, 4), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(dialogText(kOptionsDialog, 5), this);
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
    m_airpressure->setText(typedNumberText(m_model->getAirpressure()));
}

bool CKVFFileImportOptions::takeAirpressure() {
    const std::optional<double> mbar = typedAirpressure(m_airpressure->text().toStdString());
    if (mbar) m_model->setAirpressure(*mbar);
    return mbar.has_value();
}

void CKVFFileImportOptions::accept() {
    // A value typed and confirmed with Return or OK counts like one left by the focus; a text
    // that is no number, or a pressure at or below 0 mbar, keeps the dialog open, and the import
    // waits for a pressure it can take.
    if (m_airpressure->isEnabled() && !takeAirpressure()) {
        const std::string caption = dialogText(kOptionsDialog, 3).toStdString();
        refuseTypedValue(*this, *m_airpressure, airpressureRefusal(m_airpressure->text().toStdString(), caption));
        return;
    }
    QDialog::accept();
}

// --- FortschrittsanzeigeImportDlg -----------------------------------------------------------

FortschrittsanzeigeImportDlg::FortschrittsanzeigeImportDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(kProgressDialog));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* bar = new QProgressBar(this);
    bar->setObjectName("1006");
    auto* text = new QLabel(this);
    text->setObjectName("1007");
    m_cancel = new QPushButton(dialogText(kProgressDialog, 1), this);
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
