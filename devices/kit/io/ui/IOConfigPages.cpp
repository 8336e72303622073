/*
 * Builds and runs a settings page for two neighbouring output channels, either analogue currents
 * or relays, on top of a shared configuration model. Choices in the source and filter lists go to
 * the model at once, while typed bounds are held in their fields until focus leaves or takeValues
 * runs, and are then checked and stored as a pair. Changes in the model come back through update,
 * which queues a reload of the widgets. The flag m_pending ties the two directions together: while
 * it is set, the list handlers write nothing and further notifications are dropped.
 */
#include "devices/kit/io/ui/IOConfigPages.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <optional>

#include "devices/kit/io/ui/IOPageParts.h"
#include "platform/ui/ModalDialog.h"
#include "services/TypedNumber.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"

using ioui::button;
using ioui::withNumbers;

namespace {

// The window texts of the analogue page (376) and the relay page (377).
constexpr std::uint32_t kAnaloguePage = 376;
constexpr std::uint32_t kRelayPage = 377;

}  // namespace

// The widgets exist before the page registers with the model, because a notification leads to a
// reload that touches them. A null model is allowed: the page then shows empty source lists and
// stores nothing.
CIOConfigPage::CIOConfigPage(CIOConfigModelInterface* model, int firstChannel, bool analogue, unsigned sampleChannels,
                             QWidget* parent)
    : QWidget(parent), m_model(model), m_first(firstChannel), m_analogue(analogue) {
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(buildChannel(0, sampleChannels));
    layout->addWidget(buildChannel(1, sampleChannels));
    if (m_model) m_model->addClient(this);
    reload();
}

// The page deregisters before it resets the outputs, so that nothing the reset sets off in the
// model calls back into a page being destroyed.
CIOConfigPage::~CIOConfigPage() {
    if (m_model) {
        m_model->removeClient(this);
        resetOutputs();
    }
}

// The order matters to the callers: row 0 of the list widget means no source, and row n stands for
// element n - 1 of this vector.
std::vector<std::string> CIOConfigPage::sources() const {
    if (!m_model) return {};
    return m_analogue ? m_model->getAOutSources() : m_model->getDOutSources();
}

QWidget* CIOConfigPage::buildChannel(int index, unsigned sampleChannels) {
    const int ch = m_first + index;
    const std::uint32_t texts = m_analogue ? kAnaloguePage : kRelayPage;
    // Analogue captions count from one and relay captions use the channel index itself: with
    // m_first 2 the numbers passed are 3 and 4 on an analogue page, 2 and 3 on a relay page.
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
    // Eight is the limit because the filter text ends in a single digit, 0 to 7, which is also
    // what reload accepts.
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
        // Without the m_pending test, the selection that reload sets would be written back to the
        // model as if the user had made it.
        if (!m_model || m_pending || s < 0) return;
        const auto list = sources();
        // The list is fetched anew and may be shorter than when the rows were made. A row equal to
        // its size is still valid, since row 3 reads element 2.
        if (static_cast<std::size_t>(s) > list.size()) return;
        const std::string key = s == 0 ? std::string() : list[static_cast<std::size_t>(s) - 1];
        stored(m_analogue ? m_model->setAOutSource(ch, key) : m_model->setDOutSource(ch, key));
    });
    connect(c.filter, &QComboBox::currentIndexChanged, this, [this, ch](int entry) {
        if (!m_model || m_pending || entry < 0) return;
        // Entry 0 stores an empty filter, and the others count from zero: entry 3 becomes
        // "channel2".
        const std::string filter = entry == 0 ? std::string() : "channel" + std::to_string(entry - 1);
        stored(m_analogue ? m_model->setAOutDataFilter(ch, filter) : m_model->setDOutDataFilter(ch, filter));
    });
    return group;
}

// Adds the two bound fields, the test buttons and the calibration group. The row counter is passed
// by reference and moves on with each line, so whatever follows lands beneath.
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
        // The current is captured by value, as the array it comes from is gone when the button is
        // clicked.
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
            // The output is set to the nominal current before the modal dialog opens, since
            // execModal holds this handler until the dialog is closed.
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
        // The page's other relay is switched off before this one goes on, so the two On buttons do
        // not leave both relays on. For index 0 the other is m_first + 1, for index 1 it is
        // m_first.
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

// Qt sets the modified mark on user edits and clears it in setText, so values filled in by reload
// do not count as typed. One edited field is enough, because the bounds are checked and stored
// together. On a relay page the fields are null and the answer is false.
bool CIOConfigPage::typedInto(int index) const {
    const Channel& c = m_channels[index];
    return c.at4 && c.at20 && (c.at4->isModified() || c.at20->isModified());
}

QString CIOConfigPage::valueCaption(int index, bool upper) const {
    return m_channels[index].group->title() + (upper ? " (20mA)" : " (4mA)");
}

// An untouched pair gives an empty refusal, so bounds that came from the model cannot block the
// user from leaving the page.
ioconfig::BoundsRefusal CIOConfigPage::checkValues(int index) const {
    if (!typedInto(index)) return {};
    const Channel& c = m_channels[index];
    return ioconfig::refuseBounds(c.at4->text().toStdString(), c.at20->text().toStdString(),
                                  valueCaption(index, false).toStdString(), valueCaption(index, true).toStdString());
}

// Both texts must parse before anything changes; otherwise the fields keep their modified marks
// and so their text. Once the marks are cleared, a later reload may overwrite the fields with the
// model's values.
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
    // The former value is put back afterwards rather than false, because a reload may already be
    // queued and the flag has to stay set until it has run.
    m_pending = true;
    stored(m_model->setAOutBounds(m_first + index, *lower, *upper));
    m_pending = was;
}

// Brings the page to the front if it sits in a tab widget, because a field on a hidden tab cannot
// take the focus, and then picks the field to complain about.
void CIOConfigPage::refuseValues(int index, const ioconfig::BoundsRefusal& refusal, QLineEdit* left) {
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            tabs->setCurrentWidget(this);
            break;
        }
    }
    const Channel& c = m_channels[index];
    QLineEdit* field = refusal.upper ? c.at20 : c.at4;
    // Values that do not rise could be blamed on either field. The one just left is preferred;
    // without one, as when called from takeValues, the 20 mA field is chosen if the 4 mA field was
    // not edited, else the refusal's own choice stands.
    if (refusal.notRising) {
        if (left == c.at4 || left == c.at20) field = left;
        else if (!c.at4->isModified()) field = c.at20;
    }
    refuseTypedValue(*window(), *field, refusal.text);
}

// Channels are handled in order, and the first refusal stops the run with false; a first channel
// that passed is already stored by then. A relay page has nothing to take, as its choices are
// stored when they are made.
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
        // Qt moves the focus before it sends FocusOut, so this is already the widget that receives
        // it, or null if none does.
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
                    // The values are checked again when the queued call runs, since they may have
                    // been changed or stored in between. With the page as context object, Qt drops
                    // the call if the page is destroyed first.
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
    // The event is passed on, so the line edit still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void CIOConfigPage::stored(bool ok) {
    if (ok && m_stored) m_stored();
}

// Several notifications in a row give one reload, because the first sets the flag and the rest
// return early. Queuing lets the model finish its own call before the page reads from it.
void CIOConfigPage::update() {
    if (m_pending) return;
    m_pending = true;
    QMetaObject::invokeMethod(this, [this] { reload(); }, Qt::QueuedConnection);
}

// Copies the model's state into the widgets. The flag is set here as well, since the constructor
// calls this directly and setting rows and entries fires the same signals as a user's choice.
void CIOConfigPage::reload() {
    m_pending = true;
    const auto list = sources();
    for (int index = 0; index < 2; ++index) {
        Channel& c = m_channels[index];
        const int ch = m_first + index;
        // The rows are filled once, while the list is empty; later reloads just move the
        // selection.
        if (m_model && c.sources->count() == 0) {
            c.sources->addItem(uiText(33536));
            for (const auto& key : list) c.sources->addItem(QString::fromStdString(m_model->getSourceText(key)));
        }
        std::string key;
        if (m_model) key = m_analogue ? m_model->getAOutSource(ch) : m_model->getDOutSource(ch);
        // An empty key, or one that is not among the sources, stays at position 0, the entry for
        // no source.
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
            // Unset bounds arrive as NaN and are shown as a rising pair: both unset give 0 and 1,
            // and a lower bound of 5 with no upper gives 5 and 6.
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
        // Accepts exactly "channel" and one digit from 0 to 7, so "channel2" selects entry 3;
        // other text falls back to entry 0.
        if (filter.size() == 8 && filter.compare(0, 7, "channel") == 0 && filter[7] >= '0' && filter[7] <= '7') {
            entry = filter[7] - '0' + 1;
        }
        // A filter for a channel beyond the offered entries shows entry 0, while the model keeps
        // its own text because the handler is blocked.
        c.filter->setCurrentIndex(entry < c.filter->count() ? entry : 0);
    }
    m_pending = false;
}

// Ends whatever the test buttons left on the outputs: both channels go to 4 mA, the bottom of the
// current range, or both relays go off.
void CIOConfigPage::resetOutputs() {
    if (!m_model) return;
    for (int index = 0; index < 2; ++index) {
        if (m_analogue) m_model->testAOut(m_first + index, 4.0);
        else m_model->testDOut(m_first + index, false);
    }
}
