/*
 * Shows two options pages and a dialog for serial line settings, each moving values between its
 * controls and a model or DCB. The page with the two port rows sends every user action to its
 * model at once and redraws from it, also on a timer, so a running search shows its progress. The
 * text results page instead loads its controls when shown and writes them back when hidden,
 * applied or about to open the line settings. Those settings go their own way: they are stored
 * when their dialog is confirmed, without waiting for the sheet.
 */
#include "devices/kit/io/ui/IOOptionPages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "devices/kit/io/ui/IOPageParts.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/ui/UiText.h"

using ioui::button;

namespace {

constexpr std::uint32_t kLineSettingsFailed = 90011;
// The line settings, a window of our own.
constexpr std::uint32_t kStrSettings = 90910;
// First of four consecutive row captions: the constructor adds the row number, so 90911 to 90914
// must stay in the order baud rate, data bits, parity, stop bits.
constexpr std::uint32_t kStrBitsPerSecond = 90911;
// First of five consecutive parity names, 90915 to 90919, in the order of the DCB's parity codes 0
// to 4.
constexpr std::uint32_t kStrParityNone = 90915;

}  // namespace

// Each combo box is preselected from `dcb`, with values outside its list moved to an entry that
// exists. Such a value is therefore replaced when the user confirms, even if the box was not
// touched.
CLineSettingsDlg::CLineSettingsDlg(const DCB& dcb, QWidget* parent) : QDialog(parent), m_dcb(dcb) {
    setObjectName("LineSettings");
    setWindowTitle(uiText(kStrSettings));
    auto* form = new QFormLayout(this);
    auto combo = [this](const char* name, const QStringList& items, int current) {
        auto* box = new QComboBox(this);
        box->setObjectName(name);
        box->addItems(items);
        box->setCurrentIndex(current);
        return box;
    };
    const QStringList rates = {"1200", "2400", "4800", "9600", "19200", "38400", "57600", "115200"};
    // 9600 is found at index 3; a rate missing from the list gives -1, which becomes 0 and so
    // selects 1200.
    m_baud = combo("BaudRate", rates, std::max<int>(0, rates.indexOf(QString::number(dcb.BaudRate))));
    // The index is the number of data bits less 5: 8 bits select entry 3. dcb() adds the 5 again.
    m_bits = combo("ByteSize", {"5", "6", "7", "8"}, std::clamp<int>(dcb.ByteSize - 5, 0, 3));
    QStringList parities;
    for (std::uint32_t p = 0; p < 5; ++p) parities << uiText(kStrParityNone + p);
    m_parity = combo("Parity", parities, std::min<int>(dcb.Parity, 4));
    // The entries follow the DCB's codes, where 0 is one stop bit, 1 is one and a half and 2 is
    // two, so index and code are the same number.
    m_stop = combo("StopBits", {"1", "1.5", "2"}, std::min<int>(dcb.StopBits, 2));
    QComboBox* const boxes[] = {m_baud, m_bits, m_parity, m_stop};
    for (std::uint32_t row = 0; row < 4; ++row) form->addRow(uiText(kStrBitsPerSecond + row), boxes[row]);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setButtonTexts(buttons);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

DCB CLineSettingsDlg::dcb() const {
    // Starting from the DCB that was passed in keeps the fields this dialog does not show, such as
    // flow control, as they were.
    DCB out = m_dcb;
    out.BaudRate = m_baud->currentText().toUInt();
    out.ByteSize = static_cast<std::uint8_t>(m_bits->currentIndex() + 5);
    out.Parity = static_cast<std::uint8_t>(m_parity->currentIndex());
    // The parity check flag has to follow the choice: it is on for every parity but the first
    // entry, none.
    out.fParity = out.Parity != 0 ? 1 : 0;
    out.StopBits = static_cast<std::uint8_t>(m_stop->currentIndex());
    return out;
}

COptionIOModulesPropPage::COptionIOModulesPropPage(CIOModulesPageModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName("375");
    // The group box is created inside the call and is reached again through the layout's
    // parentWidget() when it goes into the outer layout.
    auto* layout = new QGridLayout(new QGroupBox(dialogText(375, 1), this));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(layout->parentWidget());
    // One line per port row, first the module's and then the MCU's; in each the ids of the port
    // list, the search button and the status label. Row 1 is what `i == 1` tells the model below.
    const int ids[2][3] = {{1839, 1812, 1837}, {2247, 2248, 2249}};
    for (int i = 0; i < 2; ++i) {
        m_ports[i] = new QComboBox(this);
        m_ports[i]->setObjectName(QString::number(ids[i][0]));
        m_search[i] = button(dialogText(375, i == 0 ? 2 : 3), ids[i][1], this);
        m_status[i] = new QLabel(this);
        m_status[i]->setObjectName(QString::number(ids[i][2]));
        layout->addWidget(m_ports[i], i, 0);
        layout->addWidget(m_search[i], i, 1);
        layout->addWidget(m_status[i], i, 2);
        // `activated` fires for choices of the user only, so the setCurrentIndex in refresh() does
        // not come back here as a new choice.
        connect(m_ports[i], &QComboBox::activated, this, [this, i](int index) {
            m_model.choose(i == 1, index);
            refresh();
        });
        // The member is a plain QWidget pointer; the cast holds because button() created a
        // QPushButton.
        connect(static_cast<QPushButton*>(m_search[i]), &QPushButton::clicked, this, [this, i] {
            m_model.startSearch(i == 1);
            refresh();
        });
    }
    // Drives the model ten times a second from construction on, whether or not the page is
    // visible, and redraws after each tick.
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_model.tick();
        refresh();
    });
    m_timer->start();
}

void COptionIOModulesPropPage::showEvent(QShowEvent* event) {
    // The model is activated first so that the refresh below shows its state after that.
    m_model.activate();
    QWidget::showEvent(event);
    refresh();
}

void COptionIOModulesPropPage::refresh() {
    const auto entries = m_model.entries();
    for (int i = 0; i < 2; ++i) {
        // At ten calls a second the list is left alone while its length matches; on the first call
        // the box is empty and gets filled.
        if (m_ports[i]->count() != static_cast<int>(entries.size())) {
            m_ports[i]->clear();
            for (const auto& e : entries) m_ports[i]->addItem(QString::fromStdString(e));
        }
        // Set after the filling, because clear() drops the selection.
        m_ports[i]->setCurrentIndex(i == 0 ? m_model.moduleIndex() : m_model.mcuIndex());
        m_status[i]->setText(QString::fromStdString(m_model.status(i == 1)));
        m_search[i]->setEnabled(m_model.canSearch());
    }
}

COptionIOPropPage::COptionIOPropPage(CTextResultsPageModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName("385");
    auto* outer = new QVBoxLayout(this);
    auto* files = new QGroupBox(dialogText(385, 1), this);
    auto* form = new QFormLayout(files);
    m_folder = new QLineEdit(files);
    m_folder->setObjectName("2237");
    auto* browse = button(dialogText(385, 3), 2238, files);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder);
    folderRow->addWidget(browse);
    form->addRow(dialogText(385, 2), folderRow);
    m_view = new QComboBox(files);
    m_view->setObjectName("2239");
    form->addRow(dialogText(385, 4), m_view);
    // What is typed stays as typed: a text that is no whole number of days is refused by the
    // field's name when the settings are applied.
    m_age = new QLineEdit(files);
    m_age->setObjectName("2240");
    auto* ageRow = new QHBoxLayout;
    ageRow->addWidget(m_age);
    ageRow->addWidget(new QLabel(dialogText(385, 6), files));
    form->addRow(dialogText(385, 5), ageRow);
    outer->addWidget(files);
    auto* serial = new QGroupBox(dialogText(385, 7), this);
    auto* serialLayout = new QHBoxLayout(serial);
    m_port = new QComboBox(serial);
    m_port->setObjectName("2251");
    serialLayout->addWidget(m_port);
    auto* lineSettings = button(dialogText(385, 8), 2252, serial);
    serialLayout->addWidget(lineSettings);
    // The port's line settings are written as soon as their dialog is confirmed.
    connect(lineSettings, &QPushButton::clicked, this, [this] {
        // Hands the model the port now picked in the box before its line settings are asked for;
        // otherwise the model would still hold the earlier choice.
        store();
        DCB dcb;
        // No dialog opens if the model cannot supply settings.
        if (!m_model.lineSettings(dcb)) return;
        CLineSettingsDlg dialog(dcb, this);
        if (platform::execModal(dialog) != QDialog::Accepted) return;
        if (!m_model.storeLineSettings(dialog.dcb())) {
            platform::showMessage(uiText(kLineSettingsFailed).toStdString(),
                                  platform::MessageIcon::Error);
        }
    });
    outer->addWidget(serial);
    connect(browse, &QPushButton::clicked, this, [this] {
        QString chosen = QFileDialog::getExistingDirectory(this, dialogText(385, 3), m_folder->text());
        // A cancelled folder dialog returns an empty string, and the field then keeps its text.
        if (!chosen.isEmpty()) m_folder->setText(chosen);
    });
}

void COptionIOPropPage::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void COptionIOPropPage::hideEvent(QHideEvent* event) {
    // What was typed is shown again when the page comes back (another tab looked at meanwhile).
    store();
    QWidget::hideEvent(event);
}

void COptionIOPropPage::refresh() {
    // The model is brought up to date before any of its values are read into the controls.
    m_model.refresh();
    m_folder->setText(QString::fromStdString(m_model.folder));
    m_age->setText(QString::fromStdString(m_model.maxAgeText()));
    m_view->clear();
    for (const auto& v : m_model.viewNames()) m_view->addItem(QString::fromStdString(v));
    // Filling an empty combo box selects its first entry, so the model's index is set only after
    // the last entry is in.
    m_view->setCurrentIndex(m_model.viewIndex);
    m_port->clear();
    for (const auto& p : m_model.portEntries()) m_port->addItem(QString::fromStdString(p));
    m_port->setCurrentIndex(m_model.portIndex);
}

void COptionIOPropPage::store() {
    m_model.folder = m_folder->text().toStdString();
    m_model.setMaxAgeText(m_age->text().toStdString());
    m_model.viewIndex = m_view->currentIndex();
    // An empty port list has the index -1, which is stored as 0.
    m_model.portIndex = std::max(0, m_port->currentIndex());
}

bool COptionIOPropPage::apply() {
    // The page may still be visible, in which case hideEvent() has not yet moved the latest input
    // into the model.
    store();
    return m_model.apply();
}
