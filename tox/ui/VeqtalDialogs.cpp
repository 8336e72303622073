/*
 * Holds the tox test's small dialogs and the icons of its lists. The algae volume dialog keeps a
 * typed number once it can be read; the summary dialog fills a list from the control's model and
 * copies a protocol to the clipboard, using the header and data callbacks of the control's
 * services. The parameter sheet is put together from pages made for the given model. Each dialog
 * is run modally through its DoModal().
 */
#include "tox/ui/VeqtalDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "DBCommon/TextHelpers.h"
#include "import/KVFParameterModel.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "platform/ui/ModalDialog.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ui/TypedNumberField.h"
#include "tox/control/VeqtalerCtrLogic.h"

namespace {

QString text(std::uint32_t id) { return QString::fromStdString(ZynLanguageFormatter::getInstance()->getString(id, true)); }
// The texts of a dialog's template.
QString dialogText(int dialog, int n) { return text(1000000u + static_cast<std::uint32_t>(dialog * 100 + n)); }

// Draws on a 16 by 16 pixmap that is made transparent first, because a new QPixmap has undefined
// content. An icon number without a case leaves it transparent.
QPixmap drawIcon(int icon) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
        case vqctr::IconValid:
            p.setPen(QPen(QColor(0, 160, 0), 2.5));
            // y grows downwards, so the line falls from (3,8) to (7,12) and then rises to (13,3):
            // a check mark.
            p.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(7, 12), QPointF(13, 3)}));
            break;
        case vqctr::IconIncubating:
            // A bar 4 wide, starting at x 6, leaves 6 pixels free on either side.
            p.fillRect(QRect(6, 1, 4, 14), QColor(0, 0, 255));
            break;
        case vqctr::IconToMeasure: {
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(13);
            p.setFont(f);
            p.setPen(QColor(255, 0, 0));
            p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "M");
            break;
        }
        case vqctr::IconAboveOne:
            p.setBrush(QColor(255, 0, 0));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(2, 2, 12, 12));
            break;
        case vqctr::IconNext: {
            p.setBrush(Qt::black);
            p.setPen(Qt::NoPen);
            // An arrow to the right: the shaft lies between y 6 and y 10, the head widens to 2 and
            // 14 at x 8, and the tip is at (14,8).
            p.drawPolygon(QPolygonF({QPointF(2, 6), QPointF(8, 6), QPointF(8, 2), QPointF(14, 8), QPointF(8, 14),
                                     QPointF(8, 10), QPointF(2, 10)}));
            break;
        }
        case vqctr::IconInvalid: {
            p.setBrush(QColor(255, 255, 0));
            p.setPen(QColor(120, 120, 0));
            p.drawEllipse(QRectF(1, 1, 14, 14));
            QFont f = p.font();
            f.setBold(true);
            f.setPixelSize(11);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "!");
            break;
        }
        default: break;
    }
    return pixmap;
}

}  // namespace

QIcon vqctr::listIcon(int icon) {
    // Numbers outside the range give a null icon, not an empty picture. This relies on IconInvalid
    // being the highest number: a new icon beyond it needs this limit raised as well as a case in
    // drawIcon().
    if (icon <= IconNone || icon > IconInvalid) return QIcon();
    return QIcon(drawIcon(icon));
}

// --- algae volume ----------------------------------------------------------------------------------

CAlgaeVolumeDlg::CAlgaeVolumeDlg(QWidget* parent) : QDialog(parent), m_edit(new QLineEdit(this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(dialogText(kDialogId, 0));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(dialogText(kDialogId, 1), this));
    auto* row = new QHBoxLayout;
    m_edit->setObjectName("1893");
    // Shows the starting value; only accept() writes m_volume, so a cancelled dialog leaves it as
    // it was.
    m_edit->setText(typedNumberText(m_volume));
    row->addWidget(m_edit);
    row->addWidget(new QLabel(dialogText(kDialogId, 2), this));
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(dialogText(kDialogId, 3), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    buttons->addButton(dialogText(kDialogId, 4), QDialogButtonBox::RejectRole)->setObjectName("2");
    layout->addWidget(buttons);
    // QDialog::accept is virtual, so the button reaches the override below and the input is
    // checked before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Closes the dialog only when the text can be read as a number. Otherwise the input is refused,
// m_volume keeps its value and the dialog stays open.
void CAlgaeVolumeDlg::accept() {
    // Typed as the program's language writes it, or with "." or ","; the dialog's one field is
    // named by its title.
    const std::optional<double> volume = typednum::userInputWithExponent(m_edit->text().toStdString());
    if (!volume) {
        refuseTypedNumber(*this, *m_edit, windowTitle());
        return;
    }
    m_volume = *volume;
    QDialog::accept();
}

// Gives 1 for OK and 2 for every other way of closing, the same numbers the two buttons carry as
// object names.
int CAlgaeVolumeDlg::DoModal() { return platform::execModal(*this) == QDialog::Accepted ? 1 : 2; }

// --- summary ---------------------------------------------------------------------------------------

CVeqtalSummary::CVeqtalSummary(VeqtalControl& control, QWidget* parent)
    : QDialog(parent), m_control(control), m_list(new QTreeWidget(this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(dialogText(kDialogId, 0));
    resize(760, 260);
    auto* layout = new QVBoxLayout(this);
    m_list->setObjectName(QString::number(vqctr::IdSummaryList));
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    layout->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    auto* exportButton = new QPushButton(dialogText(kDialogId, 1), this);
    exportButton->setObjectName(QString::number(vqctr::IdExportResults));
    auto* close = new QPushButton(dialogText(kDialogId, 2), this);
    close->setObjectName("2");
    buttons->addWidget(exportButton);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(exportButton, &QPushButton::clicked, this, [this] { OnExportResults(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    fillList();
}

// Appends rows without clearing the list, so it suits the single call from the constructor; a
// second call would show every row twice.
void CVeqtalSummary::fillList() {
    CVeqtalerCtrModel& model = m_control.model();
    QStringList headers;
    for (const std::string& title : vqctr::summaryColumns(model)) headers << QString::fromStdString(title);
    // Also sets the number of columns, which the width loop at the end relies on.
    m_list->setHeaderLabels(headers);
    for (const vqctr::SummaryRow& row : vqctr::summaryRows(model)) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::fromStdString(row.sample));
        item->setText(1, QString::fromStdString(row.gValue));
        // Columns 0 and 1 hold the sample and the G value, so comments[0] goes to column 2 and
        // comments[1] to column 3.
        for (std::size_t j = 0; j < row.comments.size(); ++j) {
            item->setText(static_cast<int>(j) + 2, QString::fromStdString(row.comments[j]));
        }
        item->setIcon(0, vqctr::listIcon(row.icon));
    }
    // Done after the rows are in, so that the widths fit their texts and not just the headers.
    for (int c = 0; c < m_list->columnCount(); ++c) m_list->resizeColumnToContents(c);
}

// Passes Qt's own result on, unlike the 1 and 2 of the algae volume dialog.
int CVeqtalSummary::DoModal() { return platform::execModal(*this); }

// Needs both protocol callbacks and does nothing, without a message, when either is missing.
void CVeqtalSummary::OnExportResults() {
    const VeqtalControl::Services& services = m_control.services();
    if (!services.protocolHeader || !services.protocolData) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string protocol =
        vqctr::summaryProtocol(m_control.model(), services.protocolHeader, services.protocolData);
    QApplication::restoreOverrideCursor();
    QClipboard* clipboard = QApplication::clipboard();
    if (clipboard) {
        clipboard->setText(QString::fromStdString(protocol));
        // setText() reports no failure, so the text is read back: only an exact match counts as
        // copied. A mismatch or a missing clipboard ends in the error message below.
        if (clipboard->text().toStdString() == protocol) {
            platform::showMessage(ZynLanguageFormatter::getInstance()->getString(40172, true));
            return;
        }
    }
    platform::showMessage(ZynLanguageFormatter::getInstance()->getString(40173, true), platform::MessageIcon::Error);
}

// True only when the sheet was confirmed; the process hands this function to its tox-test
// parameters as editParameters.
bool runVeqtalParameterSheet(KVFParameterModel& model, QWidget* parent) {
    ParameterValuesDlg sheet(40128, model.getUnitName(), false, parent);
    // The access level is read once, when the sheet is built, so a later change does not alter the
    // pages of an open sheet.
    for (auto& page : makeParameterPages(model, ZynAppControler::getInstance()->getAccessLevel())) sheet.addPage(std::move(page));
    return sheet.DoModal() == 1;
}
