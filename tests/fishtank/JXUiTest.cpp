// The fish-tank monitor's views, toolbar and dialogs with their models: the views rendered
// offscreen for known states, the two-point calibration from two points, the IO test's commands
// and texts, the start dialog's countdown and the toolbar's progress display.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QToolBar>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fishtank/JXDialogModels.h"
#include "fishtank/JXIOTest.h"
#include "fishtank/JXMonitor.h"
#include "fishtank/TwoPointCalibration.h"
#include "fishtank/ui/JXDialogs.h"
#include "fishtank/ui/JXToolbar.h"
#include "fishtank/ui/JXViews.h"
#include "platform/ui/ModalDialog.h"
#include "support/QtTestApp.h"
#include "services/ZynLanguageFormatter.h"
#include "support/EnglishCaptions.h"
#include "support/ScriptedMessageBox.h"

namespace {

const QRgb kBlue = qRgb(0, 0, 191);
const QRgb kRed = qRgb(191, 0, 0);
const QRgb kGrey = qRgb(63, 63, 63);

class JXUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ensureQtApp("test_fishtank");
        QLocale::setDefault(QLocale::c());
    }
};

struct Grid {
    std::array<std::uint16_t, 8> rows{};
    std::array<std::uint32_t, 64> counts{};
    bool rowsReceived = false;
    bool countsReceived = false;
};

QImage renderTank(const Grid& g, QSize size = QSize(400, 400)) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintFishTank(painter, size, g.rows, g.counts, g.rowsReceived, g.countsReceived);
    return image;
}

// Side 400: cell size 44, pitch 50, bar width 25, first cell at 3.
QPoint cellCentre(int row, int col) { return QPoint(3 + col * 50 + 22, 3 + row * 50 + 22); }

// Pixels of the white text (smoothed at its edges) in a blue cell.
int whitePixelsIn(const QImage& image, int row, int col) {
    int n = 0;
    for (int y = 3 + row * 50; y < 3 + row * 50 + 44; ++y) {
        for (int x = 3 + col * 50; x < 3 + col * 50 + 44; ++x) n += qRed(image.pixel(x, y)) > 128;
    }
    return n;
}

struct RecordingClient : JXObserverClientInterface {
    explicit RecordingClient(int viewType) : type(viewType) {}
    void onStateChanged(const JXMonitorState&) override { ++calls; }
    int observerViewType() const override { return type; }
    int type;
    int calls = 0;
};

}  // namespace

TEST_F(JXUiTest, TheFishTankGridShowsRowsAndCounts) {
    Grid g;
    QImage before = renderTank(g);
    // Before any data: every cell blue, edge rows one blue band, no numbers.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) EXPECT_EQ(before.pixel(cellCentre(r, c)), kBlue) << r << "," << c;
        EXPECT_EQ(whitePixelsIn(before, r, 0), 0);
    }
    EXPECT_EQ(before.pixel(3 + 44 + 3, cellCentre(0, 0).y()), kBlue);  // the gap of an edge row is filled
    EXPECT_EQ(before.pixel(3 + 44 + 3, cellCentre(1, 0).y()), qRgb(255, 255, 255));  // an inner gap is not

    g.rowsReceived = true;
    g.rows.fill(0xFFFF);
    g.rows[3] = 0x0000;      // an inner row: every cell red
    g.rows[0] = 0x0000;      // an edge row: all 15 segments red
    g.rows[5] = 0x7FFF;      // bit 15 clear: the first cell red
    QImage rows = renderTank(g);
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(rows.pixel(cellCentre(3, c)), kRed) << c;
        EXPECT_EQ(rows.pixel(cellCentre(2, c)), kBlue) << c;
        EXPECT_EQ(rows.pixel(cellCentre(0, c)), kRed) << c;            // bar A of bit 15 - 2c
    }
    for (int c = 0; c < 7; ++c) EXPECT_EQ(rows.pixel(3 + c * 50 + 44 + 2, cellCentre(0, c).y()), kRed) << c;  // bar B
    EXPECT_EQ(rows.pixel(cellCentre(5, 0)), kRed);
    EXPECT_EQ(rows.pixel(cellCentre(5, 1)), kBlue);
    EXPECT_EQ(whitePixelsIn(rows, 2, 3), 0);  // rows but no counts: no numbers

    // In an inner row only bits 15, 13, ..., 1 count: 0xAAAA draws as 0xFFFF.
    Grid full = g, odd = g;
    full.rows[4] = 0xFFFF;
    odd.rows[4] = 0xAAAA;
    EXPECT_EQ(renderTank(full), renderTank(odd));

    // Counts without rows: numbers on an all-blue grid.
    Grid counts;
    counts.countsReceived = true;
    counts.counts[2 * 8 + 5] = 42;
    QImage numbers = renderTank(counts);
    EXPECT_GT(whitePixelsIn(numbers, 2, 5), 10);
    EXPECT_GT(whitePixelsIn(numbers, 7, 7), 3);  // "0" in every cell, edge rows included
    EXPECT_GT(whitePixelsIn(numbers, 2, 5), whitePixelsIn(numbers, 2, 4));

    // A client area under 400 draws the grid for side 400, cut off by the window.
    QImage small = renderTank(g, QSize(300, 300));
    EXPECT_EQ(small.pixel(cellCentre(3, 5)), kRed);
    EXPECT_EQ(renderTank(g).copy(0, 0, 300, 300), small);
}

TEST_F(JXUiTest, TheAlarmLampsStandSideBySideOrStacked) {
    struct Case {
        QSize size;
        QPoint red, yellow, green;
    };
    const Case cases[] = {
        {QSize(300, 100), QPoint(250, 50), QPoint(150, 50), QPoint(50, 50)},   // wide: red at the right
        {QSize(100, 300), QPoint(50, 50), QPoint(50, 150), QPoint(50, 250)},   // tall: red at the top
        {QSize(300, 300), QPoint(150, 50), QPoint(150, 150), QPoint(150, 250)},  // square: stacked
    };
    for (const Case& c : cases) {
        QImage none(c.size, QImage::Format_ARGB32);
        QPainter p0(&none);
        paintAlarmLamps(p0, c.size, true, true, true, false);
        p0.end();
        EXPECT_EQ(none.pixel(c.red), kGrey);
        EXPECT_EQ(none.pixel(c.green), kGrey);

        QImage lamps(c.size, QImage::Format_ARGB32);
        QPainter p(&lamps);
        paintAlarmLamps(p, c.size, true, false, true, true);
        p.end();
        EXPECT_EQ(lamps.pixel(c.red), qRgb(255, 31, 31)) << c.size.width();
        EXPECT_EQ(lamps.pixel(c.yellow), qRgb(91, 91, 0)) << c.size.width();
        EXPECT_EQ(lamps.pixel(c.green), qRgb(0, 255, 0)) << c.size.width();
        EXPECT_EQ(lamps.pixel(2, 2), kGrey);
    }
}

TEST_F(JXUiTest, ViewsTakeTheirPartOfTheStateAndRepaintOnlyOnAChange) {
    JXObserverList document;
    RecordingClient other(0);
    document.addClient(&other);
    JXFishTankView tank(&document);
    JXAlarmDisplayView alarm(&document);
    JXFishTankView secondTank(&document);
    tank.resize(400, 400);
    alarm.resize(300, 100);
    tank.show();
    alarm.show();

    JXMonitorState rows;
    rows.lbRowsValid = true;
    rows.lbRows[2] = 0x00FF;
    document.notifyClients(rows);
    document.notifyClients(rows);
    EXPECT_EQ(tank.repaints(), 1);
    EXPECT_EQ(secondTank.repaints(), 0);  // only the first view of a kind is told
    EXPECT_EQ(alarm.repaints(), 0);       // rows do not concern the lamps
    EXPECT_EQ(other.calls, 0);            // a client that is neither view gets nothing

    JXMonitorState lamps;
    lamps.lampsValid = true;
    lamps.lampRed = true;
    document.notifyClients(lamps);
    document.notifyClients(lamps);
    EXPECT_EQ(alarm.repaints(), 1);
    EXPECT_EQ(tank.repaints(), 1);  // lamps do not concern the grid

    // What the views show, grabbed from the widgets.
    QImage tankImage = tank.grab().toImage();
    EXPECT_EQ(tankImage.pixel(cellCentre(2, 0)), kRed);   // 0x00FF: bits 15 to 8 clear
    EXPECT_EQ(tankImage.pixel(cellCentre(2, 7)), kBlue);
    QImage alarmImage = alarm.grab().toImage();
    EXPECT_EQ(alarmImage.pixel(250, 50), qRgb(255, 31, 31));

    // A closed view leaves the document.
    {
        JXAlarmDisplayView closed(&document);
        EXPECT_EQ(document.clients().size(), 5u);
    }
    EXPECT_EQ(document.clients().size(), 4u);
}

TEST_F(JXUiTest, AViewOpenedLaterShowsTheLastStateAtOnceAndTheLampsCarryTheirLabels) {
    JXObserverList document;
    JXMonitorState counts;
    counts.lbCountsValid = true;
    counts.lbCounts[2 * 8 + 5] = 42;
    document.notifyClients(counts);
    JXMonitorState lamps;
    lamps.lampsValid = true;
    lamps.lampGreen = true;
    document.notifyClients(lamps);

    // Opened after the period's counts: the grid has them, the lamps are lit, before the next push.
    JXFishTankView tank(&document);
    JXAlarmDisplayView alarm(&document);
    tank.resize(400, 400);
    alarm.resize(300, 100);
    EXPECT_GT(whitePixelsIn(tank.grab().toImage(), 2, 5), 10);
    const QImage alarmImage = alarm.grab().toImage();
    EXPECT_EQ(alarmImage.pixel(50, 50), qRgb(0, 255, 0));
    EXPECT_EQ(alarmImage.pixel(250, 50), qRgb(91, 11, 11));

    // Each lamp's label lies in its lower part: dark on the lit green lamp, light on the dark red one.
    const auto countIn = [&](int centreX, auto test) {
        int n = 0;
        for (int y = 60; y < 80; ++y)
            for (int x = centreX - 30; x < centreX + 30; ++x) n += test(alarmImage.pixel(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(countIn(50, [](QRgb p) { return qGreen(p) < 100; }), 5);
    EXPECT_GT(countIn(250, [](QRgb p) { return qGreen(p) > 150; }), 5);
}

TEST_F(JXUiTest, TwoPointCalibration) {
    // 20 at raw 100, 30 at raw 200: 0.1 per digit from -100 digits.
    TwoPointCalibrationModel model(10.0, 14.5, 1.0 / 17.0);
    model.setRawValue(100);
    EXPECT_EQ(model.setPoint(0, 20.0), 2u);
    EXPECT_FALSE(model.apply());  // one point only
    model.setRawValue(200);
    EXPECT_EQ(model.setPoint(1, 30.0), 0u);
    EXPECT_DOUBLE_EQ(model.getNewGradient(), 0.1);
    EXPECT_DOUBLE_EQ(model.getNewOffset(), -100.0);
    ASSERT_TRUE(model.apply());
    model.setRawValue(150);
    EXPECT_DOUBLE_EQ(model.getValue(), 25.0);

    struct Case {
        double raw0, ref0, raw1, ref1;
        unsigned flags;
        bool applies;
    };
    const Case cases[] = {
        {100, 20, 100, 30, 8, false},  // the same raw reading: gradient zero
        {100, 20, 200, 25, 4, true},   // closer than 10: a warning only
        {100, 20, 200, 20, 12, false}, // equal references: both
        {300, 17, 400, 27, 0, true},
    };
    for (const Case& c : cases) {
        TwoPointCalibrationModel m(10.0, 0.0, 1.0);
        m.setRawValue(c.raw0);
        (void)m.setPoint(0, c.ref0);
        m.setRawValue(c.raw1);
        EXPECT_EQ(m.setPoint(1, c.ref1), c.flags) << c.ref1;
        EXPECT_EQ(m.apply(), c.applies) << c.ref1;
        if (c.applies) {
            m.setRawValue(c.raw0);
            EXPECT_NEAR(m.getValue(), c.ref0, 1e-9);
        }
    }
}

TEST_F(JXUiTest, TheCalibrationDialogShowsTheModelAndAppliesIt) {
    TwoPointCalibrationModel model(10.0, 14.5, 0.5);
    TwoPointCalibrationDlg dialog(nullptr, &model, 401, 33300, 33301);
    auto field = [&](const char* id) { return dialog.findChild<QLabel*>(id)->text().toStdString(); };
    auto* apply = dialog.findChild<QPushButton*>("1136");
    model.setRawValue(100);
    model.setRawValue(100);
    QApplication::processEvents();
    EXPECT_EQ(field("1443"), "100");
    EXPECT_FALSE(apply->isEnabled());
    dialog.findChild<QLineEdit*>("1444")->setText("20");
    dialog.hold(0);
    dialog.findChild<QLineEdit*>("1445")->setText("20");
    model.setRawValue(100);
    dialog.hold(1);
    QApplication::processEvents();
    EXPECT_EQ(field("1647"), "Error: gradient is zero");
    EXPECT_EQ(field("1446"), "");
    EXPECT_FALSE(apply->isEnabled());
    // A point taken again at a new reading, with the reference last read from its field.
    dialog.findChild<QLineEdit*>("1445")->setText("");
    model.setRawValue(200);
    dialog.findChild<QLineEdit*>("1445")->setText("30");
    dialog.hold(1);
    QApplication::processEvents();
    EXPECT_EQ(field("1647"), "");
    EXPECT_EQ(field("1446"), "-100");
    EXPECT_EQ(field("1447"), "0.1");
    ASSERT_TRUE(apply->isEnabled());
    apply->click();
    EXPECT_EQ(field("1146"), "-100");
    EXPECT_DOUBLE_EQ(model.getGradient(), 0.1);
    // Letters and "inf" are refused by the field's name and take no point.
    testsupport::ScriptedMessageBox box;
    for (const char* typed : {"abc", "inf"}) {
        dialog.findChild<QLineEdit*>("1444")->setText(typed);
        model.setRawValue(300);
        dialog.hold(0);
    }
    ASSERT_EQ(box.asked.size(), 2u);
    EXPECT_EQ(box.asked[0].text, "Please enter a number for \"First calibration point\".");
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(model.getNewGradient(), 0.1);
    // An empty field takes the point at the reference read last (20 at raw 300, 30 at raw 200).
    dialog.findChild<QLineEdit*>("1444")->setText("");
    dialog.hold(0);
    EXPECT_EQ(box.asked.size(), 2u);
    EXPECT_DOUBLE_EQ(model.getNewGradient(), -0.1);
}

TEST_F(JXUiTest, TheIOTestSwitchesOutputsAndShowsTheSensors) {
    std::vector<std::string> sent;
    JXIOTestModel model([&](const std::string& line) {
        sent.push_back(line);
        return true;
    }, [&](unsigned ms) { sent.push_back("wait " + std::to_string(ms)); });
    JXIOTestDlg dialog(nullptr, model);
    auto text = [&](int id) { return dialog.findChild<QLabel*>(QString::number(id))->text().toStdString(); };
    QApplication::processEvents();
    EXPECT_EQ(text(33648), "Off");
    EXPECT_EQ(text(33659), "n/a");
    struct Press {
        int button, textId;
        std::vector<std::string> commands;
        const char* shown;
    };
    const Press presses[] = {
        {2310, 33652, {"720 10 1"}, "On"},  {2310, 33652, {"720 10 0"}, "Off"},
        {2309, 33651, {"702 5 0"}, "On"},   {2309, 33651, {"702 5 1"}, "Off"},
        {2312, 33654, {"702 3 1"}, "Active"}, {2312, 33654, {"702 3 0"}, "Released"},
        {2306, 33648, {"702 0 1"}, "On"},   {2311, 33653, {"702 7 1"}, "On"},
        {2314, 33656, {"702 6 1", "wait 200", "702 6 0"}, ""},
    };
    for (const Press& p : presses) {
        sent.clear();
        dialog.findChild<QPushButton*>(QString::number(p.button))->click();
        QApplication::processEvents();
        EXPECT_EQ(sent, p.commands) << p.button;
        EXPECT_EQ(text(p.textId), p.shown) << p.button;
    }
    // The sensors come from the control: nothing is sent for them.
    sent.clear();
    const int before = dialog.refreshes();
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(model.setState(JXIOTestModel::Door, 5));
    EXPECT_TRUE(model.setState(JXIOTestModel::LevelSensor, 17));
    EXPECT_TRUE(model.setValue(JXIOTestModel::Temperature, 21.456));
    EXPECT_FALSE(model.setValue(99, 1.0));
    QApplication::processEvents();
    EXPECT_EQ(dialog.refreshes(), before + 1);  // many notifications, one refresh
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(text(33657), "Open");
    EXPECT_EQ(text(33658), "Triggered");
    EXPECT_EQ(text(33659), "21.46");
    EXPECT_EQ(text(33660), "n/a");

    // Without a transport nothing is sent and nothing changes.
    JXIOTestModel none{JXIOTestModel::Transport()};
    EXPECT_FALSE(none.setState(JXIOTestModel::Heating, 3));
    EXPECT_EQ(none.getState(JXIOTestModel::Heating), 2);
    EXPECT_EQ(none.getState(6), 0);
}

TEST_F(JXUiTest, InGermanTheDialogsShowNoEnglishCaptionTheStatesFitTheirFieldsAndNumbersTakeAComma) {
    TwoPointCalibrationModel calibration(10.0, 14.5, 0.5);
    JXIOTestModel io{JXIOTestModel::Transport()};
    JXStartMeasurementModel start(12);
    using Make = std::function<std::unique_ptr<QWidget>()>;
    const std::pair<const char*, Make> windows[] = {
        {"401", [&] { return std::make_unique<TwoPointCalibrationDlg>(nullptr, &calibration, 401, 33300, 33301); }},
        {"402", [&] { return std::make_unique<TwoPointCalibrationDlg>(nullptr, &calibration, 402, 33647, 33301); }},
        {"403", [&] { return std::make_unique<JXIOTestDlg>(nullptr, io); }},
        {"405", [&] { return std::make_unique<JXStartMeasurementDlg>(nullptr, start); }},
    };
    for (const auto& [id, make] : windows) {
        EXPECT_EQ(testsupport::englishCaptions(make), std::vector<std::string>{}) << id;
    }

    // The longest state text, "Nicht ausgelöst" of the level sensor, is not cut off.
    ZynLanguageFormatter::getInstance()->setActiveLanguage("Deutsch");
    {
        JXIOTestDlg dialog(nullptr, io);
        dialog.show();
        QApplication::processEvents();
        auto* level = dialog.findChild<QLabel*>("33658");
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->text().toStdString(), "Nicht ausgelöst");
        EXPECT_GE(level->contentsRect().width(), level->fontMetrics().horizontalAdvance(level->text()));
        EXPECT_EQ(dialog.windowTitle().toStdString(), "IO-Test");
    }
    // Numbers take the comma of the program's language, whatever the system's locale.
    {
        JXIOTestModel sensors([](const std::string&) { return true; }, [](unsigned) {});
        JXIOTestDlg dialog(nullptr, sensors);
        EXPECT_TRUE(sensors.setValue(JXIOTestModel::Temperature, 21.456));
        QApplication::processEvents();
        EXPECT_EQ(dialog.findChild<QLabel*>("33659")->text().toStdString(), "21,46");
        TwoPointCalibrationDlg twoPoint(nullptr, &calibration, 401, 33300, 33301);
        EXPECT_EQ(twoPoint.findChild<QLabel*>("1147")->text().toStdString(), "0,5");
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

TEST_F(JXUiTest, TheStartDialogConfirmsItselfAfterTenQuietSeconds) {
    {
        JXStartMeasurementModel model(12);
        for (int i = 0; i < 9; ++i) EXPECT_FALSE(model.tick());
        EXPECT_TRUE(model.tick());
        EXPECT_EQ(model.fishCount(), 12u);
        EXPECT_FALSE(model.tick());  // later ticks change nothing
    }
    {
        // Typed but not confirmed: the count of the start and a cleared check box.
        JXStartMeasurementModel model(12);
        JXStartMeasurementDlg dialog(nullptr, model);
        for (int i = 0; i < 9; ++i) dialog.tick();
        dialog.findChild<QLineEdit*>("2322")->setText("15");
        dialog.findChild<QCheckBox*>("2323")->click();
        for (int i = 0; i < 9; ++i) dialog.tick();
        EXPECT_FALSE(dialog.isHidden() && dialog.result() == QDialog::Accepted);
        dialog.tick();
        QApplication::processEvents();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(model.fishCount(), 12u);
        EXPECT_FALSE(model.newFish());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("2322")->text(), "12");
    }
    {
        // Typed and confirmed with "OK"; letters keep the dialog open.
        JXStartMeasurementModel model(12);
        JXStartMeasurementDlg dialog(nullptr, model);
        testsupport::ScriptedMessageBox box({platform::MessageAnswer::Ok});
        dialog.findChild<QLineEdit*>("2322")->setText("1x");
        dialog.findChild<QPushButton*>("1")->click();
        EXPECT_EQ(box.asked.size(), 1u);
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        dialog.findChild<QLineEdit*>("2322")->setText("15");
        dialog.findChild<QCheckBox*>("2323")->click();
        dialog.findChild<QPushButton*>("1")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(model.fishCount(), 15u);
        EXPECT_TRUE(model.newFish());
    }
}

TEST_F(JXUiTest, TheToolbarShowsRunModeMinuteAndHeating) {
    QToolBar bar;
    for (quint64 id : {33641, 33642, 33643, 33334, 33637, 33638}) {
        QAction* a = bar.addAction(QString::number(id));
        a->setData(id);
    }
    auto* toolbar = new JXToolbar(bar);
    EXPECT_EQ(JXToolbar::of(&bar), toolbar);
    FortschrittsanzeigeInterface* display = toolbar->getProgressDisplay();
    struct Text {
        const char* text;
        int marker;
        const char* status;
    };
    const Text texts[] = {{"42|Run", 42, "Run"}, {"Startup", 42, "Startup"}, {"x|Run", 42, "Run"},
                          {"-1|Standby", -1, "Standby"}, {"150|Run", 100, "Run"}};
    for (const Text& t : texts) {
        display->setText(t.text);
        EXPECT_EQ(toolbar->progressButton()->marker(), t.marker) << t.text;
        EXPECT_EQ(toolbar->statusText()->text().toStdString(), t.status) << t.text;
    }
    for (const auto& [pos, bar_] : {std::pair{150, 100}, std::pair{-5, 0}, std::pair{37, 37}}) {
        display->setPos(pos);
        EXPECT_EQ(toolbar->progressButton()->bar(), bar_);
    }
    // The button: red bar from the left, white beyond it.
    ProgressButton* button = toolbar->progressButton();
    button->resize(100, 10);
    display->setText("-1|Run");
    QImage image = button->grab().toImage();
    EXPECT_EQ(image.pixel(10, 5), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(80, 5), qRgb(255, 255, 255));

    // The stop button follows the device's button mode; another device shows the first.
    struct Active : CActiveDeviceInterface {
        void addActiveDeviceObserver(CActiveDeviceObserverInterface* o) override { observer = o; }
        void removeActiveDeviceObserver(CActiveDeviceObserverInterface*) override { observer = nullptr; }
        void notifyActiveDeviceObservers() override {}
        CZynMFCOnlineDeviceInterface* getActiveDevice() override { return nullptr; }
        CZynSearchDeviceInterface* getSearchDevice() override { return nullptr; }
        std::string getActiveUnitType() override { return {}; }
        std::string searchComPort() override { return {}; }
        CIOManagerInterface* getIOManager() override { return nullptr; }
        CSerCheckInterface* getLogPort() override { return nullptr; }
        CActiveDeviceObserverInterface* observer = nullptr;
    } active;
    toolbar->setActiveDeviceInterface(&active);
    EXPECT_EQ(active.observer, toolbar);
    auto visible = [&] {
        std::vector<int> shown;
        for (QAction* a : bar.actions()) {
            const auto id = a->data().toULongLong();
            if (id >= 33641 && id <= 33643 && a->isVisible()) shown.push_back(static_cast<int>(id));
        }
        return shown;
    };
    EXPECT_EQ(visible(), std::vector<int>{33641});
    toolbar->activeDeviceChanged();  // no device: nothing
    EXPECT_EQ(toolbar->buttonMode(), -1);
    delete toolbar;
    EXPECT_EQ(active.observer, nullptr);
}
