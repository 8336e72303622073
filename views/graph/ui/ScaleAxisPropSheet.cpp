/*
 * Builds the tabbed dialog for axis scaling and carries values between its controls and the page
 * models. A page reads its axis into its model and fills the controls from it; an edit marks the
 * page modified and enables the Apply button. Applying goes the other way: the sheet calls
 * applyPage() on the modified pages, which write their controls into the model and call its
 * apply(). OK closes the sheet only when those pages took their values. The time page also
 * converts between OLE dates and the Qt types of its controls.
 */
#include "views/graph/ui/ScaleAxisPropSheet.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "platform/ui/ModalDialog.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"

namespace graph {
namespace {


// First argument of dialogText() for the captions of the two kinds of page; the buttons of the
// sheet use the value page's texts too.
constexpr std::uint32_t kValuePage = 102;
constexpr std::uint32_t kTimePage = 326;
// Day 0 of the OLE date count; both conversions below must count from the same day.
const QDate kOleEpoch(1899, 12, 30);

// Returns the widget with its own type, so it can be created, named, stored in a member and put
// into a layout in one expression.
template <class W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// A limit as the field shows it: 15 significant digits with the decimal sign of the program's
// language, no grouping.
QString formatNumber(double v) { return QString::fromStdString(typednum::shownSignificant(v, 15)); }


}  // namespace

// The whole part of an OLE date counts days with its sign, while the fraction is a time of day
// that runs forward even for negative dates. So 2.75 is 18:00 two days after day 0, and -1.25 is
// 06:00 on the day before it, not 18:00 two days before.
QDateTime oleToDateTime(double ole) {
    const double days = std::trunc(ole);
    const qint64 seconds = std::llround(std::fabs(ole - days) * 86400.0);
    // Adding seconds to midnight lets a fraction that rounds up to 86400 seconds carry into the
    // next day; a QTime could not hold that value.
    return QDateTime(kOleEpoch.addDays(static_cast<qint64>(days)), QTime(0, 0)).addSecs(seconds);
}

// The inverse of oleToDateTime(): before day 0 the time of day is subtracted, so 06:00 on day -1
// gives -1 - 0.25 = -1.25. Milliseconds are kept here, whereas the other direction rounds to whole
// seconds.
double dateTimeToOle(const QDateTime& dt) {
    const double days = static_cast<double>(kOleEpoch.daysTo(dt.date()));
    const double fraction = dt.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + fraction : days - fraction;
}

// The handler runs on each call with true, not just on the first. Clearing the flag calls nothing,
// so the sheet disables its Apply button itself.
void ScalingPageWidget::setModified(bool on) {
    m_modified = on;
    if (on && m_onModified) m_onModified();
}

// ---------------------------------------------------------------------------------------------

ScalingAxisPropPage::ScalingAxisPropPage(GraphViewDefInterface* viewDef, int axis, std::function<void()> updateViews,
                                         QWidget* parent)
    : ScalingPageWidget(parent), m_model(viewDef, axis, std::move(updateViews)) {
    // Must come before showValues(), which copies the model's values into the controls.
    m_model.init();

    auto* manual = named(new QGroupBox(dialogText(kValuePage, 1)), 1093);
    auto* manualGrid = new QGridLayout(manual);
    manualGrid->addWidget(named(new QLabel(dialogText(kValuePage, 2)), 1097), 0, 0);
    manualGrid->addWidget(m_min = named(new QLineEdit, 32918), 0, 1);
    manualGrid->addWidget(named(new QLabel(dialogText(kValuePage, 3)), 1098), 1, 0);
    manualGrid->addWidget(m_max = named(new QLineEdit, 32919), 1, 1);

    auto* limits = named(new QGroupBox(dialogText(kValuePage, 4)), 1094);
    auto* limitsRow = new QHBoxLayout(limits);
    // Builds one limit group, a field with two check boxes, and stores the new controls in the
    // members passed as references to pointers. It is called once for the lower and once for the
    // upper limit.
    auto limitBox = [&](int id, std::uint32_t title, int editId, QLineEdit*& edit, int higherId, QCheckBox*& higher,
                        int lowerId, QCheckBox*& lower) {
        auto* box = named(new QGroupBox(dialogText(kValuePage, title)), id);
        auto* col = new QVBoxLayout(box);
        col->addWidget(edit = named(new QLineEdit, editId));
        col->addWidget(higher = named(new QCheckBox(dialogText(kValuePage, 6)), higherId));
        col->addWidget(lower = named(new QCheckBox(dialogText(kValuePage, 7)), lowerId));
        limitsRow->addWidget(box);
    };
    limitBox(1095, 5, 1727, m_lowerLimit, 1776, m_lowerHigher, 1777, m_lowerLower);
    limitBox(1096, 8, 1728, m_upperLimit, 1778, m_upperHigher, 1779, m_upperLower);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(manual);
    layout->addWidget(limits);
    showValues();

    // textEdited and clicked are emitted for the user's actions only, so showValues() can set
    // texts and checks without marking the page as modified.
    for (QLineEdit* e : {m_min, m_max, m_lowerLimit, m_upperLimit})
        QObject::connect(e, &QLineEdit::textEdited, this, [this] { setModified(true); });
    for (QCheckBox* c : {m_lowerHigher, m_lowerLower, m_upperHigher, m_upperLower})
        QObject::connect(c, &QCheckBox::clicked, this, [this] { setModified(true); });
}

void ScalingAxisPropPage::showValues() {
    m_min->setText(formatNumber(m_model.minimum));
    m_max->setText(formatNumber(m_model.maximum));
    m_lowerLimit->setText(formatNumber(m_model.lowerLimit));
    m_upperLimit->setText(formatNumber(m_model.upperLimit));
    m_lowerHigher->setChecked(m_model.lowerHigherThan);
    m_lowerLower->setChecked(m_model.lowerLowerThan);
    m_upperHigher->setChecked(m_model.upperHigherThan);
    m_upperLower->setChecked(m_model.upperLowerThan);
}

bool ScalingAxisPropPage::applyPage() {
    // In the order of the controls' exchange; the first unreadable number stops it, and the
    // values not taken keep what the page held.
    // A number is typed as the program's language writes it, or with "." or ","; a refusal names
    // the field by its caption.
    struct Field {
        QLineEdit* edit;
        double* value;
        std::uint32_t caption;
    };
    bool taken = true;
    // The order decides what is taken before a refusal: with an unreadable maximum both limits
    // have already reached the model, while maximum, minimum and the four check boxes keep their
    // earlier values.
    for (const Field& f : {Field{m_upperLimit, &m_model.upperLimit, 8}, Field{m_lowerLimit, &m_model.lowerLimit, 5},
                           Field{m_max, &m_model.maximum, 3}, Field{m_min, &m_model.minimum, 2}}) {
        const std::string typed = f.edit->text().toStdString();
        const std::optional<double> number = typednum::userInputWithExponent(typed);
        if (!number) {
            refuseTypedValue(*window(), *f.edit,
                             typednum::typedRefusal(dialogText(kValuePage, f.caption).toStdString(), typed));
            taken = false;
            break;
        }
        *f.value = *number;
    }
    if (taken) {
        m_model.upperLowerThan = m_upperLower->isChecked();
        m_model.upperHigherThan = m_upperHigher->isChecked();
        m_model.lowerLowerThan = m_lowerLower->isChecked();
        m_model.lowerHigherThan = m_lowerHigher->isChecked();
    }
    // Runs after a refusal as well, with the values the model holds by then.
    m_model.apply();
    setModified(false);
    return taken;
}

// ---------------------------------------------------------------------------------------------

ScalingTimeAxisPropPage::ScalingTimeAxisPropPage(GraphViewDefInterface* viewDef, int axis,
                                                 GraphModelInterface* documentModel, QWidget* parent)
    : ScalingPageWidget(parent), m_model(viewDef, axis, documentModel) {
    m_model.init();
    const QString dateFormat = QString::fromStdString(shortDateFieldForm());

    auto* grid = new QGridLayout(this);
    grid->addWidget(named(new QLabel(dialogText(kTimePage, 1)), 1100), 0, 1);
    grid->addWidget(named(new QLabel(dialogText(kTimePage, 2)), 1099), 0, 2);
    grid->addWidget(named(new QLabel(dialogText(kTimePage, 3)), 1101), 1, 0);
    grid->addWidget(named(new QLabel(dialogText(kTimePage, 4)), 1102), 2, 0);
    grid->addWidget(m_firstDate = named(new QDateEdit, 1019), 1, 1);
    grid->addWidget(m_lastDate = named(new QDateEdit, 1020), 2, 1);
    grid->addWidget(m_firstTime = named(new QTimeEdit, 1021), 1, 2);
    grid->addWidget(m_lastTime = named(new QTimeEdit, 1022), 2, 2);
    // The seconds shown in the time fields match the precision of oleToDateTime().
    for (QDateEdit* d : {m_firstDate, m_lastDate}) d->setDisplayFormat(dateFormat);
    for (QTimeEdit* t : {m_firstTime, m_lastTime}) t->setDisplayFormat("HH:mm:ss");
    showValues();

    // Connected after the first showValues(), because these signals, unlike textEdited, are also
    // emitted when code changes the value.
    for (QDateEdit* d : {m_firstDate, m_lastDate})
        QObject::connect(d, &QDateEdit::dateChanged, this, [this] { setModified(true); });
    for (QTimeEdit* t : {m_firstTime, m_lastTime})
        QObject::connect(t, &QTimeEdit::timeChanged, this, [this] { setModified(true); });
}

void ScalingTimeAxisPropPage::showValues() {
    const QDateTime first = oleToDateTime(m_model.first);
    const QDateTime last = oleToDateTime(m_model.last);
    // Setting a date or time from code emits the change signals. Without the blockers, the refresh
    // from applyPage() would call setModified(true) and the sheet's handler in the middle of
    // applying.
    const QSignalBlocker b1(m_firstDate), b2(m_lastDate), b3(m_firstTime), b4(m_lastTime);
    m_firstDate->setDate(first.date());
    m_firstTime->setTime(first.time());
    m_lastDate->setDate(last.date());
    m_lastTime->setTime(last.time());
}

// The editors hold valid dates and times at all times, so no input is refused and the result is
// always true. When the model's apply() returns true, the controls are filled again from the
// model.
bool ScalingTimeAxisPropPage::applyPage() {
    m_model.last = dateTimeToOle(QDateTime(m_lastDate->date(), m_lastTime->time()));
    m_model.first = dateTimeToOle(QDateTime(m_firstDate->date(), m_firstTime->time()));
    if (m_model.apply()) showValues();
    setModified(false);
    return true;
}

// ---------------------------------------------------------------------------------------------

ScaleAxisPropSheet::ScaleAxisPropSheet(QWidget* parent) : QDialog(parent) {
    setWindowTitle(uiText(str::AxisScaling));
    setObjectName("ScaleAxisPropSheet");
    m_tabs = new QTabWidget;
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(dialogText(kValuePage, 90), QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(dialogText(kValuePage, 91), QDialogButtonBox::RejectRole);
    m_apply = buttons->addButton(dialogText(kValuePage, 92), QDialogButtonBox::ApplyRole);
    ok->setObjectName("1");
    cancel->setObjectName("2");
    m_apply->setObjectName("12321");
    // Stays disabled until a page reports an edit through the handler set in addPage().
    m_apply->setEnabled(false);
    ok->setDefault(true);
    // accept() is virtual, so this connection reaches the override below, which applies the pages
    // before it closes the sheet.
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    QObject::connect(m_apply, &QPushButton::clicked, this, [this] { applyModified(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

// The tab widget becomes the parent of the page and deletes it; m_pages holds plain pointers in
// the order of the tabs. The handler captures the sheet, which outlives its pages' use.
void ScaleAxisPropSheet::addPage(ScalingPageWidget* page, const QString& title) {
    m_pages.push_back(page);
    page->setModifiedHandler([this] { m_apply->setEnabled(true); });
    m_tabs->addTab(page, title);
}

int ScaleAxisPropSheet::pageCount() const { return static_cast<int>(m_pages.size()); }

// at() throws std::out_of_range for a bad index; a negative one becomes a huge unsigned number and
// is caught the same way.
ScalingPageWidget* ScaleAxisPropSheet::page(int index) const { return m_pages.at(static_cast<std::size_t>(index)); }

bool ScaleAxisPropSheet::applyModified() {
    bool all = true;
    // applyPage() stands before the && so that it runs even after an earlier page failed; the
    // other way round, one refusal would skip the remaining modified pages.
    for (ScalingPageWidget* p : m_pages)
        if (p->isModified()) all = p->applyPage() && all;
    m_apply->setEnabled(false);
    return all;
}

// A refused value keeps the sheet open. With no page modified, applyModified() returns true and
// the sheet closes at once.
void ScaleAxisPropSheet::accept() {
    if (applyModified()) QDialog::accept();
}

int runScaleAxisSheet(QWidget* parent, GraphViewDefInterface& viewDef, std::function<void()> updateViews,
                      GraphModelInterface* documentModel) {
    // The sheet and its pages live until this function returns, and the pages are given the
    // address of viewDef, which must last that long. An exception from a page's constructor leaves
    // here before the sheet is shown.
    ScaleAxisPropSheet sheet(parent);
    for (const ScalingPage& p : scalingPages(viewDef)) {
        const QString title = uiText(axisTitleId(p.axis));
        // A value page gets its own copy of updateViews, since several axes may need it; a time
        // page gets the document's model instead.
        if (p.timeAxis)
            sheet.addPage(new ScalingTimeAxisPropPage(&viewDef, p.axis, documentModel), title);
        else
            sheet.addPage(new ScalingAxisPropPage(&viewDef, p.axis, updateViews), title);
    }
    return platform::execModal(sheet);
}

}  // namespace graph
