// An "xy" view description opened from a document through the windows manager: the graph
// window of the document's data, drawn by its render thread from the document's model.

#include <gtest/gtest.h>

#include "document/DocumentTestSupport.h"
#include "views/ViewDescriptor.h"
#include "views/ViewUpdateHint.h"
#include "views/graph/GraphTestSupport.h"
#include "views/graph/ui/XYDocumentView.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"
#include "model/ZynModelSessionHandler.h"
#include "services/NLSHelper.h"
#include "support/PressAndHold.h"

#include <QRubberBand>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>
#include <cmath>

using namespace doctest;
using namespace modeltest;

namespace {

// The document test with the program's XY view among the views a frame may hold.
class XYDocumentViewTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        documents = std::make_unique<platform::MultiDocTemplate>(
            [] { return std::make_unique<CZyntharDoc>(); },
            [this](platform::Document& d) -> platform::MdiChildFrame* {
                const int type = std::exchange(nextViewType, 0);
                auto* frame = new platform::MdiChildFrame(d, type);
                platform::CommandTarget* target = nullptr;
                QWidget* view = type == ViewKindXY ? graph::createXYDocumentView(d, target)
                                                   : createDocumentView(type == ViewKindList ? type : 3, d, target);
                frame->setView(view, target);
                return frame;
            });
        documents->attachFrameWindow(window.get());
        ZynWindowsManager::getInstance()->setHost(makeMdiWindowsHost(
            *documents, *window, [this](int t) { nextViewType = t; }, [this] { return openingPath; }));
    }

    graph::XYDocumentView* openGraph(CZyntharDoc& doc, const std::string& name) {
        EXPECT_TRUE(ZynWindowsManager::getInstance()->createNewView("xy", name, &doc));
        if (!waitFor([&] { return viewsOf<graph::XYDocumentView>(doc).size() == 1; })) return nullptr;
        return viewsOf<graph::XYDocumentView>(doc).front();
    }
};

TEST_F(XYDocumentViewTest, AnXyDescriptionOpensTheGraphWindowThatDrawsTheDocumentsCurves) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    const std::vector<std::string> names =
        programViewDescriptor()->getViews("kv", "xy");
    ASSERT_FALSE(names.empty());
    graph::XYDocumentView* view = openGraph(*doc, names.front());
    ASSERT_NE(view, nullptr);

    EXPECT_EQ(view->getViewType(), ViewKindXY);
    EXPECT_EQ(view->getViewDescriptionName(), names.front());
    EXPECT_EQ(view->getUnitType(), "kv");
    ASSERT_NE(view->viewDef(), nullptr);
    auto* viewDef = view->viewDef();
    ASSERT_GT(viewDef->getColumnCount(), 1);
    ASSERT_NE(viewDef->getModel(), nullptr);
    EXPECT_EQ(viewDef->getModel()->getNumMeasurements(), 5);

    // The picture is drawn on the render thread at the window's size and shown by the paint.
    ASSERT_TRUE(waitFor([&] {
        QImage p = view->renderThread().picture();
        return !p.isNull() && p.size() == view->size();
    }));
    // A fixed Y range keeps the points apart.
    viewDef->setAxisAutoscale(graph::AxisPrimY, false);
    viewDef->setAxisRange(graph::AxisPrimY, 0.0, 20.0);
    const std::uint64_t before = view->renderThread().drawingCount();
    ASSERT_TRUE(view->runCommand(graph::cmd::Renew));
    // A drawing begun before the range changed may still finish first.
    ASSERT_TRUE(waitFor([&] {
        return view->renderThread().drawingCount() > before && view->renderThread().mapping().yMax == 20.0;
    }));
    const QImage picture = view->renderThread().picture();
    const graph::GraphMapping m = view->renderThread().mapping();
    ASSERT_TRUE(m.valid);
    EXPECT_LE(m.xMin, s.A0);
    EXPECT_GE(m.xMax, s.B1);
    EXPECT_EQ(m.yMax, 20.0);

    // conc0 (5 at 10:00, 7 at 10:30, 1 at 12:00) is drawn in its colour where its values lie.
    int conc0 = -1;
    for (int c = 0; c < viewDef->getColumnCount(); ++c)
        if (viewDef->getColumnName(c) == doc->getModel()->getDataDesc("conc0", 7, "kv").shortName) conc0 = c;
    ASSERT_GE(conc0, 0);
    const QRgb colour = graph::toQColor(static_cast<graph::ColorRef>(viewDef->getColumnRgb(conc0))).rgb();
    auto near = [&](double x, double y) {
        const int px = m.plot.left + static_cast<int>(m.plot.width() * (x - m.xMin) / (m.xMax - m.xMin));
        const int py = m.plot.bottom - static_cast<int>(m.plot.height() * (y - m.yMin) / (m.yMax - m.yMin));
        return graphtest::countColour(picture, colour, QRect(px - 3, py - 3, 7, 7));
    };
    EXPECT_GT(near(s.A0, 5.0), 0);
    EXPECT_GT(near(s.A2, 7.0), 0);
    EXPECT_GT(near(s.B0, 1.0), 0);
    EXPECT_EQ(near(s.A0, 1.0), 0);

    // The windows manager finds the view by its description and the document's updates reach it.
    const std::uint64_t drawn = view->renderThread().drawingCount();
    CViewUpdateHint hint(CViewUpdateHint::Descriptions);
    hint.setText("*");
    doc->updateAllViews(&hint);
    // A new view definition reads the description afresh, without the range set above.
    ASSERT_NE(view->viewDef(), nullptr);
    EXPECT_NE(view->viewDef()->getAxisMaximum(graph::AxisPrimY), 20.0);
    EXPECT_TRUE(waitFor([&] { return view->renderThread().drawingCount() > drawn; }));

    // Zooming in loads the middle half of the range into the document's model; the view follows.
    const std::uint64_t beforeZoom = view->renderThread().drawingCount();
    ASSERT_TRUE(view->runCommand(graph::cmd::ZoomTimeIn));
    EXPECT_DOUBLE_EQ(doc->getModel()->getSelectFrom(), kDay + 0.25);
    EXPECT_DOUBLE_EQ(doc->getModel()->getSelectTo(), kDay + 0.75);
    EXPECT_EQ(doc->getModel()->getNumMeasurements(), 5);
    EXPECT_TRUE(waitFor([&] {
        return view->renderThread().drawingCount() > beforeZoom && view->renderThread().mapping().xMin == kDay + 0.25;
    }));

    // Closing the document ends the view and its render thread.
    documents->closeAllDocuments();
    EXPECT_TRUE(waitFor([&] { return documents->documents().empty(); }));
}

TEST_F(XYDocumentViewTest, PressAndHoldOnATouchScreenOpensTheGraphsContextMenuAndDragsNoRange) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    const std::vector<std::string> names = programViewDescriptor()->getViews("kv", "xy");
    ASSERT_FALSE(names.empty());
    graph::XYDocumentView* view = openGraph(*doc, names.front());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    const std::vector<std::string> menu = testsupport::pressAndHoldMenu(*view, view->rect().center());
    EXPECT_NE(std::find(menu.begin(), menu.end(), std::to_string(graph::cmd::ScaleAxes)), menu.end());
    EXPECT_NE(std::find(menu.begin(), menu.end(), std::to_string(graph::cmd::Copy)), menu.end());
    for (auto* band : view->findChildren<QRubberBand*>()) EXPECT_FALSE(band->isVisible());
    // A mouse button held down still starts a range, without a menu.
    EXPECT_EQ(testsupport::pressAndHoldMenu(*view, view->rect().center(), true), std::vector<std::string>{});
    documents->closeAllDocuments();
}

}  // namespace

namespace {

// The summary's line of a unit.
std::string summaryLineOf(QTreeWidget& summary, const std::string& unit) {
    for (QTreeWidgetItemIterator it(&summary); *it; ++it) {
        const std::string text = (*it)->text(0).toStdString();
        if (text.rfind(unit + " ", 0) == 0) return text;
    }
    return {};
}

}  // namespace

// Measurements the device writes one by one into the online document, whose range follows
// them for more than a day: after each the list holds the rows a full load of the range holds
// and shows the newest, the graph copies every row (taking the rows it had from its last copy)
// and draws them all, and the summary shows the newest day.
TEST_F(XYDocumentViewTest, LiveMeasurementsReachTheListTheGraphAndTheSummaryAsTheRangeFollowsThem) {
    CZyntharDoc* doc = open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewList>(*doc).size() == 1; }));
    ASSERT_EQ(ZynWindowsManager::getInstance()->getOnlineDocument(), doc->getDocSession());
    doc->parts().deviceSession.setAutoUpdate(true);
    graph::XYDocumentView* graphView = openGraph(*doc, programViewDescriptor()->getViews("kv", "xy").front());
    ASSERT_NE(graphView, nullptr);
    ASSERT_TRUE(ZynWindowsManager::getInstance()->createNewView("summary", "", doc));
    ASSERT_TRUE(waitFor([&] { return viewsOf<CZyntharViewSummary>(*doc).size() == 1; }));
    CZyntharViewList* list = viewsOf<CZyntharViewList>(*doc).front();
    CZyntharViewSummary* summary = viewsOf<CZyntharViewSummary>(*doc).front();
    CZynModelInterface* model = doc->getModel();

    struct Device : ZynModelSessionInterface {
        explicit Device(std::string sessionName) : name(std::move(sessionName)) {}
        std::string getSessionName() override { return name; }
        void reload(DataEvent*) override {}
        ZynDocSessionInterface* getDocSession() override { return nullptr; }
        std::string name;
    } device(path);
    ZynModelSessionHandler::getInstance()->registerSession(&device);
    int reused = 0;
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const double t = clock(13, 0) + i * 40 / 1440.0;
        CZynImportModel writer;
        ASSERT_TRUE(writer.connect(path));
        ASSERT_TRUE(writer.begin());
        ASSERT_EQ(writer.addMeasurement("KV-1", t, 40 / 1440.0, false), 1);
        ASSERT_TRUE(writer.addData("KV-1", t, "ResultKVList", {{"conc0", Variant(i % 7 * 1.5)}, {"conctotal", Variant(i)}}));
        DataEvent event = writer.commit();
        event.setFlags(DataEvent::DeviceData);
        ZynModelSessionHandler::getInstance()->processDataChange(&device, &event);
        QCoreApplication::processEvents();

        CZynModel full;
        ASSERT_TRUE(full.connect(path));
        const int rows = full.load("kv", "KV-1", model->getSelectFrom(), model->getSelectTo(), false);
        ASSERT_EQ(model->getNumMeasurements(), rows);
        EXPECT_EQ(model->getLastDataTime(), t);
        EXPECT_EQ(list->tableModel().rowCount(), rows);
        EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
        EXPECT_TRUE(list->visualRect(list->tableModel().index(rows - 1, 0)).intersects(list->viewport()->rect()));

        const graph::ZynViewDefDataSnapshot* shown = graphView->viewModel().lastSnapshot();
        ASSERT_NE(shown, nullptr);
        graph::ZynViewDefDataSnapshot fresh;
        fresh.takeSnapshot(graphView->viewDef());
        ASSERT_EQ(shown->getNumMeasurements(), rows);
        ASSERT_EQ(shown->getColumnCount(), fresh.getColumnCount());
        for (int r = 0; r < rows; ++r) {
            EXPECT_EQ(shown->isFirstData(r), fresh.isFirstData(r));
            for (int c = 0; c < fresh.getColumnCount(); ++c) {
                const double a = shown->getDoubleValue(r, c, false, -1), b = fresh.getDoubleValue(r, c, false, -1);
                EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << r << "," << c;
            }
        }
        reused += shown->reusedRows();

        const std::string newestDay = COleDateTimeSafe(t).format("%x");
        const std::string line = summaryLineOf(*summary, "KV-1");
        EXPECT_EQ(line.substr(line.size() - newestDay.size()), newestDay);
    }
    ZynModelSessionHandler::getInstance()->unregisterSession(&device);
    // The range moved on: the first rows left it, and the graph took most rows from its copies.
    EXPECT_GT(model->getSelectFrom(), s.B1);
    EXPECT_GT(reused, 40);
    const int rows = model->getNumMeasurements();
    EXPECT_TRUE(waitFor([&] { return graphView->renderThread().drawnRowCount() == rows; }));
    documents->closeAllDocuments();
    EXPECT_TRUE(waitFor([&] { return documents->documents().empty(); }));
}
