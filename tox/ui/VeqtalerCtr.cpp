/*
 * Runs a tox-test session from one non-modal window, which shows the samples with their comments,
 * the next step and the results, and hands the user's input to the model. The model answers
 * through modelChanged, which folds its notices into one queued refresh; in between, a 100 ms
 * timer drives the model, the countdown and the buttons. Tabs and samples run in parallel, a tab
 * carrying the number of its sample. A comment is edited in a combo box laid over its cell:
 * startCellEdit opens it, editorClosed takes its text, applyComments passes the table to the model
 * and endEdit removes the box.
 */
#include "tox/ui/VeqtalerCtr.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <ctime>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comments/ZynKommentarParser.h"
#include "comments/ui/KommentarComboBox.h"
#include "devices/kit/ui/DeviceWindow.h"
#include "model/ImportError.h"
#include "platform/MessageBox.h"
#include "platform/ui/Guard.h"
#include "services/AppDirs.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/ui/VeqtalDialogs.h"

namespace {

std::string text(std::uint32_t id) { return ZynLanguageFormatter::getInstance()->getString(id, true); }
QString qtext(std::uint32_t id) { return QString::fromStdString(text(id)); }
// A dialog has a block of 100 text ids, so n must stay within 0 to 99; 100 would already be text 0
// of the next dialog id.
QString dialogText(int n) { return qtext(1000000u + static_cast<std::uint32_t>(VeqtalerCtr::kDialogId * 100 + n)); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// The control id becomes the object name, so the field can be found by its number among the
// children of the window.
QLineEdit* readOnlyField(QWidget* parent, int id, Qt::Alignment alignment) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setReadOnly(true);
    field->setAlignment(alignment);
    return field;
}

// Null when the comment store cannot be opened: the failure is only logged and editing goes on
// without earlier texts, so a caller must test the pointer. The NLS helper is static because the
// parser is given its address.
KommentarParserInterface* history() {
    static CWinNLSHelper nls;
    try {
        return ZynKommentarParser::getInstance(resolveUserFile(getUserDataDir() + "comments.xml"), &nls);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "VeqtalerCtr::history");
        return nullptr;
    }
}

// Runs a handler at the boundary to Qt: a failure of the database layer is logged, anything
// else goes to the application's guard.
template <class F>
void handle(const char* function, F&& f) {
    platform::guarded([&] {
        try {
            f();
        } catch (const YXOLiteException& e) {
            YXO_DUMP_EXCEPTION(e, function);
        }
    });
}

}  // namespace

// The build order matters: buildRunningGroup and buildButtonRow both use m_start, which
// buildNextStepGroup creates, and connectHandlers needs all the widgets.
VeqtalerCtr::VeqtalerCtr(QWidget* parent, VeqtalControl& control)
    : QDialog(parent), m_control(control), m_timer(new QTimer(this)) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(dialogText(0));
    setModal(false);
    resize(980, 680);

    auto* root = new QGridLayout(this);
    root->addLayout(buildSampleList(), 0, 0, 2, 1);
    root->addWidget(buildLastResultGroup(), 0, 1);
    root->addWidget(buildNextStepGroup(), 0, 2);
    root->addWidget(buildRunningGroup(), 1, 1, 1, 2);
    root->addWidget(buildResultsGroup(), 2, 0, 1, 3);
    root->addLayout(buildButtonRow(), 3, 0, 1, 3);
    root->setRowStretch(2, 1);
    root->setColumnStretch(0, 1);
    connectHandlers();

    // As the dialog initialises.
    initTabs();
    initResultColumns();
    showHmax();
    m_timer->start(100);
    // The model learns of this window only now, when the widgets that a refresh or a progress
    // report touches exist. The destructor withdraws both registrations.
    model()->setProgressDisplay(this);
    model()->setClient(this);
    // Sets the colour of Start and the reason under it at once instead of on the first timer tick.
    updateButtons();
    autoConnect();
}

// Samples: the tabs over the comment list of the selected one.
QLayout* VeqtalerCtr::buildSampleList() {
    auto* samples = new QVBoxLayout;
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QString::number(vqctr::IdTabs));
    m_tabs->setExpanding(false);
    m_comments = new QTableWidget(0, 2, this);
    m_comments->setObjectName(QString::number(vqctr::IdComments));
    m_comments->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_comments->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_comments->setSelectionMode(QAbstractItemView::SingleSelection);
    m_comments->verticalHeader()->hide();
    m_comments->setHorizontalHeaderLabels({qtext(33305), qtext(33156)});
    m_comments->horizontalHeader()->setStretchLastSection(true);
    // Lets eventFilter see Return before the table does.
    m_comments->installEventFilter(this);
    samples->addWidget(m_tabs);
    samples->addWidget(m_comments);
    samples->setSpacing(0);
    return samples;
}

// The result of the last measurement.
QWidget* VeqtalerCtr::buildLastResultGroup() {
    auto* last = new QGroupBox(dialogText(1), this);
    auto* lastLayout = new QGridLayout(last);
    m_resultType = readOnlyField(last, vqctr::IdResultType, Qt::AlignLeft);
    m_resultTime = readOnlyField(last, vqctr::IdResultTime, Qt::AlignRight);
    m_resultConc = readOnlyField(last, vqctr::IdResultConc, Qt::AlignRight);
    m_resultTrans = readOnlyField(last, vqctr::IdResultTrans, Qt::AlignRight);
    m_resultGenty = readOnlyField(last, vqctr::IdResultGenty, Qt::AlignRight);
    lastLayout->addWidget(m_resultType, 0, 0, 1, 3);
    // Each pair is the number of the label text and the field beside it; the layout rows follow
    // the order of this array.
    const std::pair<int, QLineEdit*> lines[] = {{2, m_resultTime}, {3, m_resultConc}, {5, m_resultTrans}, {7, m_resultGenty}};
    int r = 1;
    for (const auto& [label, field] : lines) {
        lastLayout->addWidget(new QLabel(dialogText(label), last), r, 0);
        lastLayout->addWidget(field, r, 1);
        // Text 4 follows only the field of label 3, and text 6 is shared by the fields of labels 5
        // and 7; the time line has nothing in the third column.
        if (label == 3) lastLayout->addWidget(new QLabel(dialogText(4), last), r, 2);
        if (label == 5 || label == 7) lastLayout->addWidget(new QLabel(dialogText(6), last), r, 2);
        ++r;
    }
    return last;
}

// The next step with Start, the algae volume and the Hmax line.
QWidget* VeqtalerCtr::buildNextStepGroup() {
    auto* next = new QGroupBox(dialogText(8), this);
    auto* nextLayout = new QVBoxLayout(next);
    m_nextStep = new QTextEdit(next);
    m_nextStep->setObjectName(QString::number(vqctr::IdNextStep));
    m_nextStep->setReadOnly(true);
    m_nextStep->setMaximumHeight(70);
    m_start = new QPushButton(dialogText(9), next);
    m_start->setObjectName(QString::number(vqctr::IdStart));
    // Stays off until updateButtons finds the model ready.
    m_start->setEnabled(false);
    m_start->setMinimumHeight(40);
    // Why Start is disabled, under it (and as its tip).
    m_startReason = new QLabel(next);
    m_startReason->setObjectName(QString::number(vqctr::IdStartReason));
    m_startReason->setWordWrap(true);
    m_hmax = readOnlyField(next, vqctr::IdHmax, Qt::AlignCenter);
    m_volume = readOnlyField(next, vqctr::IdAlgaeVolume, Qt::AlignCenter);
    nextLayout->addWidget(m_nextStep);
    nextLayout->addWidget(m_start);
    nextLayout->addWidget(m_startReason);
    nextLayout->addWidget(m_hmax);
    nextLayout->addWidget(m_volume);
    return next;
}

// The running measurement and the countdown; Start shares the countdown's large font.
QWidget* VeqtalerCtr::buildRunningGroup() {
    auto* current = new QGroupBox(dialogText(10), this);
    auto* currentLayout = new QHBoxLayout(current);
    m_progress = new QProgressBar(current);
    m_progress->setObjectName(QString::number(vqctr::IdProgress));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progressText = new QLabel(current);
    m_progressText->setObjectName(QString::number(vqctr::IdProgressText));
    m_progressText->setFrameShape(QFrame::Box);
    m_progressText->setMinimumWidth(220);
    m_countdown = new QLabel(current);
    m_countdown->setObjectName(QString::number(vqctr::IdCountdown));
    m_countdown->setAlignment(Qt::AlignCenter);
    m_countdown->setFrameShape(QFrame::Box);
    m_countdown->setMinimumWidth(110);
    QFont large = m_countdown->font();
    large.setPixelSize(25);
    large.setBold(true);
    m_countdown->setFont(large);
    // Needs the Start button, so buildNextStepGroup must have run before this group is built.
    m_start->setFont(large);
    currentLayout->addWidget(m_progress, 1);
    currentLayout->addWidget(m_progressText, 1);
    currentLayout->addWidget(m_countdown);
    return current;
}

// The results of all tasks.
QWidget* VeqtalerCtr::buildResultsGroup() {
    auto* results = new QGroupBox(dialogText(11), this);
    auto* resultsLayout = new QVBoxLayout(results);
    m_results = new QTreeWidget(results);
    m_results->setObjectName(QString::number(vqctr::IdResults));
    m_results->setRootIsDecorated(false);
    m_results->setAllColumnsShowFocus(true);
    m_results->setIconSize(QSize(16, 16));
    resultsLayout->addWidget(m_results);
    return results;
}

// "Reset session" and "Parameters" on the left, "Hide" (which closes the window) on the right;
// no button is the default.
QLayout* VeqtalerCtr::buildButtonRow() {
    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(dialogText(12), this);
    m_reset->setObjectName(QString::number(vqctr::IdResetSession));
    m_parameters = new QPushButton(dialogText(13), this);
    m_parameters->setObjectName(QString::number(vqctr::IdParameters));
    auto* hide = new QPushButton(dialogText(14), this);
    hide->setObjectName(QString::number(vqctr::IdHide));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return pressed while a
    // comment is edited could then trigger one of them.
    hide->setAutoDefault(false);
    m_reset->setAutoDefault(false);
    m_parameters->setAutoDefault(false);
    m_start->setAutoDefault(false);
    buttons->addWidget(m_reset);
    buttons->addWidget(m_parameters);
    buttons->addStretch();
    buttons->addWidget(hide);
    // reject ends in the overridden done, so hiding by this button also drops an open editor and
    // tells the main window.
    connect(hide, &QPushButton::clicked, this, &QDialog::reject);
    return buttons;
}

void VeqtalerCtr::connectHandlers() {
    connect(m_start, &QPushButton::clicked, this, [this] { handle("VeqtalerCtr::OnStart", [this] { OnStart(); }); });
    // Reset is posted, not called, so it runs from the event loop after the click has been fully
    // handled.
    connect(m_reset, &QPushButton::clicked, this, [this] { post(vqctr::CmdResetSession); });
    connect(m_parameters, &QPushButton::clicked, this, [this] { handle("VeqtalerCtr::OnParam", [this] { OnParam(); }); });
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
        handle("VeqtalerCtr::OnSelchangeTab", [this] { OnSelchangeTab(); });
    });
    connect(m_comments, &QTableWidget::cellClicked, this, [this](int row, int column) {
        handle("VeqtalerCtr::OnClickListComments", [&] { OnClickListComments(row, column); });
    });
    connect(m_comments, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
        handle("VeqtalerCtr::OnDblclkListComments", [&] { OnDblclkListComments(row, column); });
    });
    connect(m_timer, &QTimer::timeout, this, [this] { handle("VeqtalerCtr::OnTimer", [this] { OnTimer(); }); });
}

// The model holds plain pointers to this window as client and as progress display; both are taken
// back here, or its next notice would reach a destroyed object. The timer stops first so that no
// tick comes in between.
VeqtalerCtr::~VeqtalerCtr() {
    m_timer->stop();
    endEdit();
    model()->removeClient(this);
    model()->setProgressDisplay(nullptr);
}

// --- the refresh cycle ---------------------------------------------------------------------------

void VeqtalerCtr::post(int id) {
    // Queued even within the same thread: the caller finishes first and the command runs from the
    // event loop. With this window as context object, Qt drops a command still waiting when the
    // window is destroyed.
    QMetaObject::invokeMethod(
        this, [this, id] { handle("VeqtalerCtr::OnCommand", [this, id] { command(id); }); }, Qt::QueuedConnection);
}

void VeqtalerCtr::command(int id) {
    switch (id) {
        case vqctr::CmdRefresh: OnModelChanged(); break;
        case vqctr::CmdResetSession: resetSession(); break;
        case vqctr::CmdEditNextComment: OnReturnListComments(); break;
        case vqctr::CmdShowPendingMessage:
            // exchange empties the member before the box opens, so a second command that arrives
            // meanwhile finds nothing to show.
            if (!m_pendingMessage.empty()) platform::showMessage(std::exchange(m_pendingMessage, {}));
            break;
        default: break;
    }
}

// Only the first notice posts a refresh; those that follow before the event loop gets to it return
// here. Five changes in a row thus rebuild the lists once, not five times.
void VeqtalerCtr::modelChanged() {
    if (m_refreshPending) return;
    m_refreshPending = true;
    post(vqctr::CmdRefresh);
}

void VeqtalerCtr::OnTimer() {
    model()->onTimer();
    // A pending refresh updates the display and the buttons itself, so the tick leaves both to it.
    if (!m_refreshPending) {
        updateRunningDisplay();
        updateButtons();
    }
}

// The order counts: both list refreshes read m_fitColumnsPending, so it is cleared after them, and
// the messages come once the lists show the new state.
void VeqtalerCtr::OnModelChanged() {
    ++m_refreshCount;
    refreshCommentList();
    updateRunningDisplay();
    showLastResult();
    showAlgaeVolume();
    refreshResultList();
    updateButtons();
    showProcessErrors();
    showValidationWarnings();
    // Cleared before the summary opens: that dialog is modal and runs its own event loop, in which
    // the timer must go on updating this window and new notices must be able to post a refresh.
    m_refreshPending = false;
    m_fitColumnsPending = false;
    showSummaryWhenFinished();
}

// Runs on each tick as well as after a refresh, so it must stay cheap and must not depend on being
// called once per change. Start is enabled only when the model is ready and the lock set by the
// last press has run out.
void VeqtalerCtr::updateButtons() {
    const bool locked = m_startLock.update(static_cast<std::int64_t>(std::time(nullptr)));
    const bool enabled = model()->isReadyForNextTask() && !locked;
    // Beeps only on the step from disabled to enabled, and only after Start was pressed in this
    // session; opening the window or resetting stays silent.
    if (enabled && !m_startEnabled && m_startPressed) QApplication::beep();
    m_startEnabled = enabled;
    m_start->setEnabled(enabled);
    const QString reason = enabled ? QString() : q(vqctr::startBlockedReason(*model()));
    m_start->setToolTip(reason);
    // Compared first because this runs ten times a second and the text seldom changes.
    if (m_startReason->text() != reason) m_startReason->setText(reason);
    m_startReason->setVisible(!reason.isEmpty());
    m_start->setStyleSheet(enabled ? "QPushButton { color: black; background-color: rgb(0, 255, 0); }"
                                   : "QPushButton { color: rgb(220, 220, 220); background-color: rgb(255, 0, 0); }");
    // The parameters are open while samples can still be added and again once the session is
    // finished, but not in the middle of it.
    m_parameters->setEnabled(model()->canAddSample() || model()->isSessionFinished());
    m_reset->setEnabled(model()->isSessionStarted());
}

void VeqtalerCtr::showProcessErrors() {
    // The count is taken on each call, even when no message is due, because it stands left of the
    // &&. The flag falls with the first message, so a port that keeps failing does not open one
    // box after another.
    if (model()->takeFailedConnects() != 0 && m_connectMessageArmed) {
        m_connectMessageArmed = false;
        platform::showMessage(text(33391));
    }
    // Fetched once before the two branches, since either message may have to carry it.
    const std::string kept = model()->takeSetAsideNotice();
    if (model()->takeStartRefusedAsBusy()) {
        // Another program held the database while the measurement ran: its step is due again.
        platform::showMessage(vqctr::withSetAsideNotice(vqctr::errorText(errorCode(ImportError::DatabaseBusy)), kept),
                              platform::MessageIcon::Warning);
    }
    if (model()->takeFailedMeasurements() != 0) {
        const int first = model()->takeErrorCode(false);
        const int last = model()->takeErrorCode(true);
        platform::showMessage(vqctr::withSetAsideNotice(vqctr::failedMeasurementMessage(first, last), kept));
    }
}

void VeqtalerCtr::showValidationWarnings() {
    CVeqtalValidationInfo* info = model()->getValidationInfo();
    if (!info) return;
    const std::string warnings = vqctr::validationWarnings(*info);
    if (!warnings.empty()) platform::showMessage(warnings, platform::MessageIcon::Warning);
}

// m_summaryShown follows the finished state, so the summary opens only on the change from
// unfinished to finished. When the state falls back, as for a new session, the flag falls too and
// the next finish shows the summary again.
void VeqtalerCtr::showSummaryWhenFinished() {
    const bool finished = model()->isSessionFinished();
    if (finished == m_summaryShown) return;
    // Set before the modal dialog opens; a refresh that runs inside its event loop then returns
    // above instead of opening a second summary.
    m_summaryShown = finished;
    if (finished) {
        CVeqtalSummary summary(m_control, this);
        summary.DoModal();
    }
}

// Without a configured port no connection is tried.
void VeqtalerCtr::autoConnect() {
    const std::string port = m_control.configuredPort();
    if (!port.empty()) model()->connect(port);
}

void VeqtalerCtr::OnStart() {
    // Removes an open editor without storing its text; only editorClosed stores.
    endEdit();
    ParamSet params;
    if (model()->isNextTaskStdInit1()) {
        CAlgaeVolumeDlg volume;
        // Cancel starts nothing.
        if (volume.DoModal() != 1) return;
        params.set("std_init1_algaevolume", Variant(volume.getVolume()));
    }
    // The busy flag is asked for only when the start failed, so after a successful start it stays
    // for showProcessErrors. A start that failed for another reason goes on below and locks the
    // button like a successful one.
    if (!model()->startMeasurement(params) && model()->takeStartRefusedAsBusy()) {
        // Another program holds the database: the task stays due, Start stays as it was.
        platform::showMessage(vqctr::errorText(errorCode(ImportError::DatabaseBusy)), platform::MessageIcon::Warning);
        return;
    }
    // Pressed before updateButtons, so the button goes off now and not with the next tick;
    // m_startPressed arms the beep for when Start is ready again.
    m_startLock.press();
    m_startPressed = true;
    updateButtons();
}

void VeqtalerCtr::resetSession() {
    // The row numbers belong to the old session; if they were kept, the same rows of the new one
    // would not be scrolled to.
    m_revealedRows.clear();
    model()->resetSession();
    endEdit();
    {
        // Each removed tab can move the selection and would call OnSelchangeTab, which would read
        // samples of a session just reset.
        const QSignalBlocker block(m_tabs);
        while (m_tabs->count() > 0) m_tabs->removeTab(0);
    }
    m_currentRow = -1;
    m_results->clear();
    setVolumeBold(false);
    m_volumeHighlighted = false;
    m_startLock.reset();
    m_startPressed = false;
    for (QLineEdit* field : {m_resultType, m_resultTime, m_resultConc, m_resultTrans, m_resultGenty}) field->clear();
    m_nextStep->clear();
    // Must go together with the text field: updateRunningDisplay compares against this copy, and a
    // new session that starts with the same step would otherwise leave the field empty.
    m_lastNextStepText.clear();
    addPlaceholderTab();
    // The tab just added has number 0, and this is the sample it stands for.
    model()->addSample();
    autoConnect();
}

void VeqtalerCtr::OnParam() {
    // While the process is busy the click is only logged; the parameters stay as they are.
    if (!model()->isProcessReady()) {
        ZYN_LOG(LoggerInterface::WARN, "VeqtalerCtr::OnParam", "process is busy");
        return;
    }
    // The main window's parameter editing; where it has none, the tox-test parameter sheet.
    const auto& send = m_control.services().sendToMainWindow;
    if (!send || !send(vqctr::CmdEditParameters)) (void)model()->getParameter();
    // The settings may have changed in the dialog, so the Hmax line is built anew.
    showHmax();
}

// Runs for the Hide button and for Escape alike. The timer and the registration with the model
// stay in place, so a running session goes on while the window is hidden; only the destructor ends
// them.
void VeqtalerCtr::done(int result) {
    endEdit();
    if (m_control.services().postToMainWindow) m_control.services().postToMainWindow(vqctr::CmdHidden);
    QDialog::done(result);
}

bool VeqtalerCtr::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_comments && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            handle("VeqtalerCtr::OnReturnListComments", [this] { OnReturnListComments(); });
            // Swallows the key, so neither the table nor the dialog acts on it a second time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- progress display ----------------------------------------------------------------------------

void VeqtalerCtr::setRange(unsigned upper, int lower) {
    // The upper limit comes first in this method but second in Qt's. Both are narrowed to 16 bits,
    // so limits must lie between -32768 and 32767 to pass unchanged.
    m_progress->setRange(static_cast<std::int16_t>(lower), static_cast<std::int16_t>(upper));
    // repaint draws at once, so the bar moves even while the caller keeps the event loop from
    // running; setPos and setText do the same.
    m_progress->repaint();
}

void VeqtalerCtr::setPos(int pos) {
    // Qt ignores a value outside the current range, so setRange has to come before the positions
    // that need it.
    m_progress->setValue(pos);
    m_progress->repaint();
}

void VeqtalerCtr::setText(const std::string& value) {
    m_progressText->setText(q(value));
    m_progressText->repaint();
}

// --- sample tabs and comments --------------------------------------------------------------------

void VeqtalerCtr::addPlaceholderTab() {
    const int index = m_tabs->addTab(qtext(33384));
    // The tab keeps its index as sample number, which holds only as long as tabs and samples are
    // added in pairs and in the same order. The placeholder text stays until refreshCommentList,
    // with this tab selected, writes the sample's name.
    m_tabs->setTabData(index, index);
}

void VeqtalerCtr::initTabs() {
    {
        // Adding the first tab selects it and would call OnSelchangeTab, which would ask the model
        // for a sample that is added only afterwards.
        const QSignalBlocker block(m_tabs);
        addPlaceholderTab();
    }
    model()->addSample();
}

// Gives -1 when no tab is selected or its data is no number; callers test for a negative value
// before they convert to unsigned.
int VeqtalerCtr::selectedSample() const {
    const int tab = m_tabs->currentIndex();
    if (tab < 0) return -1;
    bool ok = false;
    const int sample = m_tabs->tabData(tab).toInt(&ok);
    return ok ? sample : -1;
}

void VeqtalerCtr::OnSelchangeTab() {
    // The editor lies over a row of the sample shown before; left open, its text would go to the
    // newly selected one.
    endEdit();
    refreshCommentList();
}

void VeqtalerCtr::refreshCommentList() {
    const int s = selectedSample();
    if (s < 0) return;
    const unsigned sample = static_cast<unsigned>(s);
    m_tabs->setTabText(m_tabs->currentIndex(), q(model()->getSampleName(sample)));
    const CVeqtalSample::CommentList comments = model()->getSampleComments(sample);
    m_comments->setRowCount(static_cast<int>(comments.size()));
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const int row = static_cast<int>(i);
        for (int column = 0; column < 2; ++column) {
            // Existing items are reused, so a refresh changes only texts and keeps the current
            // cell.
            if (!m_comments->item(row, column)) m_comments->setItem(row, column, new QTableWidgetItem);
        }
        m_comments->item(row, 0)->setText(q(comments[i].first));
        const std::string value = comments[i].second.getAsString(std::string());
        // Numeric comments are shown in another form than they are stored in; applyComments turns
        // them back when it reads the table.
        m_comments->item(row, 1)->setText(
            q(model()->isNumericComment(sample, row) ? vqctr::shownNumericComment(value) : value));
        m_comments->item(row, 1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    if (m_fitColumnsPending) fitCommentColumns();
}

// Column 1 stretches to the remaining width, so only the name column is fitted.
void VeqtalerCtr::fitCommentColumns() { m_comments->resizeColumnToContents(0); }

void VeqtalerCtr::OnClickListComments(int row, int column) {
    if (m_editor && m_editRow == row) return;  // the second click of a double click
    m_editRow = row;
    m_editColumn = -1;
    if (row < 0) return;
    m_editColumn = column;
    startCellEdit(row, column);
}

void VeqtalerCtr::OnDblclkListComments(int row, int column) {
    // Makes startCellEdit take the row as already clicked, so a double click opens the editor at
    // once, without an earlier click on that row.
    m_lastClickedRow = m_comments->currentRow();
    OnClickListComments(row, column);
}

// Serves both the Return key and the posted step to the next row. Setting m_lastClickedRow to the
// same row passes the check in startCellEdit; with no current row, row is -1 and nothing opens.
void VeqtalerCtr::OnReturnListComments() {
    const int row = m_comments->currentRow();
    m_editRow = row;
    m_editColumn = 1;
    m_lastClickedRow = row;
    startCellEdit(row, 1);
}

// A first click only marks the row, the next one on the same row edits. With row 0 clicked last, a
// click on row 2 only stores 2; a second click there, in column 1, opens the editor. Column 0 is
// never edited, but a click on it counts as the first one.
void VeqtalerCtr::startCellEdit(int row, int column) {
    if (row >= 0 && row == m_lastClickedRow && column == 1 && row < m_comments->rowCount()) editText(row);
    m_lastClickedRow = row;
}

void VeqtalerCtr::editText(int row) {
    // Comments can be changed only while the model still accepts samples; after that the user gets
    // a message and no editor.
    if (!model()->canAddSample()) {
        platform::showMessage(text(40176));
        return;
    }
    // Comes before the two assignments below because endEdit sets row and column back to -1.
    endEdit();
    m_editRow = row;
    m_editColumn = 1;
    QTableWidgetItem* item = m_comments->item(row, 1);
    const std::string current = item ? item->text().toStdString() : std::string();
    // Scrolls first, as the rectangle read next is relative to the visible part of the table and
    // places the editor.
    m_comments->scrollToItem(item);
    const QRect cell = m_comments->visualItemRect(item);
    auto* editor = new KommentarComboBox(current, KommentarComboBox::kRightAligned, m_comments->viewport(),
                                         vqctr::IdCommentEditor, cell.height(), [this] {
                                             // The editor reports its closing from its own event
                                             // handling, and editorClosed deletes it. The call is
                                             // queued so that the editor is not destroyed while
                                             // its code is still running.
                                             QMetaObject::invokeMethod(
                                                 this,
                                                 [this] { handle("VeqtalerCtr::OnSetFocusListComments", [this] { editorClosed(); }); },
                                                 Qt::QueuedConnection);
                                         });
    m_editor = editor;
    editor->setGeometry(cell);
    const int index = model()->getCommentIndex(row);
    if (index < 0) {
        ZYN_LOG(LoggerInterface::WARN, "TVeqtalerCtr::editText", "Ungültiger Index");
    } else {
        // Entry 0 is the present text and the earlier ones follow from 1. With "B" in the cell and
        // "A", "B" in the store, the list reads B, A, B and entry 2 is selected; without a match
        // the selection stays at 0.
        editor->addItem(q(current));
        int selected = 0;
        if (KommentarParserInterface* store = history()) {
            try {
                int at = 1;
                for (const std::string& earlier : store->getKommentare("vq", index).getComments()) {
                    editor->addItem(q(earlier));
                    if (earlier == current) selected = at;
                    ++at;
                }
            } catch (const YXOLiteException& e) {
                YXO_DUMP_EXCEPTION(e, "VeqtalerCtr::editText");  // no earlier texts offered
            }
        }
        editor->setCurrentIndex(selected);
        // Assumes that editing moves on to the next row; editorClosed takes this back on cancel,
        // on a refused value or when the close was not confirmed.
        m_continueEditing = true;
    }
    editor->show();
    editor->setFocus();
}

void VeqtalerCtr::editorClosed() {
    // The call was queued, so a tab change, a start or a reset may have removed the editor in the
    // meantime.
    if (!m_editor) return;
    KommentarComboBox* editor = m_editor;
    if (editor->isCancelled()) {
        m_continueEditing = false;
    } else {
        const std::string value = editor->getText();
        QTableWidgetItem* item = m_editRow >= 0 ? m_comments->item(m_editRow, 1) : nullptr;
        // An unchanged text is neither stored nor passed on, but m_continueEditing keeps its
        // value, so Return can walk down the rows without changing them.
        if (m_editColumn == 1 && item && value != item->text().toStdString()) {
            const int s = selectedSample();
            bool commit = false;
            if (s >= 0 && model()->isNumericComment(static_cast<unsigned>(s), m_editRow)) {
                commit = vqctr::acceptsNumericComment(value);
                m_continueEditing = commit;
                if (!commit) {
                    const QTableWidgetItem* name = m_comments->item(m_editRow, 0);
                    // Only kept here and shown by a posted command, so the box opens after this
                    // method has removed the editor. The cell keeps its old value.
                    m_pendingMessage = typednum::typedRefusal(name ? name->text().toStdString() : std::string(), value);
                    post(vqctr::CmdShowPendingMessage);
                }
            } else {
                m_continueEditing = true;
                const int index = model()->getCommentIndex(m_editRow);
                KommentarParserInterface* store = history();
                bool stored = false;
                if (index < 0) {
                    ZYN_LOG(LoggerInterface::WARN, "VeqtalerCtr::OnSetFocusListComments", "Ungültiger Index");
                } else if (store) {
                    KommentarFeld field;
                    // The field name is built from the index, so index 3 is stored as "comment3".
                    field.name = "comment" + std::to_string(index);
                    field.value = Variant(value);
                    try {
                        stored = store->setKommentar("vq", field);
                    } catch (const YXOLiteException& e) {
                        YXO_DUMP_EXCEPTION(e, "VeqtalerCtr::OnSetFocusListComments");
                    }
                }
                // A free text reaches the sample only if the store took it. With no store, a
                // negative index or a failed write, the cell keeps its old text and editing does
                // not go on to the next row.
                if (!stored) {
                    editor->resetValue();
                    endEdit();
                    return;
                }
                commit = true;
            }
            if (commit) {
                const bool numeric = s >= 0 && model()->isNumericComment(static_cast<unsigned>(s), m_editRow);
                // Converts to the stored form and back, so the cell reads just as the next refresh
                // will write it. It must be set before applyComments, which takes the values from
                // the table.
                item->setText(q(numeric ? vqctr::shownNumericComment(vqctr::storedNumericComment(value)) : value));
                applyComments();
            }
        }
    }
    if (!editor->isConfirmed()) m_continueEditing = false;
    if (m_continueEditing) {
        // Worked out before endEdit, which sets m_editRow to -1. In a table of five rows, row 4
        // gives 5, which is not below the row count, so editing ends there.
        const int nextRow = m_editRow + 1;
        if (nextRow < m_comments->rowCount()) {
            m_comments->setCurrentCell(nextRow, 1);
            // Posted so that the next editor opens only after this one is gone and the table has
            // the focus back.
            post(vqctr::CmdEditNextComment);
        } else {
            m_continueEditing = false;
        }
    }
    endEdit();
    m_comments->setFocus();
}

// Hands the whole table to the model, not just the edited row, so each cell must hold its final
// text by now.
void VeqtalerCtr::applyComments() {
    const int s = selectedSample();
    if (s < 0) return;
    const unsigned sample = static_cast<unsigned>(s);
    const std::string nameBefore = model()->getSampleName(sample);
    CVeqtalSample::CommentList comments;
    for (int row = 0; row < m_comments->rowCount(); ++row) {
        const QTableWidgetItem* name = m_comments->item(row, 0);
        const QTableWidgetItem* value = m_comments->item(row, 1);
        const std::string shown = value ? value->text().toStdString() : std::string();
        comments.emplace_back(name ? name->text().toStdString() : std::string(),
                              Variant(model()->isNumericComment(sample, row) ? vqctr::storedNumericComment(shown) : shown));
    }
    model()->setSampleComments(comments, sample);
    // The name is read before and after because the comments can change it. A changed name appends
    // a further tab together with its sample, which keeps tab numbers and sample numbers equal.
    if (model()->getSampleName(sample) != nameBefore) {
        {
            const QSignalBlocker block(m_tabs);
            addPlaceholderTab();
        }
        // The next refresh fits the columns of both lists once to the new texts.
        m_fitColumnsPending = true;
        model()->addSample();
    }
}

// Null while no cell is being edited; the pointer is valid only until the next endEdit.
KommentarComboBox* VeqtalerCtr::editor() const { return m_editor; }

// Deletes the editor at once and stores nothing, so it must not be called from within the editor's
// own event handling. Calling it with no editor open does nothing.
void VeqtalerCtr::endEdit() {
    if (!m_editor) return;
    delete m_editor.data();
    m_editor = nullptr;
    m_editRow = -1;
    m_editColumn = -1;
}

// --- results and status --------------------------------------------------------------------------

void VeqtalerCtr::initResultColumns() {
    QStringList headers;
    // Eleven headers in column order; the widths below belong to them one by one, and
    // refreshResultList counts on the same number when it fits the columns.
    for (std::uint32_t id : {33385u, 33399u, 33375u, 33376u, 33377u, 33378u, 33379u, 33380u, 33381u, 33382u, 33383u}) {
        headers << qtext(id);
    }
    m_results->setHeaderLabels(headers);
    const int widths[] = {95, 60, 70, 130, 30, 100, 100, 100, 100, 100, 100};
    for (int c = 0; c < 11; ++c) m_results->setColumnWidth(c, widths[c]);
}

void VeqtalerCtr::refreshResultList() {
    const std::vector<CVeqtalTaskRow> rows = model()->getTaskRows();
    // Selection and scroll position are kept as numbers, because clear deletes the items
    // themselves.
    const int selected = m_results->currentItem() ? m_results->indexOfTopLevelItem(m_results->currentItem()) : -1;
    const int top = m_results->verticalScrollBar()->value();
    m_results->clear();
    m_runningIncubations.clear();
    const int next = model()->getNextTaskResultId();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CVeqtalTaskRow& row = rows[i];
        const int id = static_cast<int>(row.resultId.getAsDouble(-1.0));
        const bool incubating = model()->hasIncubationStart(id);
        // Stores the row number beside the id so that updateRunningDisplay can write the elapsed
        // time without a search. It matches the list because each item is appended in the order of
        // the rows.
        if (incubating) m_runningIncubations.emplace_back(id, static_cast<int>(i));
        auto* item = new QTreeWidgetItem(m_results);
        const std::vector<std::string> cells = vqctr::resultCells(row);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            item->setText(static_cast<int>(c), q(cells[c]));
            if (c == 1 || c >= 5) item->setTextAlignment(static_cast<int>(c), Qt::AlignRight | Qt::AlignVCenter);
        }
        const int icon = vqctr::resultIcon(row, next, incubating);
        // Without a row marked as next, m_currentRow keeps its last value, so it is checked
        // against the row count before use.
        if (icon == vqctr::IconNext) m_currentRow = static_cast<int>(i);
        if (icon != vqctr::IconNone) item->setIcon(0, vqctr::listIcon(icon));
    }
    if (m_fitColumnsPending) {
        for (int c = 1; c < 11; ++c) m_results->resizeColumnToContents(c);
    }
    m_results->verticalScrollBar()->setValue(top);
    if (selected >= 0 && selected < m_results->topLevelItemCount()) {
        m_results->setCurrentItem(m_results->topLevelItem(selected));
    }
    const ParamSet params = model()->getLastMeasurementParams();
    if (params.contains("rowcount")) {
        // Used as the row index of the last measurement, although the key reads like a count.
        const int r = params.get("rowcount", true).getAsInt(-1);
        if (r >= 0 && r < m_results->topLevelItemCount()) {
            // insert reports true only the first time a row turns up, so a later refresh does not
            // jump back to it. The scroll after it then brings the row of the next task into view,
            // and that one wins.
            if (m_revealedRows.insert(r).second) m_results->scrollToItem(m_results->topLevelItem(r));
            if (m_currentRow >= 0 && m_currentRow < m_results->topLevelItemCount()) {
                m_results->scrollToItem(m_results->topLevelItem(m_currentRow));
            }
        }
    }
}

void VeqtalerCtr::showLastResult() {
    const ParamSet params = model()->getLastMeasurementParams();
    // Before the first measurement the key is missing and the fields stay as they are.
    if (!params.contains("rowcount")) return;
    const int r = params.get("rowcount", true).getAsInt(-1);
    const std::vector<CVeqtalTaskRow> rows = model()->getTaskRows();
    if (r < 0 || r >= static_cast<int>(rows.size())) return;
    const double time = params.get("datetimeMND", true).getAsDouble(0.0);
    // A time of 0 means that none was given, and the field is left empty.
    m_resultTime->setText(time != 0.0 ? q(vqctr::formatOleTime(time)) : QString());
    const CVeqtalTaskRow& row = rows[static_cast<std::size_t>(r)];
    m_resultConc->setText(q(row.conc.getAsString(std::string())));
    m_resultTrans->setText(q(row.trans.getAsString(std::string())));
    m_resultGenty->setText(q(row.genty.getAsString(std::string())));
    m_resultType->setText(q(row.longText));
}

// Sets the blue colour along with the bold font; the empty style sheet gives the field its normal
// look back.
void VeqtalerCtr::setVolumeBold(bool bold) {
    QFont font = m_volume->font();
    font.setBold(bold);
    m_volume->setFont(font);
    m_volume->setStyleSheet(bold ? "QLineEdit { color: rgb(0, 0, 255); }" : QString());
}

void VeqtalerCtr::showAlgaeVolume() {
    std::string line = text(33389);
    double volume = 0.0;
    if (model()->getStdInit2AlgaeVolume(volume)) {
        char buffer[160];
        // Text 33390 serves as the printf format, so each translation must contain exactly one
        // floating-point conversion and write a literal percent sign as %%. A longer result is cut
        // at 159 characters.
        std::snprintf(buffer, sizeof buffer, text(33390).c_str(), volume);
        line = buffer;
        // Nothing here takes the highlight back; only resetSession does.
        setVolumeBold(true);
        m_volumeHighlighted = true;
    }
    m_volume->setText(q(line));
}

// Called on each tick and in each refresh. The incubation times and the countdown are written each
// time, the next-step text only when it changes.
void VeqtalerCtr::updateRunningDisplay() {
    const double now = localOleNow();
    for (const auto& [id, row] : m_runningIncubations) {
        const double start = model()->getIncubationStart(id);
        // The row numbers come from the last refreshResultList and hold until it rebuilds the
        // list.
        QTreeWidgetItem* item = m_results->topLevelItem(row);
        if (start > 0.0 && item) item->setText(1, q(vqctr::incubationText(start, now)));
    }
    const std::string nextText = model()->getNextTaskText();
    const int seconds = model()->getSecondsToNextTask();
    const vqctr::CountdownColour colour = vqctr::countdownColour(seconds, m_startPressed, nextText);
    if (colour == vqctr::CountdownColour::None) {
        m_countdown->clear();
        m_countdown->setStyleSheet(QString());
    } else {
        m_countdown->setText(q(vqctr::countdownText(seconds)));
        m_countdown->setStyleSheet(colour == vqctr::CountdownColour::Red      ? "QLabel { background: rgb(255, 0, 0); color: white; }"
                                   : colour == vqctr::CountdownColour::Yellow ? "QLabel { background: rgb(255, 255, 0); }"
                                                                              : "QLabel { background: rgb(0, 255, 0); }");
    }
    // Setting the text again ten times a second would undo the user's selection and scroll
    // position and repeat the marking for nothing.
    if (nextText == m_lastNextStepText) return;
    m_lastNextStepText = nextText;
    m_nextStep->setPlainText(q(nextText));
    const vqctr::NextStepHighlights spans = vqctr::nextStepHighlights(nextText);
    auto mark = [&](const vqctr::TextSpan& span, const QColor& colourOfSpan) {
        if (span.length <= 0) return;
        // The spans count bytes of the UTF-8 text; the editor counts characters, a line end
        // ("\r\n") as one.
        auto characters = [](const char* text, int bytes) {
            return QString::fromUtf8(text, bytes).replace(QLatin1String("\r\n"), QLatin1String("\n")).size();
        };
        // In "Öl\r\n30" the 30 starts at byte 5, since Ö takes two bytes and the line end two
        // more, but at position 3 in the editor.
        const int start = characters(nextText.data(), span.start);
        const int length = characters(nextText.data() + span.start, span.length);
        // characterCount includes the closing paragraph mark: ten characters count as 11, so an
        // end at 10 is accepted and 11 is refused.
        if (start + length >= m_nextStep->document()->characterCount()) return;
        QTextCursor cursor(m_nextStep->document());
        cursor.setPosition(start);
        // KeepAnchor leaves the start where it was, so the range between the two positions is
        // selected and only it gets the format.
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setFontWeight(QFont::Bold);
        format.setForeground(colourOfSpan);
        cursor.mergeCharFormat(format);
    };
    mark(spans.prefix, QColor(0, 0, 255));
    mark(spans.seconds, QColor(255, 0, 0));
    m_nextStep->moveCursor(QTextCursor::Start);
}

void VeqtalerCtr::showHmax() { m_hmax->setText(q(vqctr::hmaxLine(m_control.vqSettings()))); }

// The window comes back hidden, but its constructor has already started the timer and, with a port
// configured, the connection, so the session is live before it is first shown. Qt::Window makes it
// a window of its own despite the parent.
std::unique_ptr<CDeviceWindowInterface> makeVeqtalControlWindow(QWidget* parent, VeqtalControl& control) {
    auto* window = new VeqtalerCtr(parent, control);
    window->setWindowFlag(Qt::Window);
    window->hide();
    return makeDeviceWindow(window);
}
