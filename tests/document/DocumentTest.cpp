// Opening a database as a document: the data selection, the title, the first views, the list
// view against its view description, imports, and the reload after changes by others.

#include <unistd.h>

#include <QClipboard>
#include <QDateEdit>
#include <algorithm>
#include <filesystem>
#include <map>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <sqlite3.h>

#include "DocumentTestSupport.h"
#include "document/DBErrorText.h"
#include "document/ui/DocumentDialogs.h"
#include "model/ZynDBHandler.h"
#include "model/ZynDBSessionManager.h"
#include "services/NLSHelper.h"
#include "views/ViewDescriptor.h"
#include "views/ViewUpdateHint.h"
#include "views/ZynViewDef.h"
#include "views/ui/FullscreenView.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"
#include "support/PressAndHold.h"
#include "support/Unprivileged.h"

using namespace doctest;
using namespace modeltest;

namespace {

std::string en(std::uint32_t id) { return ZynLanguageFormatter::compiledTable("en").at(id); }

// The event of new data of the probe "KV-1" from `begin` to `end`, as its recorder sends it.
DataEvent liveEvent(double begin, double end, int flags = DataEvent::DeviceData | DataEvent::TimeRange) {
    DataEvent e;
    e.setFlags(flags);
    e.setUnitType("kv");
    e.setUnitName("KV-1");
    e.setBeginTime(begin);
    e.setEndTime(end);
    return e;
}

class DocumentOpenTest : public DocumentTest {
protected:
    // The list of the file opened as the online document, its window `width` wide and showing
    // `rows` rows; null (and `doc` too, when it did not open) where a step failed.
    CZyntharViewList* onlineList(CZyntharDoc*& doc, int width, int rows) {
        doc = open(path);
        if (!doc || !waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }) ||
            ZynWindowsManager::getInstance()->getOnlineDocument() != doc->getDocSession())
            return nullptr;
        CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
        QWidget* frame = list->parentWidget();
        while (frame && !qobject_cast<QMdiSubWindow*>(frame)) frame = frame->parentWidget();
        if (!frame) return nullptr;
        frame->resize(width, frame->height() - list->viewport()->height() + rows * list->rowHeight(0) + 2);
        QCoreApplication::processEvents();
        return list;
    }
};

TEST_F(DocumentOpenTest, SeededDatabaseShowsTheConfiguredUnitInTheListOfItsDescription) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    CZynModelInterface* model = doc->getModel();
    EXPECT_EQ(model->getUnitName(), "KV-1");
    EXPECT_EQ(model->getSelectFrom(), kDay);
    EXPECT_EQ(model->getSelectTo(), kDay + 1);
    EXPECT_EQ(doc->getTitle(), "test.qdb [KV-1] ");

    // The summary comes first; the unit's first list view replaces it once the document is active.
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewSummary>(*doc).empty(); }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    EXPECT_EQ(list->getViewDescriptionName(), "Default");
    EXPECT_EQ(list->getUnitType(), "kv");

    auto description = programViewDescriptor()->getViewDescription("kv", "list", "Default");
    const auto& columns = description->getColumns();
    ViewDefTableModel& table = list->tableModel();
    ASSERT_EQ(table.columnCount(), static_cast<int>(columns.size()));
    EXPECT_EQ(table.rowCount(), 5);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        DataColumnDesc desc = model->getDataDesc(columns[c].name, 7, "kv");
        std::string header = desc.shortName + (desc.unitText.empty() ? "" : " [" + desc.unitText + "]");
        EXPECT_EQ(table.headerData(static_cast<int>(c), Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
                  header)
            << columns[c].name;
        Qt::Alignment align(table.headerData(static_cast<int>(c), Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        EXPECT_EQ(align & Qt::AlignHorizontal_Mask, desc.isDateTime ? Qt::AlignLeft : Qt::AlignRight);
    }
    auto cell = [&](int row, const std::string& key) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c].name == key) return table.data(table.index(row, static_cast<int>(c)), Qt::DisplayRole).toString().toStdString();
        }
        return std::string("<no column>");
    };
    EXPECT_EQ(cell(0, "conc0"), "5.00");
    EXPECT_EQ(cell(1, "conc0"), "--");
    EXPECT_EQ(cell(2, "conctotal"), "12.00");
    EXPECT_EQ(cell(4, "conctotal"), "--");  // B1 has no result row
    EXPECT_EQ(cell(0, "DateTime"), COleDateTimeSafe(s.A0).format("%c"));
    EXPECT_TRUE(boxes.asked.empty());
}

// In German the list and the fullscreen view show their numbers with a decimal comma, their dates
// in the German form; the copied table, an export, keeps the C form. (English: the test above.)
TEST_F(DocumentOpenTest, InGermanTheListShowsDecimalCommasAndItsCopyKeepsThePoint) {
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ViewDefTableModel& table = list->tableModel();
    CZynViewDef& view = *list->viewDef();
    auto column = [&](const std::string& key) {
        for (int c = 0; c < view.getColumnCount(); ++c)
            if (view.getViewDescription()->getColumns()[static_cast<std::size_t>(c)].name == key) return c;
        return -1;
    };
    const int conc0 = column("conc0"), total = column("conctotal"), date = column("DateTime");
    ASSERT_TRUE(conc0 >= 0 && total >= 0 && date >= 0);
    auto cell = [&](int row, int c) { return table.data(table.index(row, c), Qt::DisplayRole).toString().toStdString(); };
    EXPECT_EQ(cell(0, conc0), "5,00");
    EXPECT_EQ(cell(2, total), "12,00");
    EXPECT_EQ(cell(1, conc0), "--");
    EXPECT_EQ(cell(0, date), COleDateTimeSafe(s.A0).format("%d.%m.%Y %H:%M:%S"));
    // The fullscreen view shows what the list shows; the exports write the C form.
    EXPECT_EQ(view.getShownValue(2, total, true), "12,00");
    EXPECT_EQ(view.getFormattedValue(2, total, true), "12.00");

    list->copyToClipboard();
    const std::string copied = QApplication::clipboard()->text().toStdString();
    EXPECT_EQ(QString::fromStdString(copied).split("\r\n", Qt::SkipEmptyParts).size(), 2 + 5);
    for (const char* shown : {"\t5.00", "\t12.00"}) EXPECT_NE(copied.find(shown), std::string::npos) << copied;
    for (const char* shown : {"5,00", "12,00"}) EXPECT_EQ(copied.find(shown), std::string::npos) << copied;
    setDateLanguage("English");
}

// The list shows a date in the language's short form, and its date column is as wide as a
// date also when the list starts without rows.
TEST_F(DocumentOpenTest, TheDateColumnFitsItsDatesAlsoWhenTheListStartsEmpty) {
    iniStore()->setParam("selectdatafrom", Variant(kDay + 10));
    iniStore()->setParam("selectdatato", Variant(kDay + 11));
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ViewDefTableModel& table = list->tableModel();
    ASSERT_EQ(table.rowCount(), 0);
    int dateColumn = -1;
    for (int c = 0; c < table.columnCount() && dateColumn < 0; ++c) {
        Qt::Alignment align(table.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
        if (align & Qt::AlignLeft) dateColumn = c;
    }
    ASSERT_GE(dateColumn, 0);
    const std::string date = COleDateTimeSafe(s.A0).format("%c");
    EXPECT_EQ(date.size(), std::string("MM/DD/YYYY hh:mm:ss").size()) << date;
    EXPECT_GE(list->columnWidth(dateColumn), list->fontMetrics().horizontalAdvance(QString::fromStdString(date)));
}

TEST_F(DocumentOpenTest, AColumnWhoseTitleChangesWithTheDataIsWidenedToShowItWhole) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ViewDefTableModel& table = list->tableModel();
    const auto title = [&](int c) { return table.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(); };
    CZynModelInterface* model = doc->getModel();
    ASSERT_GT(model->load("kv", "KV-1", s.A0, s.A2, false), 0);
    list->onUpdate(nullptr);
    int column = -1;
    for (int c = 0; c < table.columnCount(); ++c) {
        if (title(c).startsWith("Diatoms")) column = c;
    }
    ASSERT_GE(column, 0);
    // A column the user narrowed keeps its width while its title stays.
    list->setColumnWidth(column, 40);
    list->onUpdate(nullptr);
    EXPECT_EQ(list->columnWidth(column), 40);
    // The data of the other parameter set name the class otherwise: the new title is shown whole.
    ASSERT_GT(model->load("kv", "KV-1", s.B0, s.B1, false), 0);
    list->onUpdate(nullptr);
    ASSERT_TRUE(title(column).startsWith("Greens")) << title(column).toStdString();
    EXPECT_GE(list->columnWidth(column), list->horizontalHeader()->sectionSizeHint(column));
}

// The list measures its header once, not at every new row; the height still follows the header's
// font and texts.
TEST_F(DocumentOpenTest, TheListHeaderFollowsItsFontAndTextsAcrossNewRows) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    QHeaderView* header = list->horizontalHeader();
    // What a header measuring afresh gives for the same texts and font.
    const auto measured = [&] {
        QHeaderView fresh(Qt::Horizontal);
        fresh.setModel(&list->tableModel());
        fresh.setFont(header->font());
        return fresh.sizeHint().height();
    };
    ASSERT_GT(doc->getModel()->load("kv", "KV-1", s.A0, s.A1, false), 0);
    list->onUpdate(nullptr);
    const int height = header->sizeHint().height();
    EXPECT_EQ(height, measured());
    ASSERT_GT(doc->getModel()->load("kv", "KV-1", s.A0, s.B1, false), 0);
    list->onUpdate(nullptr);
    EXPECT_EQ(header->sizeHint().height(), height);

    QFont larger = header->font();
    larger.setPointSizeF(larger.pointSizeF() * 3);
    header->setFont(larger);
    EXPECT_GT(header->sizeHint().height(), height);
    EXPECT_EQ(header->sizeHint().height(), measured());
}

TEST_F(DocumentOpenTest, RowsMarkedInTheListAreTheModelsAndCopyTakesThemOrAll) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    auto lines = [](const QString& text) { return text.split("\r\n", Qt::SkipEmptyParts).size(); };

    list->selectRow(1);
    ASSERT_TRUE(waitFor([&] { return doc->getModel()->isSelected(1, true); }));
    list->copyToClipboard();
    EXPECT_EQ(lines(QApplication::clipboard()->text()), 2 + 5);  // one marked row: the whole table

    list->selectionModel()->select(list->model()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(waitFor([&] { return doc->getModel()->isSelected(3, true); }));
    EXPECT_EQ(doc->getModel()->getSelectedTimes(), (std::vector<double>{s.A1, s.B0}));
    list->copyToClipboard();
    EXPECT_EQ(lines(QApplication::clipboard()->text()), 2 + 2);

    // Marks set elsewhere show in the list.
    doc->getModel()->setSelection({0}, true);
    EXPECT_EQ(list->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 0);

    // Edit > Copy is offered while the list has rows.
    auto copyEnabled = [&] {
        platform::CommandState state;
        state.id = CZyntharViewList::kCopy;
        EXPECT_TRUE(list->runUpdate(state));
        return state.enabled;
    };
    EXPECT_TRUE(copyEnabled());
    ASSERT_EQ(doc->getModel()->load("kv", "KV-1", kDay + 10, kDay + 11, false), 0);
    list->onUpdate(nullptr);
    ASSERT_EQ(list->tableModel().rowCount(), 0);
    EXPECT_FALSE(copyEnabled());
}

TEST_F(DocumentOpenTest, HeaderClickSortsAscendingThenDescending) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ViewDefTableModel& table = list->tableModel();
    const int totalColumn = 6;  // conctotal
    auto column = [&] {
        std::vector<std::string> v;
        for (int r = 0; r < table.rowCount(); ++r) v.push_back(table.data(table.index(r, totalColumn), Qt::DisplayRole).toString().toStdString());
        return v;
    };
    emit list->horizontalHeader()->sectionClicked(totalColumn);
    EXPECT_EQ(column().front(), "10.00");
    emit list->horizontalHeader()->sectionClicked(totalColumn);
    EXPECT_EQ(column()[0], "13.00");
}

TEST_F(DocumentOpenTest, DatabaseWithoutUnitsShowsOnlyItsSummary) {
    std::string empty = newDatabase("empty.qdb");
    CZyntharDoc* doc = open(empty);
    ASSERT_NE(doc, nullptr);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(viewsOf<CZyntharViewSummary>(*doc).size(), 1u);
    EXPECT_TRUE(viewsOf<CZyntharViewList>(*doc).empty());
    EXPECT_EQ(doc->getTitle(), "empty.qdb");
    // Without a unit there is no parameter history and nothing to recalculate.
    ASSERT_EQ(doc->getModel()->getUnitName(), "");
    for (platform::CommandId id : {33463u, 33466u}) {
        platform::CommandState state;
        state.id = id;
        ASSERT_TRUE(doc->runUpdate(state));
        EXPECT_FALSE(state.enabled) << id;
    }
}

TEST_F(DocumentOpenTest, AFileThatIsNoDatabaseOfTheProgramIsRefusedWithItsMessage) {
    std::string notes = tmp.file("notes.qdb");
    writeFile(notes, "notes");
    EXPECT_EQ(open(notes), nullptr);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, en(40073));
    EXPECT_TRUE(documents->documents().empty());
}

TEST_F(DocumentOpenTest, NewDatabaseIsCreatedAtTheChosenPathAndReplacesAFileOnlyAfterOk) {
    using platform::MessageAnswer;
    EXPECT_EQ(documents->openNewDocument(true), nullptr);  // the save dialog was cancelled
    EXPECT_TRUE(documents->documents().empty());

    CZyntharDoc* seeded = open(path);
    ASSERT_NE(seeded, nullptr);
    const int measurements = count(path, "select * from T_Measurement");
    const std::string fresh = tmp.file("fresh.qdb");
    {
        // The seeded file: Cancel at the overwrite question opens the dialog again.
        testsupport::ScriptedMessageBox answers({MessageAnswer::Cancel, MessageAnswer::No, MessageAnswer::Yes});
        dialogs.saveFiles = {path, fresh};
        auto* doc = static_cast<CZyntharDoc*>(documents->openNewDocument(true));
        for (auto& a : answers.asked) std::fprintf(stderr, "ASKED: %s\n", a.text.c_str());
        ASSERT_NE(doc, nullptr);
        ASSERT_EQ(answers.asked.size(), 3u);
        EXPECT_EQ(answers.asked[0].text, en(40072));
        EXPECT_EQ(answers.asked[1].text, en(33568));
        EXPECT_EQ(answers.asked[2].text, en(33569));
        EXPECT_EQ(dialogs.titles.back(), en(57645));
        EXPECT_EQ(doc->getPathName(), fresh);
        EXPECT_EQ(doc->getTitle(), "fresh.qdb");
        EXPECT_TRUE(ZynDBHandler::getInstance()->isQelDatabase(fresh));
        EXPECT_EQ(iniStore()->getParam("defaultDB").getAsString(), fresh);
        EXPECT_EQ(doc->getModel()->getDBName(), fresh);
    }
    EXPECT_EQ(count(path, "select * from T_Measurement"), measurements);
    EXPECT_EQ(documents->documents().size(), 2u);

    // OK replaces the file; the document open on it goes first.
    testsupport::ScriptedMessageBox answers({MessageAnswer::Ok, MessageAnswer::No, MessageAnswer::No});
    dialogs.saveFiles = {path};
    ASSERT_NE(documents->openNewDocument(true), nullptr);
    EXPECT_EQ(count(path, "select * from T_Measurement"), 0);
    EXPECT_EQ(documents->documents().size(), 2u);
    EXPECT_EQ(iniStore()->getParam("defaultDB").getAsString(), fresh);
}

TEST_F(DocumentOpenTest, PressAndHoldOnATouchScreenOpensTheContextMenuOfTheListAndTheFullscreenView) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    const QPoint row = list->visualRect(list->tableModel().index(2, 0)).center();
    const std::vector<std::string> menu = testsupport::pressAndHoldMenu(*list->viewport(), row);
    EXPECT_NE(std::find(menu.begin(), menu.end(), "57634"), menu.end());  // the list's own menu with Copy
    EXPECT_DOUBLE_EQ(list->clickedTime(), s.A2);
    // A mouse button held down is no right click.
    EXPECT_EQ(testsupport::pressAndHoldMenu(*list->viewport(), row, true), std::vector<std::string>{});

    auto description = programViewDescriptor()->getViewDescription("kv", "list", "Default");
    description->setTextA("fullscreen");
    ZynWindowsManager::getInstance()->openNewView(*description, doc);
    ASSERT_EQ(viewsOf<CZyntharViewFullscreen>(*doc).size(), 1u);
    CZyntharViewFullscreen* full = viewsOf<CZyntharViewFullscreen>(*doc).front();
    ASSERT_TRUE(waitFor([&] { return full->isVisible(); }));
    EXPECT_EQ(testsupport::pressAndHoldMenu(*full, full->rect().center()),
              (std::vector<std::string>{"57635", "57634", "57637"}));
}

// The summary is current after each update; while its texts stay, the marked unit stays marked.
TEST_F(DocumentOpenTest, SummaryFollowsNewDataAndKeepsTheMarkedUnitOtherwise) {
    iniStore()->setParam("unitname", Variant("gone"));
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(viewsOf<CZyntharViewSummary>(*doc).size(), 1u);
    CZyntharViewSummary* summary = viewsOf<CZyntharViewSummary>(*doc).front();
    QTreeWidgetItem* kv = summary->topLevelItem(0)->child(0);
    summary->setCurrentItem(kv->child(2));
    kv->setExpanded(false);
    const CViewUpdateHint newData(CViewUpdateHint::NewData);
    summary->onUpdate(&newData);
    ASSERT_EQ(summary->topLevelItem(0)->child(0), kv);
    EXPECT_TRUE(kv->isExpanded());
    EXPECT_EQ(summary->currentItem(), kv->child(2));

    // A measurement written by another model of the process, of a unit the file may not have yet.
    auto write = [&](const std::string& unit, double time) {
        CZynImportModel writer;
        return writer.connect(path) && writer.begin() && writer.ensureUnit("kv", unit) &&
               writer.addMeasurement(unit, time, 20 / 1440.0, true) == 1 && (void(writer.commit()), true);
    };
    // A new measurement of a unit shown, then a unit the file gains: each is shown with the next update.
    const struct {
        const char* unit;
        double time;
        int row, units;
    } writes[] = {{"KV-2", kDay + 1.5, 1, 3}, {"KV-9", kDay + 2.5, 3, 4}};
    for (const auto& w : writes) {
        ASSERT_TRUE(write(w.unit, w.time));
        summary->onUpdate(&newData);
        kv = summary->topLevelItem(0)->child(0);
        ASSERT_EQ(kv->childCount(), w.units) << w.unit;
        const std::string date = COleDateTimeSafe(w.time).format("%x");
        EXPECT_EQ(kv->child(w.row)->text(0).toStdString(), std::string(w.unit) + "    " + date + " - " + date);
        EXPECT_TRUE(kv->isExpanded());
    }
}

TEST_F(DocumentOpenTest, SummaryTreeListsUnitsWithTheirDatesAndReportsTheClickedUnit) {
    // A unit name the file lacks and three units of the type: nothing is loaded, the summary shows.
    iniStore()->setParam("unitname", Variant("gone"));
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(viewsOf<CZyntharViewSummary>(*doc).size(), 1u);
    CZyntharViewSummary* summary = viewsOf<CZyntharViewSummary>(*doc).front();
    ASSERT_EQ(summary->topLevelItemCount(), 1);
    QTreeWidgetItem* root = summary->topLevelItem(0);
    EXPECT_EQ(root->text(0), "DB");
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* kv = root->child(0);
    EXPECT_EQ(kv->text(0), "Kavrelscope");
    ASSERT_EQ(kv->childCount(), 3);
    const std::string day = COleDateTimeSafe(kDay).format("%x");
    EXPECT_EQ(kv->child(0)->text(0).toStdString(), "KV-1    " + day + " - " + day);
    EXPECT_EQ(kv->child(1)->text(0).toStdString(), "KV-2    ");  // no measurement: no dates
    EXPECT_EQ(CZyntharViewSummary::unitOfItemText("Unit A    1/1/24"), "Unit");
    EXPECT_EQ(CZyntharViewSummary::unitOfItemText("nameonly"), "");

    EXPECT_FALSE(summary->reportUnit(root));
    EXPECT_FALSE(summary->reportUnit(kv));
    EXPECT_TRUE(summary->reportUnit(kv->child(2)));
    EXPECT_EQ(doc->parts().selection.summaryUnit(), "KV-3");

    // The unit's menu: its periods, and above the basic access level its parameter history.
    auto entries = [&] {
        QMenu menu;
        summary->fillContextMenu(menu);
        std::vector<std::string> names;
        for (QAction* a : menu.actions()) names.push_back(a->objectName().toStdString() + (a->isEnabled() ? "" : "-"));
        return names;
    };
    EXPECT_EQ(entries(), (std::vector<std::string>{"33250", "33251", "33252", "33253", "33254"}));
    ZynAppControler::getInstance()->setAccessLevel(40001);
    EXPECT_EQ(entries(), (std::vector<std::string>{"33250", "33251", "33252", "33253", "33254", "33259"}));
}

TEST_F(DocumentOpenTest, FullscreenViewFollowsItsListDescriptionAndGreysWhileMeasuring) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    auto description = programViewDescriptor()->getViewDescription("kv", "list", "Default");
    description->setTextA("fullscreen");
    ZynWindowsManager::getInstance()->openNewView(*description, doc);
    ASSERT_EQ(viewsOf<CZyntharViewFullscreen>(*doc).size(), 1u);
    CZyntharViewFullscreen* full = viewsOf<CZyntharViewFullscreen>(*doc).front();
    EXPECT_EQ(full->getViewDescriptionName(), "Default");
    ASSERT_NE(full->viewDef(), nullptr);
    EXPECT_EQ(full->viewDef()->getColumnCount(), static_cast<int>(description->getColumns().size()));
    EXPECT_FALSE(full->grab().isNull());  // paints without a fault
    // The base view's context menu: Cut, Copy and Paste, greyed (the view has none of them).
    QMenu menu;
    full->fillContextMenu(menu);
    ASSERT_EQ(menu.actions().size(), 3);
    EXPECT_EQ(menu.actions()[0]->objectName(), "57635");
    EXPECT_EQ(menu.actions()[1]->text(), "&Copy");
    EXPECT_FALSE(menu.actions()[2]->isEnabled());

    doc->getDocSession()->updateViews(true);
    EXPECT_TRUE(full->greyText());
    doc->getDocSession()->updateViews(false);
    EXPECT_FALSE(full->greyText());

    // Grids: the cells come out as little wider, in proportion, than the sample as possible.
    struct Case {
        int n, w, h, sw, sh, columns, rows;
    };
    const Case cases[] = {{6, 1200, 400, 60, 20, 2, 3}, {1, 800, 600, 60, 20, 1, 1}, {0, 800, 600, 60, 20, 0, 0},
                          {4, 400, 400, 60, 20, 1, 4}};
    for (const Case& c : cases) {
        FullscreenGrid g = CZyntharViewFullscreen::chooseGrid(c.n, c.w, c.h, c.sw, c.sh);
        EXPECT_EQ(g.columns, c.columns) << c.n << " " << c.w;
        EXPECT_EQ(g.rows, c.rows) << c.n << " " << c.w;
    }
}

TEST_F(DocumentOpenTest, WriteProtectedFileOpensOnlyWhenTheProtectionIsRemoved) {
    // Root writes any file: as root the program looks at the file as "nobody", its owner.
    testsupport::Unprivileged::giveAway(tmp.path().string());
    testsupport::Unprivileged::giveAway(path);
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    testsupport::Unprivileged asOwner(/*realOnly=*/true);
    {
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::No});
        EXPECT_EQ(open(path), nullptr);
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text.rfind("Database file " + path + " is write protected.", 0), 0u);
    }
    testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
    EXPECT_NE(open(path), nullptr);
    EXPECT_EQ(::access(path.c_str(), W_OK), 0);
}

TEST_F(DocumentOpenTest, AFolderThatRefusesTheJournalIsNamedAndNothingIsChanged) {
    // The user's own file in a folder the user may not write: SQLite cannot create its journal
    // there, so every write would fail and no change of the file helps. The folder is named, no
    // question is asked, and neither the file nor the folder changes, whether the file itself is
    // writable or not. Root writes in any folder: as root the program looks at the file as
    // "nobody", its owner, and the folder is root's.
    namespace fs = std::filesystem;
    const fs::path folder = tmp.path() / "locked";
    fs::create_directories(folder);
    const std::string file = (folder / "data.qdb").string();
    fs::copy_file(path, file);
    testsupport::Unprivileged::giveAway(tmp.path().string());
    testsupport::Unprivileged::giveAway(file);
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    const fs::perms folderBefore = fs::status(folder).permissions();
    const std::string told = en(90013).substr(0, en(90013).find("%s")) + folder.string() + ".";
    for (bool fileWritable : {false, true}) {
        SCOPED_TRACE(fileWritable);
        fs::permissions(file, fs::perms::owner_write, fileWritable ? fs::perm_options::add : fs::perm_options::remove);
        const fs::perms fileBefore = fs::status(file).permissions();
        {
            testsupport::Unprivileged asOwner(/*realOnly=*/true);
            ASSERT_EQ(::access(file.c_str(), R_OK | W_OK) == 0, fileWritable);
            testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
            EXPECT_EQ(open(file), nullptr);
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0].text.rfind(told, 0), 0u) << answers.asked[0].text;
            EXPECT_EQ(answers.asked[0].buttons, platform::MessageButtons::Ok);
        }
        EXPECT_EQ(fs::status(file).permissions(), fileBefore);
        EXPECT_EQ(fs::status(folder).permissions(), folderBefore);
    }
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_NE(open(file), nullptr);
}

TEST_F(DocumentOpenTest, YesLeavesTheFileAsItWasWhenItsPermissionsCannotMakeItWritable) {
    // Another user's read-only file: the owner's write permission does not let this user write
    // it, so the change is taken back and 33528 says so. Only root can change another user's
    // file (an ordinary user's change is refused before anything changes), so root plays the
    // program as "nobody" beside root's file.
    if (geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    namespace fs = std::filesystem;
    testsupport::Unprivileged::giveAway(tmp.path().string());
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::replace);
    {
        testsupport::Unprivileged asOther(/*realOnly=*/true);
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
        EXPECT_EQ(open(path), nullptr);
        ASSERT_EQ(answers.asked.size(), 2u);
        EXPECT_EQ(answers.asked[0].text.rfind("Database file " + path + " is write protected.", 0), 0u);
        EXPECT_EQ(answers.asked[1].text, en(33528));
    }
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(DocumentOpenTest, ClosingTheLastViewDuringATransferAsksAndYesStopsTheDevice) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    ASSERT_EQ(ZynWindowsManager::getInstance()->getOnlineDocument(), doc->getDocSession());
    int stopped = 0;
    environment.shell.closeDeviceSession = [&](const std::string&) {
        ++stopped;
        ZynDBSessionManager::getInstance()->clear();
    };

    EXPECT_FALSE(doc->parts().deviceSession.isTransferRunning());
    EXPECT_TRUE(doc->canCloseFrame(ViewKindList, false));
    ASSERT_TRUE(ZynDBSessionManager::getInstance()->reserveTransaction(path, "device"));
    EXPECT_TRUE(doc->parts().deviceSession.isTransferRunning());
    {
        testsupport::ScriptedMessageBox answers({platform::MessageAnswer::No});
        EXPECT_FALSE(doc->canCloseFrame(ViewKindList, true));
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].text, en(40083));
        EXPECT_EQ(stopped, 0);
    }
    testsupport::ScriptedMessageBox answers({platform::MessageAnswer::Yes});
    EXPECT_TRUE(doc->canCloseFrame(ViewKindList, true));
    EXPECT_EQ(stopped, 1);
    EXPECT_FALSE(doc->parts().deviceSession.isTransferRunning());
}

// --- data selection -------------------------------------------------------------------------

TEST_F(DocumentOpenTest, StoredRangeIsLoadedExactlyAndAMissingUnitFallsBackToTheOnlyOneOfItsType) {
    iniStore()->setParam("selectdatafrom", Variant(s.A1));
    iniStore()->setParam("selectdatato", Variant(s.B0 + 0.001));
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getModel()->getSelectFrom(), s.A1);
    EXPECT_EQ(doc->getModel()->getSelectTo(), s.B0 + 0.001);
    EXPECT_EQ(doc->getModel()->getNumMeasurements(), 3);

    // Three units of the type: nothing is loaded; one: its newest day.
    iniStore()->setParam("unitname", Variant("gone"));
    CZyntharDoc* again = open(path);
    EXPECT_FALSE(again->getModel()->isLoaded());
    std::string single = newDatabase("single.qdb");
    {
        CZynImportModel m;
        ASSERT_TRUE(m.connect(single));
        ASSERT_TRUE(m.begin());
        ASSERT_TRUE(m.ensureUnit("kv", "KV-9"));
        ASSERT_EQ(m.addMeasurement("KV-9", s.B1, 999999.0, true), 1);
        m.commit();
    }
    CZyntharDoc* one = open(single);
    EXPECT_EQ(one->getModel()->getUnitName(), "KV-9");
    EXPECT_EQ(one->getModel()->getSelectFrom(), kDay);
    EXPECT_EQ(one->getModel()->getSelectTo(), kDay + 1);
}

TEST(DayAlignment, MonthsAndYearsEndOnTheSameDayOfTheMonth) {
    // Day numbers: 2024-03-31 is 45382, 2024-03-16 is 45367, 2023-03-16 is 45001.
    EXPECT_EQ(dayOfMonth(45382.0), 31);
    EXPECT_EQ(dayOfMonth(1e9), -1);
    EXPECT_EQ(alignToDayOfMonth(45382.0 - 32, 45382.0), 45352.0);  // 1 March 2024
    EXPECT_EQ(alignToDayOfMonth(45367.0 - 366, 45367.0), 45001.0);
    EXPECT_EQ(alignToDayOfMonth(45367.0 - 32, 45367.0), 45338.0);  // 16 February 2024
}

TEST_F(DocumentOpenTest, PeriodCommandsOfTheSummaryLoadTheReportedUnit) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    doc->setSummaryUnit("KV-3");
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::SelectAllData));
    EXPECT_EQ(doc->getModel()->getUnitName(), "KV-3");
    EXPECT_EQ(doc->getModel()->getSelectFrom(), s.Old);
    EXPECT_EQ(doc->getModel()->getSelectTo(), std::floor(s.Late) + 1);
    EXPECT_EQ(doc->parts().selection.summaryUnit(), "");
    // Without a reported unit nothing happens; an unknown unit is only logged.
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::SelectLastDay));
    doc->parts().selection.selectDataForUnit(DocumentSelection::LastWeek, "nobody");
    EXPECT_EQ(doc->getModel()->getUnitName(), "KV-3");
    doc->parts().selection.selectDataForUnit(DocumentSelection::LastWeek, "KV-1");
    EXPECT_EQ(doc->getModel()->getSelectFrom(), kDay + 1 - 7);
}

TEST_F(DocumentOpenTest, SelectDataDialogLoadsTheChosenUnitUpToTheDayAfterItsLastDay) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> units;
    dialogs.selectData = [&](CSelectData& sel) {
        sel.init();
        units = sel.units();
        EXPECT_EQ(sel.unitText(), "KV-1");
        EXPECT_EQ(sel.rangeIndex(), CSelectData::LastDay);
        EXPECT_EQ(sel.from(), kDay);
        EXPECT_EQ(sel.to(), kDay);  // the last day included
        sel.selectUnit(2);
        sel.selectRange(CSelectData::Manual);
        EXPECT_EQ(sel.from(), std::floor(s.Old));
        sel.setFrom(std::floor(s.Late) + 5);  // after "to": "to" moves along
        EXPECT_EQ(sel.to(), std::floor(s.Late) + 5);
        sel.setFrom(std::floor(s.Old));
        sel.ok();
        EXPECT_EQ(sel.typeText(), "kv");
        return true;
    };
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::SelectData));
    EXPECT_EQ(units, (std::vector<std::string>{"KV-1", "KV-2", "KV-3"}));
    EXPECT_EQ(doc->getModel()->getUnitName(), "KV-3");
    EXPECT_EQ(doc->getModel()->getSelectFrom(), std::floor(s.Old));
    EXPECT_EQ(doc->getModel()->getSelectTo(), std::floor(s.Late) + 6);
}

// The Select Data dialog shows its dates in the short form of the program's language, whatever
// the system's.
TEST_F(DocumentOpenTest, TheSelectDataDialogShowsItsDatesInTheProgramsLanguage) {
    for (const auto& [language, shown] : {std::pair{"Deutsch", "29.04.2024"}, std::pair{"English", "04/29/2024"}}) {
        SCOPED_TRACE(language);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(language));
        CSelectData selection(nullptr);
        CSelectDataDlg dialog(selection, nullptr);
        for (const char* id : {"1002", "1003"}) {
            auto* date = dialog.findChild<QDateEdit*>(id);
            ASSERT_NE(date, nullptr);
            date->setDate(QDate(2024, 4, 29));
            EXPECT_EQ(date->text().toStdString(), shown);
        }
    }
}

// --- changes by others and imports ------------------------------------------------------------

class RecordingDocSession : public ZynModelSessionInterface {
public:
    explicit RecordingDocSession(std::string name) : m_name(std::move(name)) {}
    std::string getSessionName() override { return m_name; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::string m_name;
};

TEST_F(DocumentOpenTest, DataWrittenByAnotherSessionOfTheFileAppearsInTheListWithoutAsking) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ASSERT_EQ(list->tableModel().rowCount(), 5);

    RecordingDocSession device(path);
    ZynModelSessionHandler::getInstance()->registerSession(&device);
    CZynImportModel writer;
    ASSERT_TRUE(writer.connect(path));
    ASSERT_TRUE(writer.begin());
    ASSERT_EQ(writer.addMeasurement("KV-1", clock(13, 0), 40 / 1440.0, false), 1);
    DataEvent event = writer.commit();
    ZynModelSessionHandler::getInstance()->processDataChange(&device, &event);
    ZynModelSessionHandler::getInstance()->unregisterSession(&device);

    EXPECT_EQ(doc->getModel()->getNumMeasurements(), 6);
    EXPECT_EQ(list->tableModel().rowCount(), 6);
    EXPECT_EQ(doc->getModel()->getUnitName(), "KV-1");
}

TEST_F(DocumentOpenTest, LiveDataMoveTheRangeOfTheOnlineDocumentOnlyWithAutoUpdate) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    ASSERT_EQ(ZynWindowsManager::getInstance()->getOnlineDocument(), doc->getDocSession());
    CZynModelInterface* model = doc->getModel();
    // Without auto-update the range stays.
    DataEvent first = liveEvent(kDay + 1.5, kDay + 2.0);
    doc->getDocSession()->reload(&first);
    EXPECT_EQ(model->getSelectFrom(), kDay);
    EXPECT_EQ(model->getSelectTo(), kDay + 1);

    // With it the range keeps its width and puts the new data at three quarters of it.
    doc->parts().deviceSession.setAutoUpdate(true);
    DataEvent second = liveEvent(kDay + 1.5, kDay + 2.0);
    doc->getDocSession()->reload(&second);
    EXPECT_DOUBLE_EQ(model->getSelectFrom(), kDay + 1.25);
    EXPECT_DOUBLE_EQ(model->getSelectTo(), kDay + 2.25);
    EXPECT_DOUBLE_EQ(iniStore()->getParam("selectdatafrom").getAsDouble(), kDay + 1.25);

    // An import into the online document shows exactly the imported range, not stored.
    DataEvent import = liveEvent(s.A1, s.B0, DataEvent::DeviceData | DataEvent::ShowProgress | DataEvent::TimeRange);
    doc->getDocSession()->reload(&import);
    EXPECT_EQ(model->getSelectFrom(), s.A1);
    EXPECT_EQ(model->getSelectTo(), s.B0);
    EXPECT_DOUBLE_EQ(iniStore()->getParam("selectdatafrom").getAsDouble(), kDay + 1.25);
}

// Live data in the online document move its range on: the list takes the rows the range keeps
// and the new one, cell for cell as a full load shows them, with the marks on their measurements.
TEST_F(DocumentOpenTest, LiveDataReachTheListWithItsMarksOnTheirMeasurements) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    ASSERT_EQ(ZynWindowsManager::getInstance()->getOnlineDocument(), doc->getDocSession());
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    ViewDefTableModel& table = list->tableModel();
    CZynModelInterface* model = doc->getModel();
    doc->parts().deviceSession.setAutoUpdate(true);
    model->setSelection({1, 3}, false);  // A1, B0
    const double added = kDay + 1.2;  // the range keeps its width: A0, A1 and A2 leave
    {
        CZynImportModel writer;
        ASSERT_TRUE(writer.connect(path));
        ASSERT_TRUE(writer.begin());
        ASSERT_EQ(writer.addMeasurement("KV-1", added, 20 / 1440.0, false), 1);
        ASSERT_TRUE(writer.addData("KV-1", added, "ResultKVList", {{"conc0", Variant(4.0)}, {"conctotal", Variant(8.0)}}));
        writer.commit();
    }
    DataEvent live = liveEvent(added, added);
    doc->getDocSession()->reload(&live);
    QCoreApplication::processEvents();

    ASSERT_EQ(model->getNumMeasurements(), 3);
    ASSERT_EQ(table.rowCount(), 3);
    auto cells = [&] {
        std::vector<std::string> texts;
        for (int r = 0; r < table.rowCount(); ++r) {
            for (int c = 0; c < table.columnCount(); ++c) texts.push_back(table.data(table.index(r, c), Qt::DisplayRole).toString().toStdString());
        }
        return texts;
    };
    auto markedRows = [&] {
        std::vector<int> rows;
        for (const QModelIndex& i : list->selectionModel()->selectedRows()) rows.push_back(i.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const std::vector<std::string> followed = cells();
    EXPECT_EQ(model->getSelectedTimes(), (std::vector<double>{s.B0}));
    EXPECT_EQ(markedRows(), (std::vector<int>{0}));
    EXPECT_EQ(model->getDataAsDouble(2, "MeasurementList", "DateTime", true, 0.0), added);

    model->reload();  // a full load of the same range
    QCoreApplication::processEvents();
    EXPECT_EQ(cells(), followed);
    EXPECT_EQ(markedRows(), (std::vector<int>{0}));
}

// Live data that read shown rows again while the list stays where it is: the window shows
// what a full paint of the list shows.
TEST_F(DocumentOpenTest, LiveDataRepaintTheShownRowsTheyChange) {
    CZyntharDoc* doc = nullptr;
    CZyntharViewList* list = onlineList(doc, 700, 3);
    ASSERT_NE(list, nullptr);
    ASSERT_LT(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());  // A0 to A2 shown
    doc->parts().deviceSession.setAutoUpdate(true);

    // A2 gets another concentration and a measurement comes after the range, which moves on
    // without losing a row; the live data are read again from A1 on.
    const double added = kDay + 1 + 1.0 / 24;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        const char* sql = "update T_Result_KV set conc0 = 9 where ID_Measurement = "
                          "(select ID_Measurement from T_Measurement order by DateTime limit 1 offset 2)";
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        CZynImportModel writer;
        ASSERT_TRUE(writer.connect(path));
        ASSERT_TRUE(writer.begin());
        ASSERT_EQ(writer.addMeasurement("KV-1", added, 20 / 1440.0, false), 1);
        ASSERT_TRUE(writer.addData("KV-1", added, "RawDataKVList", {{"datetime", Variant(added)}, {"led0", Variant(90.0)}}));
        writer.commit();
    }
    DataEvent live = liveEvent(s.A1, added);
    doc->getDocSession()->reload(&live);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    ASSERT_EQ(list->tableModel().rowCount(), 6);
    ASSERT_EQ(list->verticalScrollBar()->value(), 0);
    const QPoint at = list->mapTo(list->window(), QPoint(0, 0));
    const QImage shown = list->screen()->grabWindow(list->window()->winId(), at.x(), at.y(), list->width(), list->height()).toImage();
    const QImage painted = list->grab().toImage();
    EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), painted.convertToFormat(QImage::Format_RGB32));
}

// Live data that add rows to a list showing its end: the list moves on by the rows and keeps
// the newest in sight, and paints no more than those rows; the scroll bars paint only where
// the slider's ends moved. The window shows what a full paint of the list shows, in both looks
// of the program.
TEST_F(DocumentOpenTest, LiveDataMoveTheListThatShowsItsEndOnByTheirRowsAndPaintOnlyThose) {
    struct Painted : QObject {
        std::map<QObject*, QRegion> regions;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint) regions[o] += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    };
    const auto area = [](const QRegion& r) {
        int pixels = 0;
        for (const QRect& part : r) pixels += part.width() * part.height();
        return pixels;
    };
    const QString programLook = QApplication::style()->name();
    int hour = 0;
    for (const char* look : {"Fusion", "Windows"}) {
        SCOPED_TRACE(look);
        QApplication::setStyle(look);
        iniStore()->setParam("selectdatafrom", Variant(kDay));
        iniStore()->setParam("selectdatato", Variant(kDay + 1));
        CZyntharDoc* doc = nullptr;
        CZyntharViewList* list = onlineList(doc, 500, 4);  // four of five rows
        ASSERT_NE(list, nullptr);
        const int row = list->rowHeight(0);
        list->scrollToBottom();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QScrollBar* bar = list->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        ASSERT_TRUE(list->horizontalScrollBar()->isVisible());
        doc->parts().deviceSession.setAutoUpdate(true);
        Painted painted;
        for (QWidget* w : {list->viewport(), static_cast<QWidget*>(bar), static_cast<QWidget*>(list->horizontalScrollBar())})
            w->installEventFilter(&painted);

        // A measurement after the range, which moves on and keeps every row.
        const int rows = list->tableModel().rowCount();
        const double added = kDay + 1 + ++hour / 24.0;
        {
            CZynImportModel writer;
            ASSERT_TRUE(writer.connect(path));
            ASSERT_TRUE(writer.begin());
            ASSERT_EQ(writer.addMeasurement("KV-1", added, 20 / 1440.0, false), 1);
            ASSERT_TRUE(writer.addData("KV-1", added, "RawDataKVList", {{"datetime", Variant(added)}, {"led0", Variant(90.0)}}));
            ASSERT_TRUE(writer.addData("KV-1", added, "ResultKVList", {{"conc0", Variant(4.0)}, {"conctotal", Variant(8.0)}}));
            writer.commit();
        }
        DataEvent live = liveEvent(added, added);
        doc->getDocSession()->reload(&live);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

        const int came = list->tableModel().rowCount() - rows;  // the earlier case's row comes too
        ASSERT_EQ(came, hour);
        EXPECT_EQ(bar->value(), bar->maximum());
        const QRect newest = list->visualRect(list->tableModel().index(rows + came - 1, 0));
        EXPECT_TRUE(list->viewport()->rect().contains(newest)) << newest.y() << " in " << list->viewport()->height();
        EXPECT_LE(painted.regions[list->viewport()].boundingRect().height(), (came + 1) * row);
        EXPECT_LT(area(painted.regions[bar]), bar->width() * bar->height());  // not the whole bar
        EXPECT_TRUE(painted.regions[list->horizontalScrollBar()].isEmpty());
        const QPoint at = list->mapTo(list->window(), QPoint(0, 0));
        const QImage shown = list->screen()->grabWindow(list->window()->winId(), at.x(), at.y(), list->width(), list->height()).toImage();
        const QImage full = list->grab().toImage();
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), full.convertToFormat(QImage::Format_RGB32));
        documents->closeAllDocuments();
        QCoreApplication::processEvents();
    }
    QApplication::setStyle(programLook);
}

TEST_F(DocumentOpenTest, ImportedKvfFilesShowInTheListAndABrokenFileWritesNothing) {
    CZyntharDoc* doc = open(path);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    const std::string first = tmp.file("first.kvf"), second = tmp.file("second.kvf");
    writeProbeFile(first, 2, 4);
    writeProbeFile(second, 0, 6);  // repeats the three and adds two before and two after them

    doc->parts().import.OnFileImportKvf({first});
    EXPECT_EQ(dialogs.airPressureAsked, 1);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, en(40004));
    const std::string unit = doc->getModel()->getUnitName();
    EXPECT_NE(unit, "KV-1");
    ASSERT_TRUE(waitFor([&] {
        auto lists = viewsOf<CZyntharViewList>(*doc);
        return lists.size() == 1 && lists.front()->tableModel().rowCount() == 3;
    }));

    // The document shows the range the import wrote, which now takes in the first file's rows.
    doc->parts().import.OnFileImportKvf({second});
    EXPECT_EQ(viewsOf<CZyntharViewList>(*doc).front()->tableModel().rowCount(), 7);

    // A broken file: a clear message naming it, and nothing written.
    const int before = count(path, "select * from T_Measurement");
    const std::string broken = tmp.file("broken.kvf");
    kvftest::KvfWriter w;
    w.header({}).recordList({kvftest::ShortRecord{}}).cut(40);
    w.write(broken);
    boxes.asked.clear();
    doc->parts().import.OnFileImportKvf({broken});
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, "Error in the import file '" + broken + "' :\n" + en(40087));
    EXPECT_EQ(count(path, "select * from T_Measurement"), before);
    EXPECT_EQ(viewsOf<CZyntharViewList>(*doc).front()->tableModel().rowCount(), 7);
}

TEST_F(DocumentOpenTest, FirstImportIntoAnEmptyFileOpensTheListOfTheImportedUnit) {
    CZyntharDoc* doc = open(newDatabase("empty.qdb"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getModel()->getUnitType(), "kv");  // configured, nothing loaded
    const std::string file = tmp.file("first.kvf");
    writeProbeFile(file, 0, 3);
    doc->parts().import.OnFileImportKvf({file});
    ASSERT_TRUE(waitFor([&] {
        auto lists = viewsOf<CZyntharViewList>(*doc);
        return lists.size() == 1 && lists.front()->tableModel().rowCount() == 4;
    }));
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewSummary>(*doc).empty(); }));
}

TEST_F(DocumentOpenTest, ManyFailingFilesListTenAndCountTheRest) {
    CZyntharDoc* doc = open(path);
    std::vector<std::string> files;
    for (int i = 0; i < 13; ++i) {
        files.push_back(tmp.file("bad" + std::to_string(i) + ".kvf"));
        writeFile(files.back(), "no kvf");
    }
    doc->parts().import.OnFileImportKvf(files);
    ASSERT_EQ(boxes.asked.size(), 1u);
    const std::string& text = boxes.asked[0].text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\'') / 2, 10);
    EXPECT_NE(text.find("(Additional 3 error messages are not shown.)"), std::string::npos);
}

// --- SQL script and auto-update ------------------------------------------------------------------

TEST_F(DocumentOpenTest, SqlScriptRunsInOneTransactionAndAFailureChangesNothing) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    const std::string good = tmp.file("good.sql"), bad = tmp.file("bad.sql");
    writeFile(good, "update T_Unit set Name = 'KV-X' where Name = 'KV-2';\n");
    writeFile(bad, "update T_Unit set Name = 'KV-Y' where Name = 'KV-3';\nthis is no sql;\n");

    dialogs.files = {good};
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::RunSqlScript));
    EXPECT_EQ(dialogs.titles.back(), en(57655));
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked[0].text, en(57656));
    EXPECT_EQ(count(path, "select * from T_Unit where Name = 'KV-X'"), 1);

    boxes.asked.clear();
    dialogs.files = {bad};
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::RunSqlScript));
    ASSERT_EQ(boxes.asked.size(), 1u);
    const std::string& text = boxes.asked[0].text;
    EXPECT_EQ(text.rfind(en(40075) + ": \"", 0), 0u) << text;
    EXPECT_NE(text.find("syntax error"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '"');
    EXPECT_EQ(count(path, "select * from T_Unit where Name = 'KV-3'"), 1);

    // A cancelled file choice runs nothing.
    boxes.asked.clear();
    dialogs.files.clear();
    EXPECT_TRUE(doc->runCommand(CZyntharDoc::RunSqlScript));
    EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(DocumentOpenTest, AutoUpdateOnlyInTheOnlineDocument) {
    CZyntharDoc* first = open(path);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(waitFor([&] { return !viewsOf<CZyntharViewList>(*first).empty(); }));
    ZynWindowsManager* windows = ZynWindowsManager::getInstance();
    ASSERT_EQ(windows->getOnlineDocument(), first->getDocSession());
    CZyntharDoc* second = open(newDatabase("second.qdb"));
    ASSERT_NE(second, nullptr);

    auto state = [](CZyntharDoc& doc) {
        platform::CommandState st;
        st.id = CZyntharDoc::AutoUpdate;
        doc.runUpdate(st);
        return st;
    };
    EXPECT_FALSE(state(*second).enabled);
    EXPECT_FALSE(state(*second).checked.value_or(true));
    EXPECT_TRUE(state(*first).enabled);
    EXPECT_FALSE(state(*first).checked.value_or(true));
    EXPECT_TRUE(first->runCommand(CZyntharDoc::AutoUpdate));
    EXPECT_TRUE(state(*first).checked.value_or(false));
    EXPECT_TRUE(first->getDocSession()->getAutoUpdate());

    // Giving up the online role turns auto-update off.
    windows->releaseOnlineDocument(first->getDocSession());
    EXPECT_FALSE(first->parts().deviceSession.getAutoUpdate());
    EXPECT_FALSE(state(*first).enabled);
}

// --- error texts --------------------------------------------------------------------------------

TEST(ErrorTexts, EveryCodeHasItsTextAndUnknownCodesTheGeneralOne) {
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
    const std::pair<int, std::uint32_t> cases[] = {{0, 40075},     {-1, 40075},     {19999, 40075}, {20001, 40073},
                                                   {20006, 40075}, {100002, 40087}, {200001, 40011}, {200014, 40144}};
    for (const auto& [code, id] : cases) EXPECT_EQ(dispatchDBErrorToString(code), en(id)) << code;
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    EXPECT_EQ(dispatchDBErrorToString(20001), "Datenbank ist keine Qel++ Datenbank.");
    // A calculation the user cancelled, in the wording the tox-test users know.
    EXPECT_EQ(dispatchDBErrorToString(200008), "Messwertberechung vom Benutzer abgebrochen");
    ZynLanguageFormatter::destroyInstance();
}

}  // namespace
