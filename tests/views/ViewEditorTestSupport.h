/*
 * Each test runs on a fresh fixture that copies a template database, builds the view descriptor
 * over the views file and the field source over the database, and lends both to an editor sheet
 * through a context. What the sheet asks to be shown ends up in the recorder's lists, which the
 * test compares afterwards. Helpers take a wizard past its start page and read a saved view back
 * from disk. The fixture owns what a context points to, so no sheet may be used after TearDown.
 */
#pragma once
// The view editor's test set-up: a script-made database, "Views.xml" in the data folder, and a
// windows manager that records what the editor asked it to show.

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/SQLiteDBFacade.h"
#include "model/ModelTestSupport.h"
#include "services/ZynParameterPool.h"
#include "support/ScriptDatabase.h"
#include "views/AlarmLimit.h"
#include "views/ViewDescriptor.h"
#include "views/ViewEditor.h"
#include "views/ViewInterface.h"
#include "views/ViewsTestSupport.h"
#include "views/WindowsManager.h"

// The windows manager as the editor sees it: an active document and view to report, and a
// record of the views it was asked to show.
class RecordingWindows : public WindowsManagerInterface {
public:
    // The calls that keep no record do nothing or answer empty, false or null, so the editor finds
    // no active document, view or online connection.
    void prepareFirstView(CZynMFCDocInterface*, const std::string&) override {}
    std::string getCurrViewType() override { return {}; }
    bool createNewView(const std::string&, const std::string&, CZynMFCDocInterface*) override { return false; }
    void closeOtherViews(CZynMFCDocInterface*) override {}
    void onDocumentActivated(CZynMFCDocInterface*) override {}
    void ensureSummaryView(CZynMFCDocInterface*) override {}
    CZynMFCDocInterface* getActiveDocument() override { return nullptr; }
    QELViewInterface* getActiveQELView() override { return nullptr; }
    // Name and text are joined by a bar so that one comparison checks both, as in "Green
    // list|fullscreen".
    bool openViews(ViewDescriptionInterface& d) override {
        opened.push_back(d.getName() + "|" + d.getTextA());
        return true;
    }
    // Answers true whatever openName says, so a test of the refusing case needs another double.
    bool activateMatchingView(ViewDescriptionInterface& d) override {
        refreshed.push_back(d.getName());
        return true;
    }
    void openNewView(ViewDescriptionInterface&, CZynMFCDocInterface*) override {}
    bool activateExactView(ViewDescriptionInterface& d) override {
        activated.push_back(d.getName());
        return true;
    }
    bool hasOnlySummaryView(CZynMFCDocInterface*) override { return false; }
    void showActiveChild(int) override {}
    void closeViewsOfDocument(CZynMFCDocInterface*) override {}
    bool isOnlineDocument(ZynDocSessionInterface*) override { return false; }
    ZynDocSessionInterface* getOnlineDocument() override { return nullptr; }
    SQLiteDBConnection* getOnlineConnection() override { return nullptr; }
    void releaseOnlineDocument(ZynDocSessionInterface*) override {}
    // Only the name is compared, so views of different types with the same name all count as open.
    bool isViewOpen(ViewDescriptionInterface& d) override { return d.getName() == openName; }
    void closeDocumentsWithPath(const std::string&, CZynMFCDocInterface*) override {}

    std::string openName;
    // Entries stand in the order of the calls and nothing here clears them: two requests in one
    // test leave two entries.
    std::vector<std::string> opened, refreshed, activated;
};

class ViewEditorTest : public ViewsTest {
protected:
    // The base goes first because it sets the data folder and viewsPath, from which the paths
    // below are made.
    void SetUp() override {
        ViewsTest::SetUp();
        // Parameters and language are process-wide, so they are set before the objects below,
        // which may read them while being built.
        ZynParameterPool* ini = ZynParameterPool::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"));
        ini->setParam("appVersion", Variant(1.88));
        ini->setParam("measurementinterval", Variant(10));
        SQLiteDBFacade::getInstance()->setLanguage("English");
        dbPath = dataDir + "editor.qdb";
        // A failed copy ends SetUp with both pointers still null; the test body is then skipped,
        // but TearDown runs and its resets accept null.
        ASSERT_TRUE(testsupport::copyTemplateDatabase(dbPath));
        descriptor = std::make_unique<ZynViewDescriptor>(viewsPath, nullptr);
        fields = std::make_unique<EditViewFields>(dbPath);
    }
    // Reverse order of SetUp: the objects built on the database and the views file go before the
    // singletons and the base's own clean-up.
    void TearDown() override {
        fields.reset();
        descriptor.reset();
        modeltest::destroyModelSingletons();
        ViewsTest::TearDown();
    }

    // Every context lends the same descriptor, fields and recorder, so two sheets in one test see
    // each other's saves.
    ViewEditorContext context(bool viewerMode = false) {
        ViewEditorContext c;
        c.descriptor = descriptor.get();
        c.windows = &windows;
        c.fields = fields.get();
        c.iniUnitType = "kv";
        c.viewerMode = viewerMode;
        return c;
    }

    // A started wizard on the chosen view of kv.
    std::unique_ptr<CEditViewSheet> wizardOn(const std::string& kind, const std::string& name,
                                             AlarmLimitInterface* limits = nullptr) {
        auto sheet = std::make_unique<CEditViewSheet>(context(), true);
        sheet->addWizardPages(1, limits);
        sheet->start();
        // A cast to a reference throws when the current page is another one, so a wrong first page
        // fails the test here.
        auto& start = dynamic_cast<EditViewStartDlg&>(*sheet->current());
        if (kind == "list") start.OnBtListView();
        if (kind == "xy") start.OnBtGraphView();
        if (kind == "asciiexport") start.OnBtAsciiExport();
        select(start, name);
        return sheet;
    }
    // The assertion leaves only this helper: after an unknown name wizardOn still returns its
    // sheet, with the failure noted and no view chosen by the call.
    static void select(EditViewStartDlg& start, const std::string& name) {
        auto it = std::find(start.views.texts.begin(), start.views.texts.end(), name);
        ASSERT_NE(it, start.views.texts.end()) << name;
        start.OnSelchangeViewList(static_cast<int>(it - start.views.texts.begin()));
    }
    // The View element of a name in the file with its attributes one blank apart, empty when
    // there is none.
    std::string viewElement(const std::string& name, const std::string& viewType) {
        std::string text = bytesOf(viewsPath);
        // Each round takes one blank from the first pair found, so three blanks become two and
        // then one. Blanks inside attribute values shrink too, so a name with two blanks in a row
        // is not found.
        for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
        // The three attributes must stand in this order, and the unit type is the one that
        // context() sets.
        const std::size_t at = text.find("<View name=\"" + name + "\" viewtype=\"" + viewType + "\" unittype=\"kv\"");
        if (at == std::string::npos) return {};
        // The closing tag is left out; without one the text runs to the end of the file.
        return text.substr(at, text.find("</View>", at) - at);
    }
    template <typename Page>
    static Page& page(CEditViewSheet& sheet) {
        return dynamic_cast<Page&>(*sheet.current());
    }
    // Gives the first match, or -1 when the text is not in the list.
    static int indexOfText(const EditViewList& list, const std::string& text) {
        auto it = std::find(list.texts.begin(), list.texts.end(), text);
        return it == list.texts.end() ? -1 : static_cast<int>(it - list.texts.begin());
    }

    std::string dbPath;
    std::unique_ptr<ZynViewDescriptor> descriptor;
    std::unique_ptr<EditViewFields> fields;
    RecordingWindows windows;
};
