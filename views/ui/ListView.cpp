#include "views/ui/ListView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "calc/EternalFPInterface.h"
#include "model/ZynModel.h"
#include "model/ZynModelInterface.h"
#include "model/ZynModelSynced.h"
#include "platform/Document.h"
#include "platform/ui/MdiFrame.h"
#include "services/AccessCheck.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "views/ViewUpdateHint.h"
#include "views/ZynViewDef.h"
#include "views/ui/SelectDyeCorrection.h"
#include "views/ui/ViewEditorDialogs.h"
#include "services/UnitCatalogue.h"

namespace {

CNLSHelperInterface* dateFormatter() {
    static CWinNLSHelper helper;
    return &helper;
}

QIcon rowIcon(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(pixmap);
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Holds a widget's repaints back until released; the widget is then told what to repaint.
class HeldRepaints {
public:
    explicit HeldRepaints(QWidget* widget) : m_widget(widget) {
        if (m_widget) m_widget->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    ~HeldRepaints() { release(); }
    HeldRepaints(const HeldRepaints&) = delete;
    HeldRepaints& operator=(const HeldRepaints&) = delete;
    void release() {
        if (m_widget) m_widget->setAttribute(Qt::WA_UpdatesDisabled, false);
        m_widget = nullptr;
    }

private:
    QWidget* m_widget;
};

// The column header of the list; its size hint, which the table asks at every layout (every new
// row), is measured again only when the texts, their number, the font or the style change.
class SteadyHeader : public QHeaderView {
public:
    explicit SteadyHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        setSectionsClickable(true);
        setHighlightSections(true);
        connect(this, &QHeaderView::sectionCountChanged, this, [this] { m_hint = QSize(); });
    }
    void setModel(QAbstractItemModel* model) override {
        if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
        QHeaderView::setModel(model);
        m_hint = QSize();
        if (!model) return;
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { m_hint = QSize(); });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_hint = QSize(); });
        connect(model, &QAbstractItemModel::layoutChanged, this, [this] { m_hint = QSize(); });
    }
    QSize sizeHint() const override {
        if (!m_hint.isValid()) m_hint = QHeaderView::sizeHint();
        return m_hint;
    }

protected:
    void changeEvent(QEvent* event) override {
        m_hint = QSize();
        QHeaderView::changeEvent(event);
    }
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_hint = QSize();
        return QHeaderView::viewportEvent(event);
    }

private:
    mutable QSize m_hint;
};

// The list's vertical scroll bar. A new row changes its range and value; the styles draw the
// slider and the groove the same all along the bar, so only where an end of the slider was and
// is looks different, and only that is painted again (a paint of the whole bar costs more than
// the rest of a new row's painting: the raster engine hands long fills to a thread pool).
// Anything else (its size, state, look, a range that starts or ends) repaints it whole.
class SteadyScrollBar : public QScrollBar {
public:
    explicit SteadyScrollBar(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    void sliderChange(SliderChange change) override {
        const QRect before = m_slider;
        const bool usableBefore = m_usable;
        QStyleOptionSlider option;
        initStyleOption(&option);
        m_slider = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
        m_usable = minimum() < maximum();
        if (change == SliderOrientationChange || before.isNull() || m_slider.isNull() || usableBefore != m_usable ||
            style()->styleHint(QStyle::SH_ScrollBar_Transient, &option, this)) {
            QScrollBar::sliderChange(change);
            return;
        }
        // The stretch of the bar between an end's old and new place; styles draw an edge up to
        // two pixels beyond the slider's rectangle.
        constexpr int kEdge = 2;
        constexpr int kShortStretch = 95;
        const bool vertical = orientation() == Qt::Vertical;
        QRegion changed;
        auto stretch = [&](int from, int to) {
            if (from == to) return;
            const int low = std::min(from, to) - kEdge, high = std::max(from, to) + kEdge;
            changed |= vertical ? QRect(0, low, width(), high - low + 1) : QRect(low, 0, high - low + 1, height());
        };
        stretch(vertical ? before.top() : before.left(), vertical ? m_slider.top() : m_slider.left());
        stretch(vertical ? before.bottom() : before.right(), vertical ? m_slider.bottom() : m_slider.right());
        if ((vertical ? before.width() != m_slider.width() : before.height() != m_slider.height())) changed = rect();
        // Both ends as one stretch while it is short: under a clip of several rectangles Qt
        // hands the spans of every pixel row of the groove that the style draws to its thread
        // pool, under one rectangle it does so only from 96 rows on.
        if (changed.rectCount() > 1 && changed.boundingRect().height() <= kShortStretch) changed = changed.boundingRect();
        if (!changed.isEmpty()) update(changed);
    }

private:
    QRect m_slider;
    bool m_usable = false;
};

}  // namespace

// --- the table ----------------------------------------------------------------------------

ViewDefTableModel::ViewDefTableModel(QObject* parent)
    : QAbstractTableModel(parent), m_plainIcon(rowIcon(QColor(0xb0, 0xb0, 0xb0))),
      m_recalculatedIcon(rowIcon(QColor(0xe0, 0x80, 0x00))) {}

std::vector<ViewDefTableModel::Column> ViewDefTableModel::readColumns() const {
    std::vector<Column> columns;
    if (!m_viewDef) return columns;
    for (int c = 0; c < m_viewDef->getColumnCount(); ++c) {
        std::string header = m_viewDef->getColumnName(c);
        const std::string unit = m_viewDef->getColumnUnit(c);
        if (!unit.empty()) header += " [" + unit + "]";
        columns.push_back({qs(header), m_viewDef->isColumnDateTime(c)});
    }
    return columns;
}

void ViewDefTableModel::setViewDef(CZynViewDef* viewDef) {
    beginResetModel();
    m_viewDef = viewDef;
    m_columns = readColumns();
    m_rows = m_viewDef ? m_viewDef->getRowCount() : 0;
    endResetModel();
}

bool ViewDefTableModel::refresh() {
    std::vector<Column> columns = readColumns();
    const int rows = m_viewDef ? m_viewDef->getRowCount() : 0;
    if (columns.size() != m_columns.size()) {
        beginResetModel();
        m_columns = std::move(columns);
        m_rows = rows;
        endResetModel();
        return false;
    }
    bool columnsKept = true;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].header != m_columns[c].header || columns[c].dateTime != m_columns[c].dateTime) {
            m_columns = std::move(columns);
            emit headerDataChanged(Qt::Horizontal, 0, static_cast<int>(m_columns.size()) - 1);
            columnsKept = false;
            break;
        }
    }
    if (rows > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows(QModelIndex(), rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (m_rows > 0 && !m_columns.empty()) {
        emit dataChanged(index(0, 0), index(m_rows - 1, static_cast<int>(m_columns.size()) - 1));
    }
    return columnsKept;
}

int ViewDefTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int ViewDefTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant ViewDefTableModel::data(const QModelIndex& index, int role) const {
    if (!m_viewDef || !index.isValid() || index.row() >= m_rows) return {};
    const auto column = static_cast<std::size_t>(index.column());
    if (column >= m_columns.size()) return {};
    switch (role) {
        case Qt::DisplayRole: return qs(m_viewDef->getShownValue(index.row(), index.column(), true));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue((m_columns[column].dateTime ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
        case Qt::DecorationRole: {
            if (column != 0) return {};
            CZynModelInterface* model = m_viewDef->getModel();
            bool recalculated = model && model->isRecalculated(static_cast<unsigned>(index.row()), true);
            return recalculated ? m_recalculatedIcon : m_plainIcon;
        }
        default: return {};
    }
}

QVariant ViewDefTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_columns.size())) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (role == Qt::DisplayRole) return m_columns[static_cast<std::size_t>(section)].header;
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(
            (m_columns[static_cast<std::size_t>(section)].dateTime ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    return {};
}

// --- the view -----------------------------------------------------------------------------

CZyntharViewList::CZyntharViewList(CZynMFCDocInterface& document)
    : DocumentViewBase(*this, document, true), m_table(new ViewDefTableModel(this)) {
    setHorizontalHeader(new SteadyHeader(this));
    setVerticalScrollBar(new SteadyScrollBar(this));
    // The scroll area lays its bars out again at every change of their range, which a new row
    // makes (and raises both, see updateGeometries): only a vertical bar that comes or goes
    // needs it.
    if (metaObject()->indexOfSlot("_q_showOrHideScrollBars()") >= 0 &&
        disconnect(verticalScrollBar(), SIGNAL(rangeChanged(int,int)), this, SLOT(_q_showOrHideScrollBars()))) {
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
                [this, needed = verticalScrollBar()->minimum() < verticalScrollBar()->maximum()](int min, int max) mutable {
                    if ((min < max) == needed) return;
                    needed = min < max;
                    QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
                });
    }
    setModel(m_table);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setShowGrid(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setDefaultSectionSize(100);
    horizontalHeader()->setSectionsClickable(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (m_viewDef) m_viewDef->sortByColumn(column);
    });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_showingMarks || m_selectionPosted) return;
        m_selectionPosted = true;
        QTimer::singleShot(0, this, [this] { takeOverSelection(); });
    });
    onCommand(kCopy, [this](platform::CommandId) { copyToClipboard(); });
    onCommand(kDataFieldsSelection, [this](platform::CommandId) { dataFieldsSelection(); });
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QWidget::customContextMenuRequested, this, [this] {
        QMetaObject::invokeMethod(this, [this] { dataFieldsSelection(); }, Qt::QueuedConnection);
    });
    // An empty list has nothing to copy.
    CommandTarget::onUpdate(kCopy, [this](platform::CommandState& s) { s.enable(m_viewDef && m_table->rowCount() > 0); });
    // The first update binds the view and lays out its columns.
    onUpdate(nullptr);
}

CZyntharViewList::~CZyntharViewList() {
    // The table must not ask a view definition that is going.
    m_table->setViewDef(nullptr);
}

void CZyntharViewList::applyDescription() {
    try {
        m_viewDef->setViewDescription("list", m_descriptionName);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "CZyntharViewList::OnUpdate");
    }
}

CZynModel* CZyntharViewList::followingRows() const {
    auto* synced = m_viewDef ? dynamic_cast<CZynModelSynced*>(m_viewDef->getModel()) : nullptr;
    CZynModel* rows = synced ? synced->getCopy() : nullptr;
    return rows && !rows->isSorted() ? rows : nullptr;
}

// The table made from the view's description, or refreshed from its model; false when its
// columns changed.
bool CZyntharViewList::refreshTable() {
    if (m_viewDef) {
        CZynModelInterface* model = m_viewDef->getModel();
        if (model && (model->getSelectFrom() != m_appliedFrom || model->getSelectTo() != m_appliedTo)) {
            // Column titles may name parameters of the range; a sort stays as it is.
            if (m_viewDef->getColumnCount() == 0) {
                applyDescription();
            } else {
                try {
                    m_viewDef->refreshColumns();
                } catch (const YXOLiteException& e) {
                    YXO_DUMP_EXCEPTION(e, "CZyntharViewList::OnUpdate");
                }
            }
            m_appliedFrom = model->getSelectFrom();
            m_appliedTo = model->getSelectTo();
        }
        // Rows the table loses or gains change Qt's selection, not the marks: the marks are the
        // model's, shown again after the refresh.
        m_showingMarks = true;
        const bool columnsKept = m_table->refresh();
        m_showingMarks = false;
        return columnsKept;
    }
    m_viewDef = std::make_unique<CZynViewDef>(document().getModel(), dateFormatter());
    applyDescription();
    if (CZynModelInterface* model = m_viewDef->getModel()) {
        m_appliedFrom = model->getSelectFrom();
        m_appliedTo = model->getSelectTo();
    }
    m_table->setViewDef(m_viewDef.get());
    return true;
}

void CZyntharViewList::onUpdate(const CViewUpdateHint* hint) {
    if (!bindUnitType()) return;
    if (hint && hint->getCode() == CViewUpdateHint::Descriptions &&
        (hint->getText() == "*" || hint->getText() == m_descriptionName) && m_viewDef) {
        m_table->setViewDef(nullptr);
        m_viewDef.reset();
        m_columnsSized = false;
    }
    std::vector<int> widths;
    for (int c = 0; c < m_table->columnCount(); ++c) widths.push_back(columnWidth(c));
    // New data keep the newest row in sight while the view shows the end of the list. The
    // scroll range follows the rows only with the next layout, which is done first when due.
    const bool newData = hint && hint->getCode() == CViewUpdateHint::NewData;
    if (newData) executeDelayedItemsLayout();
    const bool followNewest = newData && verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    // Rows a following load kept keep their pixels: only the rows from the first changed one on
    // are painted again, and a view that follows the newest row moves the kept rows' pixels up
    // by the rows that came. Anything else repaints the view.
    CZynModel* rows = followingRows();
    int left = 0, kept = 0;
    const bool partial = newData && rows && m_shownLoadKnown && isVisible() && viewport()->updatesEnabled() &&
                         rows->keptRowsSince(m_shownLoad, left, kept) && left == 0 &&
                         verticalHeader()->hiddenSectionCount() == 0 &&
                         verticalHeader()->length() == m_table->rowCount() * verticalHeader()->defaultSectionSize();
    const QPoint offsets(horizontalOffset(), verticalOffset());
    const QSize shown = viewport()->size();
    const QItemSelection shownMarks = selectionModel()->selection();
    const QModelIndex current = currentIndex();
    HeldRepaints held(partial ? viewport() : nullptr);
    const bool columnsKept = refreshTable();
    // Kept columns keep their widths, new ones start at 100.
    for (int c = 0; c < m_table->columnCount(); ++c) {
        setColumnWidth(c, c < static_cast<int>(widths.size()) ? widths[static_cast<std::size_t>(c)] : 100);
    }
    if (!m_columnsSized && m_viewDef) {
        fitColumns();
        m_columnsSized = true;
    }
    fitChangedHeaders();
    const bool marksChanged = showMarks();
    const CZynModel* shownRows = followingRows();
    m_shownLoadKnown = shownRows != nullptr;
    m_shownLoad = shownRows ? shownRows->getLoadCount() : 0;
    if (!partial) {
        // Scrolling to the end lays the new rows out first; a scroll to the row would stop at
        // the end of the range the rows had before.
        if (followNewest && m_table->rowCount() > 0) scrollToBottom();
        viewport()->update();
        return;
    }
    // The scroll range follows the rows now; the layout paints nothing. At the end of the
    // list the layout may move the offset (to the row boundary of the scroll position) without
    // moving the pixels: they are moved after it, and the scroll to the new end moves them on.
    executeDelayedItemsLayout();
    held.release();
    const int laidOut = verticalOffset() - offsets.y();
    const bool moved = !columnsKept || marksChanged || currentIndex() != current ||
                       selectionModel()->selection() != shownMarks || viewport()->size() != shown ||
                       horizontalOffset() != offsets.x() || (laidOut != 0 && !followNewest) ||
                       std::abs(laidOut) >= viewport()->height();
    if (!moved && laidOut != 0) viewport()->scroll(0, -laidOut);
    if (followNewest && m_table->rowCount() > 0) scrollToBottom();
    const int changedFrom = kept * verticalHeader()->defaultSectionSize() - verticalOffset();
    if (moved) {
        viewport()->update();
    } else if (changedFrom < viewport()->height()) {
        viewport()->update(QRect(0, std::max(changedFrom, 0), viewport()->width(), viewport()->height() - std::max(changedFrom, 0)));
    }
}

void CZyntharViewList::updateGeometries() {
    // The table lays the scroll area out here at every layout, which raises the containers of
    // both scroll bars, one above the other, and so repaints both bars whole. The bars change
    // their look themselves; their containers are painted again only when they moved, changed
    // size or came or went.
    QWidget* containers[] = {verticalScrollBar()->parentWidget(), horizontalScrollBar()->parentWidget()};
    struct Shown {
        QRect geometry;
        bool visible;
        bool held;
    } shown[2];
    for (int i = 0; i < 2; ++i) {
        QWidget* c = containers[i];
        shown[i] = {c ? c->geometry() : QRect(), c && c->isVisible(), c && c != this && c->updatesEnabled()};
        if (shown[i].held) c->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
    QTableView::updateGeometries();
    for (int i = 0; i < 2; ++i) {
        if (!shown[i].held) continue;
        QWidget* c = containers[i];
        c->setAttribute(Qt::WA_UpdatesDisabled, false);
        if (c->geometry() != shown[i].geometry || c->isVisible() != shown[i].visible) c->update();
    }
}

void CZyntharViewList::fitColumns() {
    for (int c = 0; c < m_table->columnCount(); ++c) {
        resizeColumnToContents(c);
        int width = std::max(columnWidth(c), horizontalHeader()->sectionSizeHint(c));
        // A date column fits its dates also when the first rows come later.
        if (m_viewDef->isColumnDateTime(c)) {
            constexpr double kWideDate = 46022.9989;  // 12/31/2025 23:58:25
            const std::string sample = dateFormatter()->formatDate(kWideDate, m_viewDef->getColumnFormat(c));
            width = std::max(width, fontMetrics().horizontalAdvance(qs(sample)) + 2 * fontMetrics().averageCharWidth());
        }
        if (c == 0) width += 16;
        if (width > 0) setColumnWidth(c, width);
    }
}

void CZyntharViewList::fitChangedHeaders() {
    // A title that came with the data (an algae class named by the parameter set) is shown
    // whole; a column the user narrowed keeps its width while its title stays.
    const int columns = m_table->columnCount();
    m_headerTexts.resize(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        const QString text = m_table->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        QString& last = m_headerTexts[static_cast<std::size_t>(c)];
        if (text == last) continue;
        last = text;
        const int needed = horizontalHeader()->sectionSizeHint(c);
        if (columnWidth(c) < needed) setColumnWidth(c, needed);
    }
}

bool CZyntharViewList::showMarks() {
    if (!m_viewDef || m_selectionPosted) return false;
    QItemSelection marks;
    const int rows = m_table->rowCount();
    const int last = m_table->columnCount() - 1;
    if (last < 0) return false;
    // Runs of marked rows, read at once.
    const std::vector<int> marked = m_viewDef->markedRows();
    for (std::size_t i = 0; i < marked.size() && marked[i] < rows;) {
        std::size_t end = i;
        while (end + 1 < marked.size() && marked[end + 1] == marked[end] + 1 && marked[end + 1] < rows) ++end;
        marks.select(m_table->index(marked[i], 0), m_table->index(marked[end], last));
        i = end + 1;
    }
    if (marks == selectionModel()->selection()) return false;
    m_showingMarks = true;
    selectionModel()->select(marks, QItemSelectionModel::ClearAndSelect);
    m_showingMarks = false;
    return true;
}

void CZyntharViewList::takeOverSelection() {
    m_selectionPosted = false;
    if (m_viewDef) {
        std::vector<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
        std::sort(rows.begin(), rows.end());
        m_selectionPosted = true;  // the model's notification must not turn the marks back
        m_viewDef->setSelectedRows(rows);
        m_selectionPosted = false;
    }
    viewport()->update();
    m_clickedTime = -1.0;
}

void CZyntharViewList::copyToClipboard() {
    CZynModelInterface* model = m_viewDef ? m_viewDef->getModel() : document().getModel();
    if (!model) return;
    const bool onlyMarked = model->getSelectedTimes().size() > 1;
    const std::string text = model->getAsciiExport(m_viewDef.get(), onlyMarked, 7);
    if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setText(qs(text));
}

void CZyntharViewList::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    fillContextMenu(menu, viewport()->mapFromGlobal(event->globalPos()),
                    (QApplication::keyboardModifiers() & Qt::ShiftModifier) != 0);
    platform::forwardStatusTips(menu, *this);
    menu.exec(event->globalPos());
}

void CZyntharViewList::fillContextMenu(QMenu& menu, const QPoint& at, bool shiftHeld) {
    LanguageFormatterInterface* texts = ZynLanguageFormatter::getInstance();
    auto add = [&](QMenu& to, platform::CommandId id, const std::function<void()>& action) {
        QAction* a = to.addAction(qs(texts->getString(100000 + id, true)));
        a->setObjectName(QString::number(id));
        a->setStatusTip(qs(commandPrompt(id)));
        connect(a, &QAction::triggered, this, action);
        return a;
    };

    m_clickedTime = -1.0;
    const QModelIndex index = indexAt(at);
    if (m_viewDef && index.isValid()) {
        const int column = m_viewDef->getDateTimeColumn();
        if (column != -1) m_clickedTime = m_viewDef->getDoubleValue(index.row(), column, true, 0.0);
    }
    // Deleting is offered on a marked row only, never from the empty area below the rows.
    const bool onSelectedRow = index.isValid() && selectionModel()->isRowSelected(index.row(), QModelIndex());
    const bool clicked = m_clickedTime >= 0;
    const double time = m_clickedTime;

    add(menu, kCopy, [this] { copyToClipboard(); })->setEnabled(m_viewDef != nullptr);
    menu.addSeparator();
    if (ZynAppControler::getInstance()->getAccessLevel() != AccessLevel::User) {
        add(menu, kParameterHistory, [this, time] { document().showParameterHistoryAt(time); })->setEnabled(clicked);
    }
    add(menu, kEditComment, [this] { editComment(); })->setEnabled(clicked);
    if (const units::UnitType* unit = units::find(getUnitType()); unit && unit->toxExport)
        add(menu, kVeqtalExport, [this] { veqtalExport(); });
    menu.addSeparator();
    add(menu, kDeleteData, [this] { (void)document().getDocument().runCommand(kDeleteData); })
        ->setEnabled(!document().isDepthFilterActive() && onSelectedRow && m_table->rowCount() > 0);
    add(menu, kDataFieldsSelection, [this] { dataFieldsSelection(); })->setEnabled(m_viewDef != nullptr);

    // With Shift held: "Copy as..." (on a row with a time, when the unit type has table
    // exports) and the import of eternal fingerprints.
    m_tableExportNames.clear();
    if (!shiftHeld) return;
    menu.addSeparator();
    if (clicked) m_tableExportNames = document().tableExportNames();
    if (!m_tableExportNames.empty()) {
        QMenu* copyAs = menu.addMenu(qs(texts->getString(kCopyAsText, true)));
        copyAs->menuAction()->setObjectName(QString::number(kCopyAsText));
        for (std::size_t k = 0; k < m_tableExportNames.size() && k <= kCopyAsLast - kCopyAsFirst; ++k) {
            QAction* a = copyAs->addAction(qs(m_tableExportNames[k]));
            a->setObjectName(QString::number(kCopyAsFirst + k));
            a->setStatusTip(qs(commandPrompt(static_cast<std::uint32_t>(kCopyAsFirst + k))));
            connect(a, &QAction::triggered, this, [this, k, time] {
                if (k < m_tableExportNames.size()) document().copyTableExportToClipboard(m_tableExportNames[k], time);
            });
        }
    }
    add(menu, kImportEternalFP, [this] { (void)importEternalFingerprint(this); })->setEnabled(getEternalFP() != nullptr);
}

void CZyntharViewList::dataFieldsSelection() {
    ViewDescription* description = m_viewDef ? m_viewDef->getViewDescription() : nullptr;
    if (description) (void)vieweditorui::editViewOfDescription(false, *description, document().getPathText(), this);
}

void CZyntharViewList::timeOfCursorRow() {
    // Without a clicked row the row of the cursor stands for it.
    if (m_clickedTime < 0 && m_viewDef && currentIndex().isValid()) {
        const int column = m_viewDef->getDateTimeColumn();
        if (column != -1) m_clickedTime = m_viewDef->getDoubleValue(currentIndex().row(), column, true, 0.0);
    }
}

void CZyntharViewList::veqtalExport() {
    timeOfCursorRow();
    if (m_clickedTime >= 0) (void)document().runMeasurementCommand(kVeqtalExport, m_clickedTime);
}

void CZyntharViewList::editComment() {
    timeOfCursorRow();
    if (m_clickedTime >= 0) document().editCommentsFor(m_clickedTime);
}
