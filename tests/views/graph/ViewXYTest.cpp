// The XY graph window offscreen: updates and unit binding, the picture on screen, the
// read-out in the status bar, the popups, the rubber band, copying, resizing and the axis
// scaling sheet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>

#include "platform/ui/MdiFrame.h"
#include "platform/ui/ModalDialog.h"
#include "services/NLSHelper.h"
#include "services/ZynLanguageFormatter.h"
#include "support/ScriptedMessageBox.h"
#include "views/graph/GraphTestSupport.h"
#include "views/graph/ui/ScaleAxisPropSheet.h"
#include "views/graph/ui/ZyntharViewXY.h"

using namespace graph;
using namespace graphtest;

namespace {

// A document with one model and an "xy" description kept as a template.
class TableHost : public XYViewHost {
public:
    // Returning null stands for a view without a document. The binding test switches hasDocument
    // off to check that an update then creates nothing.
    GraphModelInterface* documentModel() override { return hasDocument ? &model : nullptr; }
    // Hands out a copy of the template, so each definition starts with the fixture's axes whatever
    // a test did to an earlier one. The copy's shared pointer leads to the host's one model, which
    // is why loads made through the view can be read from host.model.loads.
    std::unique_ptr<GraphViewDefInterface> createViewDef(const std::string& name) override {
        created.push_back(name);
        auto v = std::make_unique<TableViewDef>(description);
        v->shared = &model;
        last = v.get();
        return v;
    }
    // Counts the call and leaves the definition as it is, so values a test sets through last are
    // not overwritten by a later update.
    void applyDescription(GraphViewDefInterface&, const std::string&) override { ++applied; }
    std::string takeDescriptionName() override {
        ++namesTaken;
        return "Chlorophyll";
    }
    void updateAllViews() override { ++viewUpdates; }
    void showParametersHistoryAt(double time) override { historyTimes.push_back(time); }
    bool editGraphicSettings(GraphViewDefInterface&) override { return false; }
    int accessLevel() override { return level; }

    TableViewDef description;
    TableModel model;
    bool hasDocument = true;
    // Not owned: the view gets the unique_ptr, and this points at the newest definition handed
    // out. Read it again after anything that rebuilds the definition, since an older pointer may
    // dangle.
    TableViewDef* last = nullptr;
    std::vector<std::string> created;
    int applied = 0;
    int namesTaken = 0;
    int viewUpdates = 0;
    std::vector<double> historyTimes;
    int level = 20000;
};

// Answers modal dialogs in place of a user for as long as the object lives. It installs itself on
// construction and puts the previous answerer back on destruction, so nested instances must end in
// reverse order, as locals do.
class ModalAnswer : public platform::ModalAnswererInterface {
public:
    explicit ModalAnswer(std::function<int(QDialog&)> f) : m_f(std::move(f)) { m_prev = platform::setModalAnswerer(this); }
    ~ModalAnswer() override { platform::setModalAnswerer(m_prev); }
    // Runs while the dialog is still alive, so the callback can find its widgets and click its
    // buttons. The count lets a test prove that a command opened no further dialog.
    int answer(QDialog& d) override {
        ++shown;
        return m_f(d);
    }
    int shown = 0;

private:
    std::function<int(QDialog&)> m_f;
    platform::ModalAnswererInterface* m_prev;
};

// What a popup offered, copied into plain strings and flags so that tests can check it after the
// menu runner has returned.
struct MenuSeen {
    std::string name;
    std::vector<std::pair<std::string, bool>> entries;  // id, enabled
    // Reads the live menu and not the copied entries, so it must be called inside the menu runner.
    // An id the menu lacks gives false, the same as an unchecked entry.
    bool checked(const std::string& id, const QMenu& menu) const {
        for (QAction* a : menu.actions())
            if (a->objectName().toStdString() == id) return a->isChecked();
        return false;
    }
};

class ViewXYTest : public ::testing::Test {
protected:
    // Builds 61 rows one minute apart from 8:00 on day 120, with values 20 + i/2: row 0 holds 20,
    // row 10 holds 25 and row 60 holds 50. The data must be ready before the view exists, and the
    // view must sit in a shown frame before it has a size to draw at.
    void SetUp() override {
        ensureQtApp();
        fillTimeSeries(host.description, 61, oleDate(120, 8), [](int i) { return 20.0 + i / 2.0; });
        // Has to follow the filling: definitions work on host.model, which is a separate object
        // from the template's own model.
        host.model = host.description.model;
        host.description.axes[AxisPrimY].autoscale = true;
        frame = std::make_unique<platform::MdiFrameWindow>([](std::uint32_t) { return std::string(); });
        frame->createStatusPanes({});
        view = new CZyntharViewXY(host);
        // Replaces the blocking popup. It records the entries, then returns the action whose
        // object name equals choose, as if the user had clicked it, or null when no action has
        // that name. Tests set choose before sending the mouse event.
        view->setMenuRunner([this](QMenu& menu, QPoint) -> QAction* {
            MenuSeen seen{menu.objectName().toStdString(), {}};
            for (QAction* a : menu.actions())
                if (!a->isSeparator()) seen.entries.emplace_back(a->objectName().toStdString(), a->isEnabled());
            menus.push_back(seen);
            // Taken before the choice is returned, so it shows the state the user saw and not the
            // one the command leaves behind.
            autoscaleShownChecked = seen.checked("33135", menu);
            for (QAction* a : menu.actions())
                if (a->objectName() == QString::fromStdString(choose)) return a;
            return nullptr;
        });
        // The subwindow becomes the view's parent, so deleting the frame deletes the view too; the
        // raw view pointer must not be used after that.
        auto* sub = frame->mdiArea()->addSubWindow(view);
        sub->resize(640, 440);
        frame->resize(800, 600);
        frame->show();
        waitFor([&] { return view->width() > 0; });
    }
    // Destroys the window here, while the host and the members captured by the menu runner still
    // exist.
    void TearDown() override { frame.reset(); }

    // Triggers an update and waits for the render thread to finish a drawing. The count is read
    // before the update, because a quick drawing could otherwise finish unnoticed and the wait
    // would run out. The ASSERT leaves this helper only; the calling test carries on after a
    // failure.
    void updateAndDraw() {
        const auto before = view->renderThread().drawingCount();
        view->onUpdate();
        ASSERT_TRUE(waitFor([&] { return view->renderThread().drawingCount() > before; }));
    }
    // Delivers the event synchronously, so a menu choice and its command are done when this
    // returns. Following Qt, button is the one that caused the event and buttons are those held
    // afterwards: a move passes NoButton first, a release passes NoButton last.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), QPointF(view->mapToGlobal(at)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    }
    std::string statusText() { return frame->statusPane(0)->text().toStdString(); }

    TableHost host;
    std::unique_ptr<platform::MdiFrameWindow> frame;
    CZyntharViewXY* view = nullptr;
    std::vector<MenuSeen> menus;
    std::string choose;
    bool autoscaleShownChecked = false;
};

TEST_F(ViewXYTest, UpdateDrawsOffTheGuiThreadAndThePaintShowsIt) {
    updateAndDraw();
    EXPECT_EQ(host.namesTaken, 1);
    EXPECT_EQ(host.created, (std::vector<std::string>{"Chlorophyll"}));
    EXPECT_EQ(view->getViewDescriptionName(), "Chlorophyll");
    EXPECT_EQ(view->getUnitType(), "kv");
    EXPECT_EQ(view->getViewType(), 2);
    // The drawing being finished does not mean the window has painted it, so this polls one corner
    // pixel before the whole images are compared.
    ASSERT_TRUE(waitFor([&] {
        const QImage shown = view->grab().toImage();
        return shown.pixel(2, 2) == view->renderThread().picture().pixel(2, 2);
    }));
    const QImage shown = view->grab().toImage();
    const QImage picture = view->renderThread().picture();
    EXPECT_TRUE(samePixels(shown, picture));
    EXPECT_GT(countColour(shown, qRgb(255, 0, 0)), 100);  // the curve

    // Every later update applies the description again and hands over a new snapshot.
    updateAndDraw();
    EXPECT_EQ(host.created.size(), 1u);
    // One and not two: the first update creates the definition without applying the description,
    // and the second applies it.
    EXPECT_EQ(host.applied, 1);
}

TEST_F(ViewXYTest, BindsToItsUnitTypeAndRebuildsOnItsHint) {
    updateAndDraw();
    host.model.unitType = "mnd";
    view->onUpdate();
    EXPECT_EQ(host.applied, 0);  // a foreign unit type: ignored
    host.model.unitType = "kv";
    view->onUpdate(1, "Other view");
    EXPECT_EQ(host.created.size(), 1u);
    // The hint's text selects the views to rebuild: another view's name left the definition alone
    // above, while "*" and the view's own name each create a new one.
    view->onUpdate(1, "*");
    EXPECT_EQ(host.created.size(), 2u);
    view->onUpdate(1, "Chlorophyll");
    EXPECT_EQ(host.created.size(), 3u);
    host.hasDocument = false;
    view->onUpdate();
    EXPECT_EQ(host.created.size(), 3u);
}

TEST_F(ViewXYTest, MouseReadoutGoesToTheStatusBar) {
    updateAndDraw();
    // The mapping belongs to the finished drawing and turns pixels into values, so expected
    // read-outs are computed from a pixel instead of being fixed numbers that depend on the plot's
    // size.
    const GraphMapping map = view->renderThread().mapping();
    const QPoint at(map.plot.left + 40, map.plot.top + 30);
    mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(statusText(), formatOleDate(map.xValue(at), "%x %X") + "     " +
                                XYViewModel::formatReadoutValue(map.yValue(at), "µg/l"));
    EXPECT_DOUBLE_EQ(view->viewModel().cursorTime(), map.xValue(at));

    // Parameter history at the measurement nearest to the mouse.
    choose = "33145";
    // Moving to the plot's left edge makes row 0 the nearest measurement. The press comes 39
    // pixels further right without a move of its own, and the time expected is still that of row
    // 0.
    mouse(QEvent::MouseMove, QPoint(map.plot.left + 1, at.y()), Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(host.historyTimes.size(), 1u);
    EXPECT_DOUBLE_EQ(host.historyTimes[0], host.model.rows[0][0]);
}

TEST_F(ViewXYTest, ContextMenuShowsStatesAndRunsItsCommands) {
    updateAndDraw();
    choose = "33135";
    mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].name, "ViewXY");
    EXPECT_TRUE(autoscaleShownChecked);
    // Gives an empty optional for a missing entry, which keeps "not offered" apart from "offered
    // but disabled".
    auto enabled = [&](const MenuSeen& m, const std::string& id) {
        for (auto& [eid, on] : m.entries)
            if (eid == id) return std::optional<bool>(on);
        return std::optional<bool>();
    };
    EXPECT_EQ(enabled(menus[0], "33153"), false);  // nothing changed yet
    EXPECT_EQ(enabled(menus[0], "33145"), true);
    EXPECT_FALSE(host.last->getAxisAutoscale(AxisPrimY));  // toggled by the choice

    choose = "33153";
    mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    // The second menu opens after the first choice switched autoscale off, so it shows the entry
    // unchecked; the default scaling chosen from it switches autoscale on again.
    EXPECT_FALSE(autoscaleShownChecked);
    EXPECT_EQ(enabled(menus[1], "33153"), true);
    EXPECT_TRUE(host.last->getAxisAutoscale(AxisPrimY));  // default scaling restored it

    host.level = kAccessBasic;
    choose.clear();
    mouse(QEvent::MouseButtonPress, QPoint(100, 100), Qt::RightButton, Qt::RightButton);
    // At basic access the history entry is left out of the menu, not merely disabled. The choice
    // was cleared first so that default scaling does not run again.
    EXPECT_FALSE(enabled(menus[2], "33145").has_value());
}

TEST_F(ViewXYTest, RubberBandOffersItsAxesAndZoomsTheChosenOne) {
    updateAndDraw();
    const GraphMapping map = view->renderThread().mapping();
    const QPoint a(map.plot.left + 300, map.plot.top + 105);
    const QPoint b(map.plot.left + 100, map.plot.top + 100);  // 5 pixels high, dragged leftward
    choose = "33136";
    mouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, b, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].name, "RubberBand");
    EXPECT_EQ(menus[0].entries, (std::vector<std::pair<std::string, bool>>{
                                    {"33136", true}, {"33137", false}, {"33138", false}}));
    ASSERT_EQ(host.model.loads.size(), 1u);  // the time axis reloads the model
    // The drag ran from 300 to 100 pixels, yet the load must go from the earlier time to the
    // later: b, the end of the drag, gives the start of the range.
    EXPECT_DOUBLE_EQ(host.model.loads[0].from, map.xValue(b));
    EXPECT_DOUBLE_EQ(host.model.loads[0].to, map.xValue(QPoint(a.x(), b.y())));

    // A click without a drag opens nothing.
    mouse(QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    // Three pixels of movement in each direction between press and release still count as a click.
    mouse(QEvent::MouseButtonRelease, b + QPoint(3, 3), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(menus.size(), 1u);
}

TEST_F(ViewXYTest, CopyPutsThePictureOnTheClipboard) {
    updateAndDraw();
    // Emptied first, so an image left there earlier cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(view->runCommand(cmd::Copy));
    EXPECT_TRUE(samePixels(QGuiApplication::clipboard()->image(), view->renderThread().picture()));
}

TEST_F(ViewXYTest, BurstOfResizesRendersOnceAtTheNewSize) {
    updateAndDraw();
    const auto drawings = view->renderThread().drawingCount();
    // Twenty sizes, 500 to 519 wide, are set without returning to the event loop, so the renewal
    // must still be pending on the next line. One drawing for all of them shows that the requests
    // were merged.
    for (int w = 500; w < 520; ++w) view->parentWidget()->resize(w, 400);
    EXPECT_TRUE(view->isRenewalPending());
    ASSERT_TRUE(waitFor([&] { return !view->isRenewalPending() && view->renderThread().drawingCount() > drawings; }));
    EXPECT_EQ(view->renderThread().drawingCount(), drawings + 1);
    EXPECT_EQ(view->renderThread().picture().size(), view->size());
}

TEST_F(ViewXYTest, AxisSheetEditsTheAxesOfTheGraph) {
    updateAndDraw();
    testsupport::ScriptedMessageBox messages;
    ModalAnswer answer([&](QDialog& d) {
        auto* tabs = d.findChild<QTabWidget*>();
        EXPECT_EQ(tabs->count(), 2);
        EXPECT_EQ(tabs->tabText(0).toStdString(), "X-axis");
        EXPECT_EQ(tabs->tabText(1).toStdString(), "Primary Y-axis");
        auto* apply = d.findChild<QPushButton*>("12321");
        EXPECT_FALSE(apply->isEnabled());
        // In Qt, setText does not emit textEdited, which is sent only for a user's typing, so the
        // helper emits it by hand.
        auto edit = [&](const char* id, const QString& value) {
            auto* e = tabs->widget(1)->findChild<QLineEdit*>(id);
            e->setText(value);
            emit e->textEdited(value);
        };
        edit("32918", "5");
        edit("32919", "25");
        // The two boxes together give the lower mask 3 checked below.
        tabs->widget(1)->findChild<QCheckBox*>("1776")->click();
        tabs->widget(1)->findChild<QCheckBox*>("1777")->click();
        EXPECT_TRUE(apply->isEnabled());
        // The time page: a first date after the last one is exchanged.
        auto* first = tabs->widget(0)->findChild<QDateEdit*>("1019");
        auto* last = tabs->widget(0)->findChild<QDateEdit*>("1020");
        const QDate lastDate = last->date();
        first->setDate(lastDate.addDays(3));
        d.findChild<QPushButton*>("1")->click();
        EXPECT_EQ(first->date(), lastDate);
        EXPECT_EQ(last->date(), lastDate.addDays(3));
        // The click on button "1" has already set the result, so this passes on whether the sheet
        // accepted the input.
        return d.result();
    });
    ASSERT_TRUE(view->runCommand(cmd::ScaleAxes));
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(host.last->axes[AxisPrimY].min, 5);
    EXPECT_EQ(host.last->axes[AxisPrimY].max, 25);
    EXPECT_EQ(host.last->axes[AxisPrimY].lowerMask, 3);
    EXPECT_EQ(host.viewUpdates, 1);
    ASSERT_EQ(host.model.loads.size(), 1u);
    EXPECT_LT(host.model.loads[0].from, host.model.loads[0].to);
    // Exchanging the two dates must happen silently, without a message box.
    EXPECT_TRUE(messages.asked.empty());
}

TEST_F(ViewXYTest, AxisSheetRefusesTextAndAnUnknownMask) {
    updateAndDraw();
    testsupport::ScriptedMessageBox messages;
    ModalAnswer answer([&](QDialog& d) {
        auto* page = d.findChild<QTabWidget*>()->widget(1);
        auto* max = page->findChild<QLineEdit*>("32919");
        max->setText("ten");
        emit max->textEdited("ten");
        page->findChild<QLineEdit*>("1728")->setText("77");
        d.findChild<QPushButton*>("1")->click();  // stays open: the number is refused
        EXPECT_FALSE(d.result() == QDialog::Accepted);
        return QDialog::Rejected;
    });
    // Set before the command opens the sheet, so the page starts with 40; the callback above runs
    // only inside runCommand.
    host.last->axes[AxisPrimY].max = 40;
    ASSERT_TRUE(view->runCommand(cmd::ScaleAxes));
    ASSERT_EQ(messages.asked.size(), 1u);
    EXPECT_EQ(messages.asked[0].text, "Please enter a number for \"Max\".");
    // The limit before the refused field was taken, the maximum kept what the page held.
    EXPECT_EQ(host.last->axes[AxisPrimY].upperLimit, 77);
    EXPECT_EQ(host.last->axes[AxisPrimY].max, 40);

    // A description with an unknown mask: an error message, no sheet, no crash.
    host.last->axes[AxisPrimY].lowerMask = 9;
    ASSERT_TRUE(view->runCommand(cmd::ScaleAxes));
    // Still one from the first half of the test: the second command must report the mask before
    // any sheet is shown.
    EXPECT_EQ(answer.shown, 1);
    ASSERT_EQ(messages.asked.size(), 2u);
    EXPECT_NE(messages.asked[1].text.find("9"), std::string::npos);
}

// In German the limits show with a comma and the dates in the German form whatever the system's
// locale, a comma or a point is taken, and a thousand written with a point, also with an exponent,
// is refused by the field's name, not taken as 1 or 1000.
TEST_F(ViewXYTest, InGermanTheAxisSheetShowsAndTakesADecimalComma) {
    updateAndDraw();
    ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch"));
    testsupport::ScriptedMessageBox messages;
    host.last->axes[AxisPrimY].max = 40.5;
    std::string shownMax, firstDate, lastDate;
    ModalAnswer answer([&](QDialog& d) {
        auto* tabs = d.findChild<QTabWidget*>();
        auto* page = tabs->widget(1);
        auto type = [&](const char* id, const QString& text) {
            auto* e = page->findChild<QLineEdit*>(id);
            e->setText(text);
            emit e->textEdited(text);
        };
        shownMax = page->findChild<QLineEdit*>("32919")->text().toStdString();
        firstDate = tabs->widget(0)->findChild<QDateEdit*>("1019")->text().toStdString();
        lastDate = tabs->widget(0)->findChild<QDateEdit*>("1020")->text().toStdString();
        for (const char* grouped : {"1.000", "1.000e3"}) {
            type("32918", grouped);
            d.findChild<QPushButton*>("1")->click();
            // A refusal keeps the sheet open, so the next text is typed into the same dialog and
            // each attempt adds one message.
            EXPECT_NE(d.result(), QDialog::Accepted) << grouped;
        }
        // One field uses a comma and the other a point, and both must be read as decimals: 0.5 and
        // 1000.5.
        type("32918", "0,5");
        type("32919", "1000.5");
        d.findChild<QPushButton*>("1")->click();
        return d.result();
    });
    ASSERT_TRUE(view->runCommand(cmd::ScaleAxes));
    // The language is shared by the whole process, so it is put back before the checks, where a
    // failing ASSERT would leave the test early and pass German on to later tests.
    ZynLanguageFormatter::destroyInstance();
    setDateLanguage("English");
    EXPECT_EQ(shownMax, "40,5");
    EXPECT_EQ(firstDate, "29.04.2024");  // the first and last measurement of day 120
    EXPECT_EQ(lastDate, "29.04.2024");
    ASSERT_EQ(messages.asked.size(), 2u);
    EXPECT_EQ(messages.asked[0].text, "Min: \"1.000\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000, oder "
                                      "1,000, wenn eine Dezimalzahl gemeint ist.");
    EXPECT_EQ(messages.asked[1].text, "Min: \"1.000e3\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000e3, "
                                      "oder 1,000e3, wenn eine Dezimalzahl gemeint ist.");
    EXPECT_EQ(host.last->axes[AxisPrimY].min, 0.5);
    EXPECT_EQ(host.last->axes[AxisPrimY].max, 1000.5);
}

// The read-out in the status bar takes the decimal sign and the date form of the program's
// language; English keeps the point.
TEST_F(ViewXYTest, TheMouseReadoutFollowsTheLanguageOfTheProgram) {
    updateAndDraw();
    const GraphMapping map = view->renderThread().mapping();
    // Over the measurement of 8:10 on day 120 (25 µg/l), halfway up the plot.
    const double x = host.model.rows[10][0];
    // Inverts the mapping: the row's share of the time range times the plot's width. The cast
    // drops the fraction of a pixel, so the time under the cursor can be slightly before 8:10, and
    // the check below compares only the hour.
    const QPoint at(map.plot.left + int(map.plot.width() * (x - map.xMin) / (map.xMax - map.xMin)),
                    map.plot.top + map.plot.height() / 2);
    char value[64];
    // The expected value comes from the cursor's height in the plot, not from the curve's 25 at
    // that time.
    std::snprintf(value, sizeof value, "%.2f", map.yValue(at));
    std::string comma = value;
    std::replace(comma.begin(), comma.end(), '.', ',');
    struct Case {
        const char* language;
        std::string date, value;
    };
    const Case cases[] = {{"English", "04/29/2024", value}, {"Deutsch", "29.04.2024", comma}};
    for (const Case& c : cases) {
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        const std::string shown = statusText();
        // rfind with position 0 tests whether the text starts with the date and the hour.
        EXPECT_EQ(shown.rfind(c.date + " 08:", 0), 0u) << shown;
        EXPECT_EQ(shown.substr(shown.find("     ")), "     " + c.value + " µg/l") << shown;
    }
    ZynLanguageFormatter::destroyInstance();
    setDateLanguage("English");
}

TEST(OleDates, ConvertToDateTimesAndBack) {
    // Day 45292 is 1 January 2024, so .5 is noon and .0 midnight; 2.25 is 6:00 on 1 January 1900.
    // The last value is 23:59:59, one second before the date changes, where careless rounding
    // would show.
    for (double ole : {45292.5, 45292.0, 2.25, 45300.999988425926}) {
        QDateTime dt = oleToDateTime(ole);
        // The tolerance is half a second as a fraction of a day, so the round trip must keep the
        // right second.
        EXPECT_NEAR(dateTimeToOle(dt), ole, 1.0 / 86400 / 2) << ole;
    }
    EXPECT_EQ(oleToDateTime(45292.5), QDateTime(QDate(2024, 1, 1), QTime(12, 0)));
}

}  // namespace
