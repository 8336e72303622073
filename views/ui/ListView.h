#pragma once
// The list view: the measurements of the document's selection as a table, one row per
// measurement and one column per column of its view description. The table holds no data:
// it asks the view definition for each cell it shows. Marked rows live in the data model,
// so every view and command of the document works on the same marks.

#include <QAbstractTableModel>
#include <QIcon>
#include <QTableView>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Commands.h"
#include "views/ui/ViewBase.h"

class CZynModel;
class CZynViewDef;
class QMenu;

// The table over a view definition; the view definition is not owned.
class ViewDefTableModel : public QAbstractTableModel {
public:
    explicit ViewDefTableModel(QObject* parent = nullptr);

    // Takes another view definition (or none): the table is rebuilt.
    void setViewDef(CZynViewDef* viewDef);
    CZynViewDef* viewDef() const { return m_viewDef; }
    // The rows and columns follow the view definition; a changed shape rebuilds the table,
    // otherwise the visible cells are asked again. False when the columns or their titles
    // changed.
    bool refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Column {
        QString header;
        bool dateTime = false;
    };
    std::vector<Column> readColumns() const;

    CZynViewDef* m_viewDef = nullptr;
    int m_rows = 0;
    std::vector<Column> m_columns;
    QIcon m_plainIcon;
    QIcon m_recalculatedIcon;
};

class CZyntharViewList : public QTableView, public DocumentViewBase, public platform::CommandTarget {
public:
    static constexpr platform::CommandId kCopy = 57634;
    static constexpr platform::CommandId kEditComment = 33332;
    static constexpr platform::CommandId kVeqtalExport = 33388;
    static constexpr platform::CommandId kImportEternalFP = 33690;
    static constexpr platform::CommandId kDataFieldsSelection = 33371;
    static constexpr platform::CommandId kParameterHistory = 33145;
    static constexpr platform::CommandId kDeleteData = 33480;
    static constexpr platform::CommandId kCopyAsFirst = 33587;
    static constexpr platform::CommandId kCopyAsLast = 33606;
    static constexpr std::uint32_t kCopyAsText = 1032700;

    explicit CZyntharViewList(CZynMFCDocInterface& document);
    ~CZyntharViewList() override;

    int getViewType() override { return ViewKindList; }
    void onUpdate(const CViewUpdateHint* hint) override;

    // Copies the table as text: all rows, or only the marked ones when more than one is marked.
    void copyToClipboard();
    // "Edit Comment": the document edits the comments of the clicked (or current) row's time.
    void editComment();
    // "Veqtal Export": the command the family entered on the clicked row's measurement (it
    // copies the tox-test protocol).
    void veqtalExport();
    // "Data Fields Selection" (also a right click on the column header): the view's
    // description on the field page alone; saved on OK and the view follows.
    void dataFieldsSelection();
    CZynViewDef* viewDef() const { return m_viewDef.get(); }
    ViewDefTableModel& tableModel() { return *m_table; }

    // The context menu at a point of the viewport, as it opens there with or without Shift.
    void fillContextMenu(QMenu& menu, const QPoint& at, bool shiftHeld);
    // The time of the row the context menu was opened on; -1 without one.
    double clickedTime() const { return m_clickedTime; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void updateGeometries() override;

private:
    void applyDescription();
    void fitColumns();
    void fitChangedHeaders();
    void takeOverSelection();
    // True when the marks shown changed.
    bool showMarks();
    void timeOfCursorRow();
    // The rows the table shows when they are the rows of a model that moves its rows with a
    // following load (no sort), else null.
    CZynModel* followingRows() const;
    bool refreshTable();

    std::unique_ptr<CZynViewDef> m_viewDef;
    ViewDefTableModel* m_table;
    bool m_columnsSized = false;
    // The header texts of the last update: a column whose text changed is widened to show it.
    std::vector<QString> m_headerTexts;
    // The range of the model for which the view last applied its description.
    double m_appliedFrom = 0.0;
    double m_appliedTo = 0.0;
    // The load of the rows the table last showed (see followingRows).
    unsigned m_shownLoad = 0;
    bool m_shownLoadKnown = false;
    bool m_selectionPosted = false;
    bool m_showingMarks = false;
    double m_clickedTime = -1.0;
    // The "tableexport" descriptions offered when the context menu was last built.
    std::vector<std::string> m_tableExportNames;
};
