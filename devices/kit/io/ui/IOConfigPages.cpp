#include "devices/kit/io/ui/IOConfigPages.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "model/ZynModelInterface.h"
#include "platform/MessageBox.h"
#include "platform/ui/ModalDialog.h"
#include "services/TypedNumber.h"
#include "services/UnitCatalogue.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"

namespace {

constexpr std::uint32_t kLineSettingsFailed = 90011;
constexpr std::uint32_t kCloseText = 90012;

// The window texts of the analogue page (376), the relay page (377), adjusting an output (380)
// and the line settings, a window of our own.
constexpr std::uint32_t kAnaloguePage = 376;
constexpr std::uint32_t kRelayPage = 377;
constexpr std::uint32_t kAdjustOutput = 380;
constexpr std::uint32_t kStrSettings = 90910;
constexpr std::uint32_t kStrBitsPerSecond = 90911;
constexpr std::uint32_t kStrParityNone = 90915;

// A text shown on a label: its Windows line breaks as line feeds.
QString labelText(QString text) { return text.remove('\r'); }

QString withNumbers(QString format, unsigned a, unsigned b) {
    format.replace(format.indexOf("%u"), 2, QString::number(a));
    int at = format.indexOf("%u");
    if (at >= 0) format.replace(at, 2, QString::number(b));
    return format;
}

QPushButton* button(const QString& caption, int id, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::number(id));
    return b;
}

}  // namespace

CIOConfigPage::CIOConfigPage(CIOConfigModelInterface* model, int firstChannel, bool analogue, unsigned sampleChannels,
                             QWidget* parent)
    : QWidget(parent), m_model(model), m_first(firstChannel), m_analogue(analogue) {
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(buildChannel(0, sampleChannels));
    layout->addWidget(buildChannel(1, sampleChannels));
    if (m_model) m_model->addClient(this);
    reload();
}

CIOConfigPage::~CIOConfigPage() {
    if (m_model) {
        m_model->removeClient(this);
        resetOutputs();
    }
}

std::vector<std::string> CIOConfigPage::sources() const {
    if (!m_model) return {};
    return m_analogue ? m_model->getAOutSources() : m_model->getDOutSources();
}

QWidget* CIOConfigPage::buildChannel(int index, unsigned sampleChannels) {
    const int ch = m_first + index;
    const std::uint32_t texts = m_analogue ? kAnaloguePage : kRelayPage;
    auto* group = new QGroupBox(withNumbers(uiText(33545 + index), m_analogue ? ch + 1 : ch, 0), this);
    group->setObjectName(QString::number(2198 + index));
    auto* grid = new QGridLayout(group);
    Channel& c = m_channels[index];
    c.group = group;
    c.sources = new QListWidget(group);
    c.sources->setObjectName(QString::number(2203 + index));
    grid->addWidget(c.sources, 0, 0, 1, 4);
    int row = 1;
    auto* filterLabel = new QLabel(dialogText(texts, 1), group);
    filterLabel->setObjectName(QString::number(index == 0 ? 2224 : 2226));
    c.filter = new QComboBox(group);
    c.filter->setObjectName(QString::number(index == 0 ? 2223 : 2225));
    c.filter->addItem(dialogText(texts, 2));
    for (unsigned i = 0; i < std::min(sampleChannels, 8u); ++i) {
        c.filter->addItem(dialogText(texts, 3).replace("%u", QString::number(i + 1)));
    }
    filterLabel->setVisible(sampleChannels > 1);
    c.filter->setVisible(sampleChannels > 1);
    grid->addWidget(filterLabel, row, 0);
    grid->addWidget(c.filter, row++, 1, 1, 3);
    if (m_analogue) addCurrentRows(index, grid, row, dialogText(texts, 4));
    else addRelayButtons(index, grid, row, dialogText(texts, 4), dialogText(texts, 5));
    connect(c.sources, &QListWidget::currentRowChanged, this, [this, ch](int s) {
        if (!m_model || m_pending || s < 0) return;
        const auto list = sources();
        if (static_cast<std::size_t>(s) > list.size()) return;
        const std::string key = s == 0 ? std::string() : list[static_cast<std::size_t>(s) - 1];
        stored(m_analogue ? m_model->setAOutSource(ch, key) : m_model->setDOutSource(ch, key));
    });
    connect(c.filter, &QComboBox::currentIndexChanged, this, [this, ch](int entry) {
        if (!m_model || m_pending || entry < 0) return;
        const std::string filter = entry == 0 ? std::string() : "channel" + std::to_string(entry - 1);
        stored(m_analogue ? m_model->setAOutDataFilter(ch, filter) : m_model->setDOutDataFilter(ch, filter));
    });
    return group;
}

void CIOConfigPage::addCurrentRows(int index, QGridLayout* grid, int& row, const QString& calibrationCaption) {
    const int ch = m_first + index;
    Channel& c = m_channels[index];
    QWidget* group = grid->parentWidget();
    c.at4 = new QLineEdit(group);
    c.at20 = new QLineEdit(group);
    c.unit4 = new QLabel(group);
    c.unit20 = new QLabel(group);
    c.at4->setObjectName(QString::number(index == 0 ? 2215 : 2217));
    c.at20->setObjectName(QString::number(index == 0 ? 2216 : 2218));
    c.unit4->setObjectName(QString::number(index == 0 ? 2205 : 2207));
    c.unit20->setObjectName(QString::number(index == 0 ? 2206 : 2208));
    grid->addWidget(new QLabel("4mA =", group), row, 0);
    grid->addWidget(c.at4, row, 1);
    grid->addWidget(c.unit4, row++, 2);
    grid->addWidget(new QLabel("20mA =", group), row, 0);
    grid->addWidget(c.at20, row, 1);
    grid->addWidget(c.unit20, row++, 2);
    // What is typed is taken when the field is left or on OK (eventFilter, takeValues), not
    // keystroke by keystroke.
    c.at4->installEventFilter(this);
    c.at20->installEventFilter(this);
    const int tests = index == 0 ? 2209 : 2212;
    const double currents[] = {4.0, 12.0, 20.0};
    for (int t = 0; t < 3; ++t) {
        auto* b = button(QString("%1mA").arg(currents[t]), tests + t, group);
        grid->addWidget(b, row, t);
        connect(b, &QPushButton::clicked, this, [this, ch, mA = currents[t]] {
            if (m_model) m_model->testAOut(ch, mA);
        });
    }
    ++row;
    auto* calibration = new QGroupBox(calibrationCaption, group);
    auto* calLayout = new QHBoxLayout(calibration);
    const int cal = index == 0 ? 2219 : 2221;
    for (int t = 0; t < 2; ++t) {
        auto* b = button(t == 0 ? "4mA" : "20mA", cal + t, calibration);
        calLayout->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, ch, t] {
            if (!m_model) return;
            m_model->testAOut(ch, t == 0 ? 4.0 : 20.0);
            CAdjustAOut dialog(this, m_model, ch);
            platform::execModal(dialog);
        });
    }
    grid->addWidget(calibration, row++, 0, 1, 4);
}

void CIOConfigPage::addRelayButtons(int index, QGridLayout* grid, int& row, const QString& onCaption, const QString& offCaption) {
    const int ch = m_first + index;
    QWidget* group = grid->parentWidget();
    auto* onButton = button(onCaption, index == 0 ? 2197 : 2201, group);
    auto* offButton = button(offCaption, index == 0 ? 2200 : 2202, group);
    grid->addWidget(onButton, row, 0);
    grid->addWidget(offButton, row++, 1);
    connect(onButton, &QPushButton::clicked, this, [this, ch, index] {
        if (!m_model) return;
        m_model->testDOut(m_first + (index == 0 ? 1 : 0), false);
        m_model->testDOut(ch, true);
    });
    connect(offButton, &QPushButton::clicked, this, [this, ch] {
        if (m_model) m_model->testDOut(ch, false);
    });
}

QLineEdit* CIOConfigPage::valueField(int index, bool upper) const {
    return upper ? m_channels[index].at20 : m_channels[index].at4;
}

bool CIOConfigPage::typedInto(int index) const {
    const Channel& c = m_channels[index];
    return c.at4 && c.at20 && (c.at4->isModified() || c.at20->isModified());
}

QString CIOConfigPage::valueCaption(int index, bool upper) const {
    return m_channels[index].group->title() + (upper ? " (20mA)" : " (4mA)");
}

ioconfig::BoundsRefusal CIOConfigPage::checkValues(int index) const {
    if (!typedInto(index)) return {};
    const Channel& c = m_channels[index];
    return ioconfig::refuseBounds(c.at4->text().toStdString(), c.at20->text().toStdString(),
                                  valueCaption(index, false).toStdString(), valueCaption(index, true).toStdString());
}

void CIOConfigPage::storeValues(int index) {
    Channel& c = m_channels[index];
    const std::optional<double> lower = typednum::userInput(c.at4->text().toStdString());
    const std::optional<double> upper = typednum::userInput(c.at20->text().toStdString());
    if (!lower || !upper) return;
    c.at4->setModified(false);
    c.at20->setModified(false);
    if (!m_model) return;
    // The model's notification of this very change does not reload the page: the other fields
    // keep what is typed into them.
    const bool was = m_pending;
    m_pending = true;
    stored(m_model->setAOutBounds(m_first + index, *lower, *upper));
    m_pending = was;
}

void CIOConfigPage::refuseValues(int index, const ioconfig::BoundsRefusal& refusal, QLineEdit* left) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            tabs->setCurrentWidget(this);
            break;
        }
    }
    const Channel& c = m_channels[index];
    QLineEdit* field = refusal.upper ? c.at20 : c.at4;
    if (refusal.notRising) {
        if (left == c.at4 || left == c.at20) field = left;
        else if (!c.at4->isModified()) field = c.at20;
    }
    refuseTypedValue(*window(), *field, refusal.text);
}

bool CIOConfigPage::takeValues() {
    if (!m_analogue) return true;
    for (int index = 0; index < 2; ++index) {
        const ioconfig::BoundsRefusal refusal = checkValues(index);
        if (!refusal.text.empty()) {
            refuseValues(index, refusal);
            return false;
        }
        if (typedInto(index)) storeValues(index);
    }
    return true;
}

bool CIOConfigPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && m_analogue) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        QWidget* to = QApplication::focusWidget();
        // Focus that goes to another window (a message, another program) or to the sheet's
        // Cancel takes nothing; within the sheet the channel's values are stored, and a text
        // that is no number, or values that do not rise, are refused at once when the focus stays
        // on the page (elsewhere OK refuses them). Values that do not rise wait while the focus
        // goes to the channel's other value, where the user may be about to mend them.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && to &&
            to->window() == window() && to != m_cancel) {
            for (int index = 0; index < 2; ++index) {
                for (bool upper : {false, true}) {
                    if (watched != valueField(index, upper)) continue;
                    const ioconfig::BoundsRefusal refusal = checkValues(index);
                    if (refusal.text.empty()) {
                        if (typedInto(index)) storeValues(index);
                        continue;
                    }
                    if ((refusal.notRising && to == valueField(index, !upper)) || !isAncestorOf(to)) continue;
                    // After the focus has settled: no message box inside a focus change.
                    QLineEdit* left = valueField(index, upper);
                    QMetaObject::invokeMethod(
                        this,
                        [this, index, left] {
                            const ioconfig::BoundsRefusal now = checkValues(index);
                            if (!now.text.empty()) refuseValues(index, now, left);
                        },
                        Qt::QueuedConnection);
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CIOConfigPage::stored(bool ok) {
    if (ok && m_stored) m_stored();
}

void CIOConfigPage::update() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
}

void CIOConfigPage::reload() {
    m_pending = true;
    const auto list = sources();
    for (int index = 0; index < 2; ++index) {
        Channel& c = m_channels[index];
        const int ch = m_first + index;
        if (m_model && c.sources->count() == 0) {
            c.sources->addItem(uiText(33536));
            for (const auto& key : list) c.sources->addItem(QString::fromStdString(m_model->getSourceText(key)));
        }
        std::string key;
        if (m_model) key = m_analogue ? m_model->getAOutSource(ch) : m_model->getDOutSource(ch);
        int position = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!key.empty() && list[i] == key) position = static_cast<int>(i) + 1;
        }
        if (c.sources->count() > position && c.sources->currentRow() != position) c.sources->setCurrentRow(position);
        if (m_analogue) {
            const QString unit = m_model && position > 0 ? QString::fromStdString(m_model->getSourceUnit(key)) : QString();
            c.unit4->setText(unit);
            c.unit20->setText(unit);
            double lower = m_model ? m_model->getAOutLowerBound(ch) : NAN;
            if (std::isnan(lower)) lower = 0.0;
            double upper = m_model ? m_model->getAOutUpperBound(ch) : NAN;
            if (std::isnan(upper)) upper = lower + 1.0;
            // A field typed into keeps its text until it is taken.
            if (!c.at4->isModified()) c.at4->setText(typedNumberText(lower));
            if (!c.at20->isModified()) c.at20->setText(typedNumberText(upper));
        }
        std::string filter;
        if (m_model) filter = m_analogue ? m_model->getAOutDataFilter(ch) : m_model->getDOutDataFilter(ch);
        int entry = 0;
        if (filter.size() == 8 && filter.compare(0, 7, "channel") == 0 && filter[7] >= '0' && filter[7] <= '7') {
            entry = filter[7] - '0' + 1;
        }
        c.filter->setCurrentIndex(entry < c.filter->count() ? entry : 0);
    }
    m_pending = false;
}

void CIOConfigPage::resetOutputs() {
    if (!m_model) return;
    for (int index = 0; index < 2; ++index) {
        if (m_analogue) m_model->testAOut(m_first + index, 4.0);
        else m_model->testDOut(m_first + index, false);
    }
}

void runIOConfigSheet(QWidget* parent, CIOManagerInterface* io, CZynModelInterface* data, unsigned sampleChannels,
                      bool relays) {
    if (!io) return;
    const unsigned n = relays ? io->getDOutCount() : io->getAOutCount();
    if (n == 0) return;
    bool mcu = false;
    for (unsigned i = 0; relays && i < n && !mcu; ++i) mcu = io->getDOutChannel(i).onMcuPort;
    std::unique_ptr<CIOConfigModel> first, second;
    if (data) {
        const units::UnitType* unit = units::find(data->getUnitType());
        const units::IoSheet kind = unit ? unit->ioSheet : units::IoSheet::Plain;
        const int firstKind = relays ? (mcu ? 1 : 0) : 0;
        switch (kind) {
            case units::IoSheet::Yxolind:
                first = std::make_unique<CIOConfigModelYXO>(io, data, nullptr, sampleChannels, firstKind);
                if (relays) second = std::make_unique<CIOConfigModelYXO>(io, data, nullptr, sampleChannels, 2);
                break;
            case units::IoSheet::Wezzit:
                first = std::make_unique<CIOConfigModelWZ>(io, data, nullptr, sampleChannels, firstKind);
                if (relays) second = std::make_unique<CIOConfigModelWZ>(io, data, nullptr, sampleChannels, 2);
                break;
            case units::IoSheet::TwoChannel:
                first = std::make_unique<CIOConfigModelWZ>(io, data, nullptr, sampleChannels, 2);
                break;
            case units::IoSheet::FishTank: first = std::make_unique<CIOConfigModelJX>(io, data, nullptr); break;
            case units::IoSheet::Plain: first = std::make_unique<CIOConfigModel>(io, data, nullptr); break;
        }
    }
    {
        QDialog sheet(parent);
        sheet.setWindowTitle(uiText(relays ? 33540 : 33539));
        auto* layout = new QVBoxLayout(&sheet);
        auto* tabs = new QTabWidget(&sheet);
        tabs->setUsesScrollButtons(true);
        layout->addWidget(tabs);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &sheet);
        setButtonTexts(buttons);
        buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        cancel->setObjectName("2");
        std::vector<CIOConfigPage*> pages;
        for (unsigned i = 0; i < n; i += 2) {
            CIOConfigModel* model = second && io->getDOutChannel(i).onMcuPort ? second.get() : first.get();
            auto* page = new CIOConfigPage(model, static_cast<int>(i), !relays, sampleChannels, tabs);
            pages.push_back(page);
            page->setCancelButton(cancel);
            // What a page stores is kept at once: Cancel becomes Close, and OK closes alike.
            page->setStoredHandler([cancel] { cancel->setText(uiText(kCloseText)); });
            tabs->addTab(page, withNumbers(uiText(relays ? 33544 : 33543), relays ? i : i + 1,
                                           relays ? i + 1 : i + 2));
        }
        int shown = 0;
        QObject::connect(tabs, &QTabWidget::currentChanged, &sheet, [&pages, &shown](int index) {
            if (shown >= 0 && static_cast<std::size_t>(shown) < pages.size()) pages[shown]->resetOutputs();
            shown = index;
        });
        QObject::connect(buttons, &QDialogButtonBox::accepted, &sheet, [&sheet, &pages] {
            // OK takes what is typed on every page; a value field that holds no number keeps the
            // sheet open on its page.
            for (CIOConfigPage* page : pages) {
                if (!page->takeValues()) return;
            }
            sheet.accept();
        });
        QObject::connect(buttons, &QDialogButtonBox::rejected, &sheet, &QDialog::reject);
        layout->addWidget(buttons);
        platform::execModal(sheet);
    }  // the pages go (and reset their outputs) before their models
}

CAdjustAOut::CAdjustAOut(QWidget* parent, CIOConfigModelInterface* model, int channel) : QDialog(parent) {
    setObjectName(QString::number(kAdjustOutput));
    setWindowTitle(dialogText(kAdjustOutput, 0));
    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(labelText(dialogText(kAdjustOutput, 1)), this), 0, 0);
    auto* upDown = new QSpinBox(this);
    upDown->setObjectName("2227");
    upDown->setRange(0, 100);
    upDown->setValue(50);
    upDown->setWrapping(false);
    layout->addWidget(upDown, 0, 1);
    layout->addWidget(new QLabel(labelText(dialogText(kAdjustOutput, 2)), this), 0, 2);
    auto last = std::make_shared<int>(upDown->value());
    connect(upDown, &QSpinBox::valueChanged, this, [model, channel, last](int value) {
        const int step = value > *last ? 1 : -1;
        *last = value;
        if (model) model->trimAOut(channel, step);
    });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(dialogText(kAdjustOutput, 3), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(dialogText(kAdjustOutput, 4), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, [this, model, channel] {
        if (model) model->storeAOutTrim(channel);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 1, 0, 1, 3);
}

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
    m_baud = combo("BaudRate", rates, std::max<int>(0, rates.indexOf(QString::number(dcb.BaudRate))));
    m_bits = combo("ByteSize", {"5", "6", "7", "8"}, std::clamp<int>(dcb.ByteSize - 5, 0, 3));
    QStringList parities;
    for (std::uint32_t p = 0; p < 5; ++p) parities << uiText(kStrParityNone + p);
    m_parity = combo("Parity", parities, std::min<int>(dcb.Parity, 4));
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
    DCB out = m_dcb;
    out.BaudRate = m_baud->currentText().toUInt();
    out.ByteSize = static_cast<std::uint8_t>(m_bits->currentIndex() + 5);
    out.Parity = static_cast<std::uint8_t>(m_parity->currentIndex());
    out.fParity = out.Parity != 0 ? 1 : 0;
    out.StopBits = static_cast<std::uint8_t>(m_stop->currentIndex());
    return out;
}

COptionIOModulesPropPage::COptionIOModulesPropPage(CIOModulesPageModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName("375");
    auto* layout = new QGridLayout(new QGroupBox(dialogText(375, 1), this));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(layout->parentWidget());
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
        connect(m_ports[i], &QComboBox::activated, this, [this, i](int index) {
            m_model.choose(i == 1, index);
            refresh();
        });
        connect(static_cast<QPushButton*>(m_search[i]), &QPushButton::clicked, this, [this, i] {
            m_model.startSearch(i == 1);
            refresh();
        });
    }
    m_timer = new QTimer(this);
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_model.tick();
        refresh();
    });
    m_timer->start();
}

void COptionIOModulesPropPage::showEvent(QShowEvent* event) {
    m_model.activate();
    QWidget::showEvent(event);
    refresh();
}

void COptionIOModulesPropPage::refresh() {
    const auto entries = m_model.entries();
    for (int i = 0; i < 2; ++i) {
        if (m_ports[i]->count() != static_cast<int>(entries.size())) {
            m_ports[i]->clear();
            for (const auto& e : entries) m_ports[i]->addItem(QString::fromStdString(e));
        }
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
        store();
        DCB dcb;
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
    m_model.refresh();
    m_folder->setText(QString::fromStdString(m_model.folder));
    m_age->setText(QString::fromStdString(m_model.maxAgeText()));
    m_view->clear();
    for (const auto& v : m_model.viewNames()) m_view->addItem(QString::fromStdString(v));
    m_view->setCurrentIndex(m_model.viewIndex);
    m_port->clear();
    for (const auto& p : m_model.portEntries()) m_port->addItem(QString::fromStdString(p));
    m_port->setCurrentIndex(m_model.portIndex);
}

void COptionIOPropPage::store() {
    m_model.folder = m_folder->text().toStdString();
    m_model.setMaxAgeText(m_age->text().toStdString());
    m_model.viewIndex = m_view->currentIndex();
    m_model.portIndex = std::max(0, m_port->currentIndex());
}

bool COptionIOPropPage::apply() {
    store();
    return m_model.apply();
}
