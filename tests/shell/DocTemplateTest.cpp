// Documents, child frames, view types, path migration and closing the main window.

#include <QLabel>
#include <QLineEdit>
#include <QFileDialog>
#include <QMdiArea>
#include <sqlite3.h>

#include <set>

#include "ShellFixture.h"
#include "comm/FakeDevice.h"
#include "comm/PtyPair.h"
#include "comm/SerCheck.h"
#include "import/KvfTestWriter.h"
#include "document/ZyntharDoc.h"
#include "model/ZynBasisModel.h"
#include "model/ZynDBHandler.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrame.h"
#include "shell/ShellIds.h"
#include "support/ScriptDatabase.h"
#include "views/ui/FullscreenView.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"

namespace {

// Yields an empty string when the frame's view is not a QLabel, so a comparison with an expected
// label fails as an ordinary mismatch instead of dereferencing null.
std::string labelOf(platform::MdiChildFrame* frame) {
    auto* label = qobject_cast<QLabel*>(frame->view());
    return label ? label->text().toStdString() : std::string();
}

}  // namespace

TEST(ViewTypes, EveryUnknownTypeIsTheSummary) {
    // These types map to themselves. The second loop covers what lies around them: 0 and -1 below,
    // 7 above and 3 in the gap between.
    for (int t : {1, 2, 4, 5, 6}) EXPECT_EQ(viewClassOf(t), t);
    for (int t : {0, 3, 7, -1}) EXPECT_EQ(viewClassOf(t), ViewSummary);
}

TEST_F(ShellTest, PendingViewTypeServesOneFrameAndSameFileOpensTwice) {
    std::string db = tmp.file("twice.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    ASSERT_TRUE(start());
    // The factory ignores the document and returns a bare label, so a frame that used it can be
    // recognised by its text "xy". The second part of ViewParts stays null.
    registerViewClass(ViewXY, [](platform::Document&) { return ViewParts{new QLabel("xy"), nullptr}; });
    CZyntharMultiDocTemplate* docs = app->docTemplate();
    // Both calls get the same path, and the second must build a document of its own instead of
    // returning the first. That is why the pointers are compared as well as the count.
    platform::Document* first = app->OpenDocumentFile(db);
    platform::Document* second = app->OpenDocumentFile(db);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(docs->documents().size(), 2u);
    EXPECT_EQ(docs->MatchDocType(db, nullptr), CZyntharMultiDocTemplate::kMatchConfidence);

    // The type set here is used up by the next createFrame. The xy frame takes ViewXY and leaves 0
    // behind, so the plain frame gets type 0 and shows the summary view.
    docs->setNextViewType(ViewXY);
    // The document already has the frame it was opened with, so this is its second one, which the
    // ":2" in the title checked below reflects.
    auto* xy = static_cast<CChildFrame*>(docs->createFrame(*first));
    auto* plain = static_cast<CChildFrame*>(docs->createFrame(*first));
    EXPECT_EQ(xy->getViewType(), ViewXY);
    EXPECT_EQ(labelOf(xy), "xy");
    EXPECT_EQ(plain->getViewType(), 0);
    EXPECT_NE(dynamic_cast<CZyntharViewSummary*>(plain->view()), nullptr);
    EXPECT_EQ(docs->pendingViewType(), 0);
    // Two documents of one file are told apart by their session numbers.
    EXPECT_EQ(xy->windowTitle().toStdString(), "twice.qdb (Session 1):2");
    // Passing null takes the factory out again. Registration goes through a free function and not
    // through the app object, so the test undoes it itself.
    registerViewClass(ViewXY, nullptr);

    // The document goes with its last frame.
    for (auto* f : docs->framesOf(*first)) f->close();
    // The count is waited for because the document need not be gone by the time the last close()
    // returns. After this, first points to a destroyed document and must not be used; only second
    // is compared.
    ASSERT_TRUE(waitFor([&] { return docs->documents().size() == 1; }));
    EXPECT_EQ(docs->documents()[0], second);
}

// A document's windows closed one after another, as File > Close closes them: each is asked
// once, and only the last one still open is asked as the document's last (a No keeps it, and
// with it the document); a window closed before is not asked again.
TEST_F(ShellTest, OnlyTheLastOpenWindowOfADocumentIsAskedAsItsLast) {
    ASSERT_TRUE(start());
    // Stands in for a real document: it records each question as a pair of view type and
    // last-window flag, so the test can check both the order and the number of questions.
    class AskingDocument : public platform::Document {
    public:
        bool onOpenDocument(const std::string&) override { return true; }
        bool canCloseFrame(int viewType, bool lastView) override {
            asked.emplace_back(viewType, lastView);
            // Any window but the last may close. The last one may close only once closes is set,
            // so with the default false the document refuses to lose its final window.
            return !lastView || closes;
        }
        std::vector<std::pair<int, bool>> asked;
        bool closes = false;
    };
    platform::MdiFrameWindow window([](std::uint32_t) { return std::string(); });
    // Gives the frames the numbers 1, 2 and 3 in order of creation, which is how the recorded
    // questions are told apart. The factory captures it by reference, so it is declared before
    // docs and outlives it.
    int viewType = 0;
    platform::MultiDocTemplate docs([] { return std::make_unique<AskingDocument>(); },
                                    [&viewType](platform::Document& d) {
                                        auto* f = new platform::MdiChildFrame(d, ++viewType);
                                        f->setView(new QLabel, nullptr);
                                        return f;
                                    });
    docs.attachFrameWindow(&window);
    // Opening the document already creates frame 1 through the factory; the two createFrame calls
    // below add 2 and 3.
    auto* doc = static_cast<AskingDocument*>(docs.openNewDocument(true));
    ASSERT_NE(doc, nullptr);
    platform::MdiChildFrame* second = docs.createFrame(*doc);
    platform::MdiChildFrame* third = docs.createFrame(*doc);
    ASSERT_TRUE(second && third);
    second->close();
    for (platform::MdiChildFrame* f : docs.framesOf(*doc)) f->close();
    // Frame 2 goes first while two others are open, giving {2, false}. Frame 1 follows while 3 is
    // open, giving {1, false}. Only 3 is then left, giving {3, true}. A second entry for 2 would
    // mean that a closed window was asked again.
    EXPECT_EQ(doc->asked, (std::vector<std::pair<int, bool>>{{2, false}, {1, false}, {3, true}}));
    // The refusal must leave the window on screen, not merely keep the document alive.
    EXPECT_FALSE(third->isHidden());
    doc->closes = true;
    EXPECT_TRUE(third->close());
    EXPECT_EQ(doc->asked.back(), (std::pair<int, bool>{3, true}));
}

TEST_F(ShellTest, DeviceDataFileGoesToTheActiveDocumentsImport) {
    std::string db = tmp.file("target.qdb");
    std::string kvf = tmp.file("probe.kvf");
    ASSERT_EQ(testsupport::createScriptDatabase(db), 0);
    kvftest::KvfWriter().write(kvf);
    ASSERT_TRUE(start());
    platform::Document* target = app->OpenDocumentFile(db);
    ASSERT_NE(target, nullptr);
    testsupport::ScriptedMessageBox boxes;
    // Rejects every dialog that comes up during the import, so the import has to succeed without
    // any input from it.
    ModalAnswerer airPressure([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    // Null is the expected result here and no sign of failure: the file is imported into the open
    // document, and no new document is made for it.
    EXPECT_EQ(app->OpenDocumentFile(kvf), nullptr);
    EXPECT_EQ(app->docTemplate()->documents().size(), 1u);
    // The import ran in the active document and said how it went.
    ASSERT_FALSE(boxes.asked.empty());
    EXPECT_EQ(boxes.asked.back().text, "Import successful.");
    EXPECT_EQ(static_cast<CZyntharDoc*>(target)->getPathText(), db);

    // The imported unit shows in its list; the Window menu opens its views by name.
    auto viewsOf = [&](auto* kind) {
        int n = 0;
        for (platform::MdiChildFrame* f : app->docTemplate()->framesOf(*target)) {
            n += dynamic_cast<decltype(kind)>(f->view()) != nullptr;
        }
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return viewsOf(static_cast<CZyntharViewList*>(nullptr)) == 1; }));
    CMainFrame* frame = CZyntharApp::mainFrame();
    EXPECT_TRUE(frame->runCommand(ids::OpenView3First));
    EXPECT_EQ(viewsOf(static_cast<CZyntharViewFullscreen*>(nullptr)), 1);
    // The import has already opened one list window, so this command brings the count from 1 to 2.
    EXPECT_TRUE(frame->runCommand(ids::OpenViewFirst + 1));
    EXPECT_EQ(viewsOf(static_cast<CZyntharViewList*>(nullptr)), 2);

    // New windows open cascaded inside the visible area, however many there are.
    frame->resize(1280, 800);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(frame->runCommand(ids::OpenViewFirst));
    // rect() is in the area's own coordinates, the same ones in which the child windows report
    // their geometry, so contains() can compare them directly.
    const QRect area = frame->mdiArea()->rect();
    // Collects the distinct left edges. Windows stacked on one spot would also lie inside the
    // area, so at least four different positions are required to show that they really cascade.
    std::set<int> lefts;
    for (platform::MdiChildFrame* f : app->docTemplate()->framesOf(*target)) {
        EXPECT_TRUE(area.contains(f->geometry())) << f->geometry().x() << "," << f->geometry().y();
        lefts.insert(f->geometry().x());
    }
    EXPECT_GT(lefts.size(), 3u);
}

// A probe file of `count` records a minute apart.
void writeProbeFile(const std::string& path, int count) {
    std::vector<kvftest::ShortRecord> records;
    for (int i = 0; i < count; ++i) {
        kvftest::ShortRecord r;
        r.number = i + 1;
        // The time is counted in days, so one minute is 1/1440. Record 0 lies at 45000.5, the
        // middle of the day, and record 2 at 45000.5 + 2/1440, two minutes later.
        r.datetime = 45000.5 + i / 1440.0;
        r.pressure = 10.0;
        // Each channel gets a value of its own, 1000 to 1007, the same in every record.
        for (std::size_t k = 0; k < 8; ++k) r.channel[k] = 1000.0 + static_cast<double>(k);
        records.push_back(r);
    }
    kvftest::Header h;
    h.text = "Version 2.05, Ser.Nr. 1234";
    kvftest::KvfWriter w;
    w.header(h).sensorCalibration({}).recordList(records);
    w.write(path);
}

TEST_F(ShellTest, KvfFileOnTheCommandLineGoesIntoTheDefaultDatabaseAndWithoutOneTheProgramStaysAndSaysWhy) {
    const std::string db = tmp.file("lab.qdb");
    const std::string kvf = tmp.file("lake.kvf");
    writeProbeFile(kvf, 3);
    // Declared outside the block so that it answers dialogs in both runs of the program.
    ModalAnswerer airPressure([](QDialog&) { return static_cast<int>(QDialog::Rejected); });

    // With the default database: imported into it once it is open; the program keeps running
    // and the database is the program's current connection.
    {
        // The settings have to be written before start(), which is where the program comes up with
        // them.
        writeIni({{"autoopen", "true"}, {"defaultDB", db}});
        // Created before start() so that a message shown during startup is caught too.
        testsupport::ScriptedMessageBox boxes;
        ASSERT_TRUE(start({kvf}));
        CMainFrame* frame = CZyntharApp::mainFrame();
        EXPECT_TRUE(frame->isVisible());
        ASSERT_TRUE(waitFor([&] { return !boxes.asked.empty(); }));
        EXPECT_EQ(boxes.asked.back().text, "Import successful.");
        ASSERT_NE(frame->getActiveDocument(), nullptr);
        EXPECT_EQ(frame->getActiveDocument()->getPathName(), db);
        EXPECT_EQ(app->docTemplate()->documents().size(), 1u);
        // One measurement for each of the three records written by writeProbeFile above.
        EXPECT_EQ(measurementsIn(db), 3);
        EXPECT_EQ(ZynDBHandler::getInstance()->getCurrentDBPath(), db);
        // The kvf file was never taken for a database.
        EXPECT_EQ(fileText(dataDir + "Error.log").find("file is not a database"), std::string::npos);
        // Ends the first run completely so that start() below can begin a second one in the same
        // process. The singletons and directories outlive the app object, so they are reset
        // separately.
        app->ExitInstance();
        app.reset();
        SingleInstance::destroyInstance();
        CZynLogRotate::destroyInstance();
        resetApplicationDirs();
    }

    // Without a document (no default database), and so for File > Open: a message that a
    // database must be opened first; the program stays.
    writeIni({{"autoopen", "false"}});
    testsupport::ScriptedMessageBox boxes;
    ASSERT_TRUE(start({kvf}));
    CMainFrame* frame = CZyntharApp::mainFrame();
    ASSERT_TRUE(waitFor([&] { return !boxes.asked.empty(); }));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(boxes.asked.back().text,
              "No database is open to import '" + kvf + "' into.\nOpen or create a database first (File, Open or New), "
              "then import the file.");
    EXPECT_EQ(app->docTemplate()->documents().size(), 0u);
    EXPECT_EQ(ZynDBHandler::getInstance()->getCurrentDBPath(), ZynDBHandler::defaultDatabasePath());
    EXPECT_EQ(fileText(dataDir + "Error.log").find("file is not a database"), std::string::npos);
}

TEST_F(ShellTest, FileNewCreatesTheChosenDatabaseAndShowsIt) {
    ASSERT_TRUE(start());
    const std::string db = tmp.file("made.qdb");
    // Answers No to the question about the default database, which is checked at the end.
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::No});
    ModalAnswerer save([&](QDialog& d) {
        auto* files = dynamic_cast<QFileDialog*>(&d);
        if (!files) return static_cast<int>(QDialog::Rejected);
        // With Qt's own dialog instead of the platform's, selectFile() works on widgets within the
        // process. Any dialog that is not a file dialog is rejected above.
        files->setOption(QFileDialog::DontUseNativeDialog);
        files->selectFile(QString::fromStdString(db));
        return static_cast<int>(QDialog::Accepted);
    });
    // Taken before the command so that the check counts only the document added by it, whatever
    // the start has opened.
    const std::size_t before = app->docTemplate()->documents().size();
    EXPECT_TRUE(CZyntharApp::mainFrame()->runCommand(ids::FileNew));
    ASSERT_EQ(app->docTemplate()->documents().size(), before + 1);
    EXPECT_EQ(app->docTemplate()->documents().back()->getPathName(), db);
    EXPECT_TRUE(ZynDBHandler::getInstance()->isQelDatabase(db));
    ASSERT_FALSE(boxes.asked.empty());
    EXPECT_EQ(boxes.asked.back().text, "Would you like to make this database the default database when starting the application?");
}

TEST_F(ShellTest, DatabaseInTheProgramDirectoryMovesToTheDataDirectoryWhenConfirmed) {
    ASSERT_TRUE(start());
    std::string prog = tmp.dirWithSlash() + "prog/";
    std::filesystem::create_directories(prog);
    // Replaces the directories in use since start(), so that prog counts as the program directory
    // while the data directory stays the same.
    resetApplicationDirs();
    setProgramDir(prog);
    setUserDataDir(dataDir);

    std::string old = prog + "moved.qdb";
    ASSERT_EQ(testsupport::createScriptDatabase(old), 0);
    // Makes the old path the default database, so that the move has a setting to carry along; the
    // value is checked again after opening.
    iniStore()->setParam("defaultDB", Variant(old));
    std::vector<std::string> shown;
    ModalAnswerer accept([&](QDialog& d) {
        // The dialog's fields are found by object name: 1905 holds the present path and 1907 the
        // proposed one.
        shown.push_back(d.findChild<QLineEdit*>("1905")->text().toStdString());
        shown.push_back(d.findChild<QLineEdit*>("1907")->text().toStdString());
        return static_cast<int>(QDialog::Accepted);
    });
    platform::Document* doc = app->OpenDocumentFile(old);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(shown, (std::vector<std::string>{old, dataDir + "moved.qdb"}));
    EXPECT_EQ(doc->getPathName(), dataDir + "moved.qdb");
    // The file must be moved and not copied, so nothing may remain at the old path.
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_EQ(iniValue("defaultDB"), dataDir + "moved.qdb");
    const auto& recent = app->recentFiles().entries();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front(), dataDir + "moved.qdb");
    EXPECT_EQ(std::count(recent.begin(), recent.end(), old), 0);
    EXPECT_EQ(CZyntharApp::mainFrame()->getOpeningPath(), "");

    // A file of that name already in the data directory is never replaced.
    std::string clash = prog + "clash.qdb";
    ASSERT_EQ(testsupport::createScriptDatabase(clash), 0);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the database is opened. The accepting answerer is still in place, so the file is not spared
    // merely because a dialog was cancelled.
    std::ofstream(dataDir + "clash.qdb") << "kept";
    doc = app->OpenDocumentFile(clash);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getPathName(), clash);
    EXPECT_EQ(fileText(dataDir + "clash.qdb"), "kept");

    // Cancelled: opened where it lies.
    std::string stay = prog + "stay.qdb";
    ASSERT_EQ(testsupport::createScriptDatabase(stay), 0);
    // Takes over from the accepting answerer, which is still in scope.
    ModalAnswerer cancel([](QDialog&) { return static_cast<int>(QDialog::Rejected); });
    doc = app->OpenDocumentFile(stay);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->getPathName(), stay);
    EXPECT_TRUE(std::filesystem::exists(stay));
}

namespace {

// Reports itself busy at every call and sets the caller's flag when it is destroyed. The flag is
// held by reference and must outlive the device.
class BusyDevice : public testsupport::FakeDevice {
public:
    explicit BusyDevice(bool& destroyed) : m_destroyed(destroyed) {}
    ~BusyDevice() override { m_destroyed = true; }
    bool isBusy() override { return true; }

private:
    bool& m_destroyed;
};

}  // namespace

TEST_F(ShellTest, ClosingWhileTheDeviceIsBusyAsksAndNoKeepsEverything) {
    ASSERT_TRUE(start());
    CMainFrame* frame = CZyntharApp::mainFrame();
    bool destroyed = false;
    // Ownership passes to the frame's device object, so from here on only the flag tells the test
    // whether the device still exists.
    frame->device().adoptDeviceControl(std::make_unique<BusyDevice>(destroyed));
    {
        testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::No});
        // close() returns false when the window refuses, and the single question asked must be the
        // one about the busy device.
        EXPECT_FALSE(frame->close());
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked[0].text, ZynLanguageFormatter::compiledTable("en").at(40083));
    }
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(destroyed);
    testsupport::ScriptedMessageBox boxes({platform::MessageAnswer::Yes});
    EXPECT_TRUE(frame->close());
    // The device must be gone as soon as close() has returned; nothing is waited for here.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(frame->device().deviceControl(), nullptr);
}

TEST_F(ShellTest, ConfiguredLogPortOpensAndIsServedOnTheFrameTimer) {
    testsupport::PtyPair pair;
    ASSERT_TRUE(pair.ok());
    // The program opens one end of the pair as its log port, while the scripted peer works on the
    // other.
    writeIni({{"logport", pair.programEnd()}});
    testsupport::ScriptedPeer peer(pair.deviceEnd(), nullptr);
    ASSERT_TRUE(start());
    CSerCheck* port = CZyntharApp::mainFrame()->outputs().getLogPort();
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(port->isOpen());
    // A single character is sent, and any answer containing a line end will do; its text is not
    // compared.
    peer.send("H");
    EXPECT_TRUE(waitFor([&] { return peer.received().find("\r\n") != std::string::npos; }));
}

TEST_F(ShellTest, TheCurrentConnectionOfTheRunningProgramIsTheActiveDocumentsDatabase) {
    const std::string a = tmp.file("a.qdb"), b = tmp.file("b.qdb");
    ASSERT_EQ(testsupport::createScriptDatabase(a), 0);
    ASSERT_EQ(testsupport::createScriptDatabase(b), 0);
    ASSERT_TRUE(start());
    ZynDBHandler* handler = ZynDBHandler::getInstance();
    EXPECT_EQ(handler->getCurrentDBPath(), ZynDBHandler::defaultDatabasePath());
    auto* first = static_cast<CZyntharDoc*>(app->OpenDocumentFile(a));
    auto* second = static_cast<CZyntharDoc*>(app->OpenDocumentFile(b));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    CMainFrame* frame = CZyntharApp::mainFrame();
    // The second document was opened last, so going to first is a real switch, and the final step
    // returns to a document that was active before.
    for (CZyntharDoc* doc : {first, second, first}) {
        frame->mdiArea()->setActiveSubWindow(app->docTemplate()->framesOf(*doc).front());
        ASSERT_TRUE(waitFor([&] { return frame->getActiveDocument() == doc; }));
        EXPECT_EQ(handler->getCurrentDBPath(), doc->getPathName());
        auto* model = dynamic_cast<ZynBasisModelInterface*>(doc->getModel());
        ASSERT_NE(model, nullptr);
        // Compares the connection itself, since an equal path could also belong to a separate
        // connection to the same file.
        EXPECT_EQ(handler->getCurrentConnection(), model->getConnection());
        EXPECT_EQ(handler->getActiveDocumentModel(), doc->getModel());
    }
    app->docTemplate()->closeAllDocuments();
    // With no document left, the handler must be back on the default database it had before the
    // first one was opened.
    EXPECT_EQ(handler->getCurrentDBPath(), ZynDBHandler::defaultDatabasePath());
}
