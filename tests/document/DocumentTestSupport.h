/*
 * Supplies the fixture and helpers that document tests build on. SetUp wires a frame window, a
 * document template and a windows host around one DocumentEnvironment, and TearDown unwinds them
 * in a fixed order. open() hands a path to the template, whose first factory makes the document
 * and whose second makes a frame with its view; the view type travels to that second factory
 * through nextViewType. ScriptedDialogs notes requests and replies from its public fields, so a
 * test sets answers before it runs a command and inspects the notes afterwards.
 */
#pragma once
// Documents opened as the program opens them: a main window with its MDI area offscreen, the
// document template making real documents and views, the windows manager's host over both,
// a seeded database (written through the import model) and scripted answers to every
// question and dialog.

#include <sqlite3.h>

#include <QApplication>
#include <deque>
#include <functional>
#include <memory>

#include "document/DocumentParts.h"
#include "document/DocumentShell.h"
#include "document/SelectData.h"
#include "document/ZyntharDoc.h"
#include "import/KvfImportOptions.h"
#include "import/KvfTestWriter.h"
#include "model/MeasurementTestSupport.h"
#include "platform/ui/DocTemplate.h"
#include "platform/ui/Guard.h"
#include "platform/ui/MdiFrame.h"
#include "services/AppControler.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynLanguageFormatter.h"
#include "support/QtTestApp.h"
#include "support/ScriptedMessageBox.h"
#include "views/DepthFilter.h"
#include "views/ViewDescriptor.h"
#include "views/WindowsManager.h"
#include "views/ui/DocumentViews.h"

namespace doctest {

inline void ensureQtApp() { testsupport::ensureQtApp<platform::GuardedApplication>("test_document"); }

inline bool waitFor(const std::function<bool()>& condition, int boundMs = testsupport::kEventBoundMs) {
    return testsupport::spinUntil(condition, boundMs);
}

// A probe file of the records `first` to `last`, a minute apart from 10:00 of the seeded day.
inline void writeProbeFile(const std::string& file, int first, int last) {
    std::vector<kvftest::ShortRecord> records;
    // Both ends are included; with first greater than last the file still gets its header and
    // calibration, but no records.
    for (int i = first; i <= last; ++i) {
        kvftest::ShortRecord r;
        r.number = i + 1;
        // Times count in days, so 10.0 / 24 is ten hours and i / 1440.0 is i minutes: i = 90 gives
        // 11:30. The decimal points matter, since integer division would drop the fraction.
        r.datetime = modeltest::kDay + 10.0 / 24 + i / 1440.0;
        r.pressure = 20.0 + i;
        // The value tells record and channel apart: i = 3 with k = 5 gives 3005, so a swapped
        // channel or record shows up in a comparison.
        for (std::size_t k = 0; k < 8; ++k) r.channel[k] = 1000.0 * i + static_cast<double>(k);
        records.push_back(r);
    }
    kvftest::Header h;
    h.text = "Version 2.05, Ser.Nr. 1234";
    kvftest::KvfWriter w;
    w.header(h).sensorCalibration({}).recordList(records);
    w.write(file);
}

// Every row of a query as text, the cells joined by '|'.
inline std::vector<std::string> rows(const std::string& file, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    // Opening read-only makes a wrong path fail here instead of creating an empty database. EXPECT
    // is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    // st stays null when the statement does not prepare, so the loop is skipped and the result is
    // empty.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            const unsigned char* t = sqlite3_column_text(st, c);
            // SQL NULL arrives as a null pointer and is spelled out, which keeps it apart from
            // empty text: the cells 7 and NULL become "7|NULL".
            line += (c ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
        }
        out.push_back(line);
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has
    // unfinalized statements.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// The dialogs of the document's commands, answered from the test.
class ScriptedDialogs : public DocumentDialogsInterface {
public:
    std::vector<std::string> chooseFilesToOpen(const std::string& title, const std::string&, const std::string&,
                                               bool) override {
        titles.push_back(title);
        return files;
    }
    std::string chooseFileToSave(const std::string& title, const std::string&, const std::string&) override {
        titles.push_back(title);
        // Each call uses up one queued path; once the queue is empty the answer is an empty
        // string.
        if (saveFiles.empty()) return {};
        std::string file = saveFiles.front();
        saveFiles.pop_front();
        return file;
    }
    std::string chooseFileToWrite(const std::string& title, const std::string& filter, const std::string& extension,
                                  const std::string& initialName, bool confirmOverwrite) override {
        // Only the name and the overwrite flag are noted here. The path comes from
        // chooseFileToSave, so both kinds of request draw on the same saveFiles queue, in the
        // order they are made.
        writeAsked.emplace_back(initialName, confirmOverwrite);
        return chooseFileToSave(title, filter, extension);
    }
    bool askAirPressure(CKVFFileImportOptionsModelInterface& options) override {
        ++airPressureAsked;
        return false;
    }
    std::unique_ptr<ImportProgressWindow> openImportProgress() override { return nullptr; }
    bool runSelectData(CSelectData& selection) override { return selectData && selectData(selection); }
    void setBusy(bool) override {}
    ExportChoice askExportOptions(int dialogId, const std::string& text, bool preselectMarkedOnly) override {
        // Both lists grow together, so the same index in exportOptionsAsked and optionsAsked
        // describes one request.
        exportOptionsAsked.push_back(preselectMarkedOnly);
        optionsAsked.push_back({dialogId, text});
        return exportChoice;
    }
    bool runParameterSheet(const std::string& caption, const std::string&, bool copyAllowed,
                           std::vector<std::unique_ptr<PropPageParameter_Dlg_1>>& pages, double& date) override {
        titles.push_back(caption);
        sheetPages = static_cast<int>(pages.size());
        sheetCopyAllowed = copyAllowed;
        // The date is overwritten even when sheetOk is false, and the pages are counted but left
        // with the caller.
        date = sheetDate;
        return sheetOk;
    }

    bool askDepthFilter(DepthFilterParameters& values) override {
        // The preset must be noted before the answer replaces it. Without a queued answer the
        // values stay as they came and the result is false.
        depthPresets.push_back(values);
        if (depthAnswers.empty()) return false;
        values = depthAnswers.front();
        depthAnswers.pop_front();
        return true;
    }

    bool copyToClipboard(const std::string& text) override {
        clipboard.push_back(text);
        return true;
    }

    std::vector<std::string> clipboard;
    std::vector<std::string> files;
    std::deque<std::string> saveFiles;
    std::vector<std::pair<std::string, bool>> writeAsked;  // initial name, overwrite question
    std::vector<DepthFilterParameters> depthPresets;
    std::deque<DepthFilterParameters> depthAnswers;
    std::vector<std::string> titles;
    int airPressureAsked = 0;
    std::function<bool(CSelectData&)> selectData;
    ExportChoice exportChoice = ExportChoice::Cancel;
    std::vector<bool> exportOptionsAsked;
    std::vector<std::pair<int, std::string>> optionsAsked;
    bool sheetOk = false;
    double sheetDate = 0.0;
    // Starts at -1 so that a sheet never run differs from one run with no pages.
    int sheetPages = -1;
    bool sheetCopyAllowed = false;
};

class DocumentTest : public modeltest::MeasurementModelTest {
protected:
    void SetUp() override {
        MeasurementModelTest::SetUp();
        ensureQtApp();
        ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
        // The old instances are dropped first so that no state of an earlier test carries over.
        // The controller has to exist before ProgramViews, which takes its descriptor path from
        // it.
        ZynAppControler::destroyInstance();
        ZynAppControler::getInstance();
        ProgramViews::destroyInstance();
        ProgramViews::getInstance(ZynAppControler::getInstance()->getViewDescriptorPath(), nullptr);
        iniStore()->setParam("unittype", Variant("kv"));
        iniStore()->setParam("unitname", Variant("KV-1"));

        window = std::make_unique<platform::MdiFrameWindow>([](std::uint32_t) { return std::string(); });
        // Both factories run when a document is opened, not here, so the environment can still be
        // filled in below, or changed by a derived fixture before its first open().
        documents = std::make_unique<platform::MultiDocTemplate>(
            [this] { return std::make_unique<CZyntharDoc>(environment); },
            [this](platform::Document& d) -> platform::MdiChildFrame* {
                // Taking the type also resets it to 0, so a request applies to one frame and
                // cannot leak into the next.
                int type = std::exchange(nextViewType, 0);
                auto* frame = new platform::MdiChildFrame(d, type);
                platform::CommandTarget* target = nullptr;
                // Types other than list and fullscreen, the default 0 included, get view kind 3,
                // while the frame keeps the type asked for. The call also fills in target, so it
                // must precede setView.
                QWidget* view = createDocumentView(type == ViewKindList || type == ViewKindFullscreen ? type : 3, d, target);
                frame->setView(view, target);
                return frame;
            });
        documents->attachFrameWindow(window.get());
        window->resize(1000, 700);
        window->show();
        ZynWindowsManager::getInstance()->setHost(makeMdiWindowsHost(
            *documents, *window, [this](int t) { nextViewType = t; }, [this] { return openingPath; }));
        // Looks the child up on each call, so a change of active window is followed; without an
        // active child the result is null.
        environment.shell.activeDocument = [this] {
            platform::MdiChildFrame* child = window->activeChildFrame();
            return child ? child->document() : nullptr;
        };
        environment.dialogs = &dialogs;
    }

    void TearDown() override {
        // Documents close while the window, the template and the host still exist. The host was
        // built over references to the template and window, so it is released before either is
        // reset.
        documents->closeAllDocuments();
        if (auto* wm = ZynWindowsManager::peekInstance()) wm->setHost(nullptr);
        ZynWindowsManager::destroyInstance();
        // Drops the function that reads window and the pointer to the dialogs before the window
        // goes.
        environment = {};
        documents.reset();
        window.reset();
        ProgramViews::destroyInstance();
        ZynAppControler::destroyInstance();
        ZynLanguageFormatter::destroyInstance();
        LoggerInterface::destroyInstance();
        MeasurementModelTest::TearDown();
    }

    // Opens a file as the program does; the document, or null when it refused.
    CZyntharDoc* open(const std::string& file) {
        // The path is set just for the duration of the call; the host reads it through its
        // callback and finds it empty at other times.
        openingPath = file;
        platform::Document* d = documents->openDocumentFile(file, false, true);
        openingPath.clear();
        // The cast holds because the template's factory makes nothing but CZyntharDoc; a null
        // result stays null.
        return static_cast<CZyntharDoc*>(d);
    }

    // The views of the document of one view type.
    template <typename View>
    std::vector<View*> viewsOf(CZyntharDoc& doc) {
        std::vector<View*> out;
        for (platform::MdiChildFrame* f : documents->framesOf(doc)) {
            if (auto* v = dynamic_cast<View*>(f->view())) out.push_back(v);
        }
        return out;
    }

    // What each document is handed.
    DocumentEnvironment environment;
    std::unique_ptr<platform::MdiFrameWindow> window;
    std::unique_ptr<platform::MultiDocTemplate> documents;
    ScriptedDialogs dialogs;
    testsupport::ScriptedMessageBox boxes;
    std::string openingPath;
    int nextViewType = 0;
};

}  // namespace doctest
