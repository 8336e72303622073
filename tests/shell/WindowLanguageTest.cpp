// Every window the program can build without an instrument, made once in English and once in
// German: in German none may show a caption, label, tab, button, menu entry, list entry or table
// header that is still English (the check of support/EnglishCaptions.h). The main frame with the
// device panel of every family runs as the program starts it (a case per family); the dialogs
// are made from a table while the program runs with the probe's panel (a case of their own).

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "DBCommon/DataTable.h"
#include "comments/CommentConfigModel.h"
#include "comments/ui/CommentConfigDlg.h"
#include "comments/ui/CommentEditDlg.h"
#include "comm/ui/ComPortDialogs.h"
#include "devices/kit/AnalyserFingerCalib.h"
#include "devices/kit/ScriptedAdapter.h"
#include "devices/kit/io/ui/IOConfigPages.h"
#include "devices/kit/io/ui/IOOptionPages.h"
#include "devices/kit/ui/AnalyserFingerCalibDialog.h"
#include "devices/kit/ui/CalibrationDialogs.h"
#include "devices/online/ui/UnitTestDialogs.h"
#include "devices/probe/ui/AirpressureDialog.h"
#include "devices/probe/ui/SetDeviceTimeDialog.h"
#include "devices/probe/ui/WarmupWindow.h"
#include "document/SelectData.h"
#include "document/ui/DocumentDialogs.h"
#include "fishtank/JXDialogModels.h"
#include "fishtank/JXIOTest.h"
#include "fishtank/TwoPointCalibration.h"
#include "fishtank/ui/JXDialogs.h"
#include "import/KvfImportOptions.h"
#include "import/ui/KvfImportDialogs.h"
#include "model/RecalcDataInterface.h"
#include "model/ZynParameterModel.h"
#include "parameters/ParameterManagerModel.h"
#include "parameters/ParameterManagerPages.h"
#include "parameters/ui/ParamEditControls.h"
#include "parameters/ui/ParamMatrixDlg.h"
#include "parameters/ui/ParamUtility.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "shell/AppVersion.h"
#include "shell/MainFrame.h"
#include "shell/ShellIds.h"
#include "shell/ui/AboutDlg.h"
#include "shell/ui/CrashHelper.h"
#include "shell/ui/MigrateDBPath.h"
#include "shell/ui/ShellWindows.h"
#include "support/EnglishCaptions.h"
#include "support/ScriptDatabase.h"
#include "tox/ui/VeqtalDialogs.h"
#include "views/DepthFilter.h"
#include "views/ViewDescription.h"
#include "views/ViewDescriptor.h"
#include "views/ViewEditor.h"
#include "views/WindowsManager.h"
#include "views/ui/InfoBarDialogs.h"
#include "views/ui/SelectDyeCorrection.h"
#include "views/ui/ViewEditorDialogs.h"

namespace {

using Captions = std::map<std::string, std::vector<std::string>>;

// A document whose data can be recalculated: the parameter manager shows its Recalc page too.
class Recalc : public CRecalcDataInterface {
public:
    // The parameter manager receives this object through the table below; the other two answers
    // say that nothing has been recalculated and that no recalculation succeeds.
    bool canRecalcData() override { return true; }
    bool hasRecalculatedData() override { return false; }
    bool recalcWithParameterSet(double) override { return false; }
};
using Make = std::function<std::unique_ptr<QWidget>()>;

// The dialogs, each made as its caller makes it, without an instrument behind it.
struct Makers {
    // Opens the database of the running case and loads the models that several dialogs share. The
    // checks are EXPECT because Google Test's fatal assertions cannot be used in a constructor; a
    // failed step is reported and the remaining ones still run.
    explicit Makers(const std::string& database) : fields(database) {
        connection.setConnectionParams(testsupport::connectionParams(database));
        EXPECT_EQ(connection.open(0), 0);
        comments = std::make_unique<CCommentConfigModel>(&connection, true);
        EXPECT_TRUE(comments->setUnittype("kv"));
        EXPECT_TRUE(parameters.connect(database));
        parameterSets = std::make_unique<CParameterManagerModel>(&parameters);
        EXPECT_TRUE(parameterSets->setUnit("kv"));
    }

    // Pairs a name with a function that builds the window when called, so nothing is constructed
    // while the table is put together. The names become keys of the captions map: they must be
    // unique, or a later window would overwrite an earlier one, and the list of expected German
    // texts refers to some of them. Many functions capture this object, so it has to outlive the
    // table and the windows made from it.
    std::vector<std::pair<std::string, Make>> table() {
        // Turns a function that takes an adapter into one without arguments by handing it the
        // shared probe. The inner lambda copies make, since the parameter no longer exists when
        // the table entry is called.
        auto calibration = [this](auto make) -> Make { return [this, make] { return make(&probe); }; };
        return {
            // calibration dialogs of the probe and the analysers
            {"358 sample temperature", calibration([](ScriptedAdapter* a) { return std::make_unique<KVFTempCalibDlg>(nullptr, a); })},
            {"160 sensors", calibration([](ScriptedAdapter* a) { return std::make_unique<CKVFSensorCalibrationDlg>(nullptr, 160, a, 0); })},
            {"213 sensor", calibration([](ScriptedAdapter* a) { return std::make_unique<CKVFSensorCalibrationDlg>(nullptr, 213, a, 0); })},
            {"341 offsets", calibration([](ScriptedAdapter* a) {
                 return std::make_unique<CKVFOffsetCalibrationDlg>(nullptr, 341, a, nullptr, 0, false);
             })},
            {"396 offsets of two detectors", calibration([](ScriptedAdapter* a) {
                 return std::make_unique<CKVFOffsetCalibrationDlg>(nullptr, 396, a, nullptr, 1, false);
             })},
            {"359 fingerprints", calibration([](ScriptedAdapter* a) {
                 return std::make_unique<KVFFingerCalibDlg>(nullptr, 359, a, nullptr, KVFFingerCalibModel::StoreLine{});
             })},
            {"393 fingerprints of two detectors", calibration([](ScriptedAdapter* a) {
                 return std::make_unique<KVFFingerCalibDlg>(nullptr, 393, a, nullptr, KVFFingerCalibModel::StoreLine{});
             })},
            {"354 transmission", calibration([](ScriptedAdapter* a) { return std::make_unique<KVFTransCalibDlg>(nullptr, a); })},
            {"221 transmission gradients", calibration([](ScriptedAdapter* a) {
                 return std::make_unique<CSensorTransCalibDlg>(nullptr, 221, a, nullptr, false);
             })},
            {"185 correction factors", [] { return std::make_unique<KVFCorrCalibDlg>(nullptr, 185, nullptr, nullptr, true); }},
            {"398 correction factors of two detectors",
             [] { return std::make_unique<KVFCorrCalibDlg>(nullptr, 398, nullptr, nullptr, true); }},
            {"397 analyser fingerprints", [this] {
                 // The dialog is given the model by reference, so the model is kept in a member
                 // and lives on after this function returns. The same holds for the view editor,
                 // the axis properties and the data selection below.
                 analyserPrints = std::make_unique<MNDFingerCalib>(397, 2);
                 return std::make_unique<MNDFingerCalibDialog>(nullptr, *analyserPrints);
             }},
            {"189 air pressure", calibration([](ScriptedAdapter* a) {
                 return std::make_unique<CKVFAirpressureCalibration>(nullptr, a, false);
             })},
            {"253 device clock", calibration([](ScriptedAdapter* a) { return std::make_unique<CSetDeviceTime>(nullptr, a); })},
            {"186 warm-up", [] { return std::make_unique<CWarmupWindow>(nullptr); }},
            // comments
            {"187 comment fields", [this] { return std::make_unique<CCommentConfig>(comments.get(), "kv", nullptr); }},
            {"192 comments", [this] { return std::make_unique<CommentEditDlg>(comments.get(), nullptr, 0, nullptr); }},
            // IO outputs and the log port's line
            {"376 4-20mA page", [] { return std::make_unique<CIOConfigPage>(nullptr, 0, true, 8u, nullptr); }},
            {"377 relay page", [] { return std::make_unique<CIOConfigPage>(nullptr, 0, false, 8u, nullptr); }},
            {"380 adjust output", [] { return std::make_unique<CAdjustAOut>(nullptr, nullptr, 0); }},
            {"line settings", [] { return std::make_unique<CLineSettingsDlg>(DCB{}, nullptr); }},
            // views
            {"view editor", [this] {
                 // The sheet gets its context and its wizard pages first; the dialog is then built
                 // on the finished sheet.
                 editor = std::make_unique<CEditViewSheet>(editorContext(), true);
                 editor->addWizardPages(1, nullptr);
                 return std::make_unique<vieweditorui::EditViewSheetDialog>(*editor, nullptr);
             }},
            {"331 axis properties", [this] {
                 axisView = std::make_unique<ViewDescription>();
                 // The axis has to exist in the description before AxisParameter is created for
                 // it. Both objects stay in members because the dialog works on the parameter
                 // object, which in turn was built on the description.
                 axisView->ensureAxis(Axis::PrimYAxis);
                 axis = std::make_unique<AxisParameter>(*axisView, Axis::PrimYAxis, false);
                 return std::make_unique<vieweditorui::AxisParameterDialog>(*axis, nullptr);
             }},
            {"406 info bar", [this] { return std::make_unique<EditInfoBar>(nullptr, &infoBar); }},
            {"407 number", [] { return std::make_unique<EnterNumber>(nullptr); }},
            {"411 dye correction", [] { return std::make_unique<SelectDyeCorrection>(std::vector<std::string>{"D1"}, nullptr); }},
            // documents
            {"318 select data", [this] {
                 selection = std::make_unique<CSelectData>(nullptr);
                 return std::make_unique<CSelectDataDlg>(*selection, nullptr);
             }},
            {"247 export options", [] { return std::make_unique<CExportOptionsDlg>(247, "", false, nullptr); }},
            {"depth filter", [] { return std::make_unique<DepthFilterDlg>(DepthFilterParameters{}, nullptr); }},
            {"188 kvf air pressure", [this] { return std::make_unique<CKVFFileImportOptions>(nullptr, &importOptions); }},
            {"132 import progress", [] { return std::make_unique<FortschrittsanzeigeImportDlg>(nullptr); }},
            // parameters
            {"355 set name", [] { return std::make_unique<ParamSetNameDlg>(nullptr, false); }},
            {"410 select template", [] { return std::make_unique<SelectTemplate>(nullptr, std::vector<std::string>{}); }},
            {"368 template from scheme", [] { return std::make_unique<CTemplateFromScheme>(nullptr, std::vector<std::string>{}); }},
            {"delete parameter sets", [] { return std::make_unique<CDeletePSet>(nullptr, std::vector<std::string>{}); }},
            {"252 parameter matrix", [] { return std::make_unique<CParamMatrix>(nullptr, nullptr, true); }},
            {"235 calendar", [] { return std::make_unique<KalenderAuswahlDlg>(45000.0, nullptr); }},
            {"388 parameters utility", [] { return std::make_unique<CParamUtility>([](int) {}, nullptr); }},
            {"parameter manager", [this] {
                 // The parameter set model is passed in two roles here, and recalc answers true to
                 // canRecalcData, so that the captions of the Recalc page are checked as well.
                 return std::make_unique<CParameterManagerBaseSheet>(nullptr, pmpage::History, parameterSets.get(), nullptr,
                                                                     &recalc, parameterSets.get());
             }},
            {"106 parameter values", [] { return std::make_unique<ParameterValuesDlg>(40128u, "KV-1", true, nullptr); }},
            // connection dialogs
            {"244 connect port", [] { return std::make_unique<CConnectComport>(nullptr, nullptr); }},
            {"356 device search", [] { return std::make_unique<CSearchComport>(nullptr, nullptr); }},
            // online analysers
            {"382 test cleaning", [] { return std::make_unique<CTestCleaning>(nullptr, nullptr); }},
            {"383 test pump", [] { return std::make_unique<CTestPump>(nullptr, nullptr); }},
            {"381 hardware error", [] { return std::make_unique<CHardwareError>(nullptr); }},
            {"389 activity not measured", [] { return std::make_unique<CSkipActivityForced>(nullptr); }},
            // fish-tank monitor
            {"401 temperature calibration", [this] {
                 return std::make_unique<TwoPointCalibrationDlg>(nullptr, &twoPoints, 401, 33300u, 33301u);
             }},
            {"403 IO test", [this] { return std::make_unique<JXIOTestDlg>(nullptr, ioTest); }},
            {"405 start", [this] { return std::make_unique<JXStartMeasurementDlg>(nullptr, fishStart); }},
            {"fish-tank alarm", [] { return std::make_unique<JXAlerter>(nullptr, [] {}); }},
            // tox test
            {"231 algae volume", [] { return std::make_unique<CAlgaeVolumeDlg>(nullptr); }},
            // shell
            {"100 about", [] { return std::make_unique<CAboutDlg>("1.0", nullptr); }},
            {"374 crash", [] { return std::make_unique<CCrashHelper>(nullptr, "/tmp"); }},
            {"238 database move", [] { return std::make_unique<CMigrateDBPath>("/a", "/b", "x.qdb", nullptr); }},
            {"alarm log", [] { return std::make_unique<CAlerter>(nullptr, ids::StrWarning, ids::DlgAlerter); }},
            {"372 log full", [] { return std::make_unique<CLogFullWarning>(nullptr); }},
            {"384 autostart", [] { return std::make_unique<CAutostartDelay>(nullptr, [] {}); }},
        };
    }

    // Puts together what the view editor needs from the running program: its view descriptor and
    // the windows manager. The program must therefore have been started before this is called. The
    // unit type is the one that the dialogs' case writes to the ini file.
    ViewEditorContext editorContext() {
        ViewEditorContext c;
        c.descriptor = programViewDescriptor();
        c.windows = ZynWindowsManager::getInstance();
        c.fields = &fields;
        c.iniUnitType = "kv";
        return c;
    }

    // The order of the members matters, since they are destroyed in reverse: connection comes
    // before comments, parameters before parameterSets, and axisView before axis, so each object
    // goes before the one it was built on.
    ScriptedAdapter probe;
    EditViewFields fields;
    SQLiteDBConnection connection;
    std::unique_ptr<CCommentConfigModel> comments;
    ZynParameterModel parameters;
    std::unique_ptr<CParameterManagerModel> parameterSets;
    Recalc recalc;
    CKVFFileImportOptionsModel importOptions;
    InfoBarProperty infoBar;
    TwoPointCalibrationModel twoPoints{10.0, 14.5, 0.5};
    JXIOTestModel ioTest{JXIOTestModel::Transport()};
    JXStartMeasurementModel fishStart{12};
    std::unique_ptr<MNDFingerCalib> analyserPrints;
    std::unique_ptr<CEditViewSheet> editor;
    std::unique_ptr<ViewDescription> axisView;
    std::unique_ptr<AxisParameter> axis;
    std::unique_ptr<CSelectData> selection;
};

// The unit types whose device panels the main frame shows, and the case of the dialogs.
const char* const kDialogs = "dialogs";
// Each entry is one test case and is used in three ways: as the unit type in the ini file, except
// for the dialogs, as the ending of the window names that caseOf takes apart, and as the visible
// test name. It may therefore hold just letters, digits and underscores.
const char* const kWindows[] = {"kv", "mnd", "nqu", "wd", "yxo", "jx", "vq", kDialogs};

// The case that shows `window`: the family of a main frame or panel, else the dialogs'.
std::string caseOf(const std::string& window) {
    // The search is tied to position 0, so a prefix counts at the start of the name alone. "panel
    // mnd" gives mnd and "main frame kv" gives kv, while "192 comments" matches neither prefix and
    // falls through to the dialogs.
    for (const std::string prefix : {"main frame ", "panel "}) {
        if (window.rfind(prefix, 0) == 0) return window.substr(prefix.size());
    }
    return kDialogs;
}

class WindowLanguageTest : public ShellTest, public ::testing::WithParamInterface<const char*> {
protected:
    // What the program shows in `language` for the case `which`: the main frame and the device
    // panel of a unit type, or, with the probe's panel, the options sheet and every dialog of
    // the table.
    Captions shownIn(const std::string& language, const std::string& which) {
        // The comparison is by content, as one side is a std::string. The dialogs' case runs with
        // kv, because "dialogs" is not a unit type.
        const bool dialogs = which == kDialogs;
        const std::string unitType = dialogs ? "kv" : which;
        // The language is part of the file name, so the German pass starts with a fresh database
        // and not with what the English one left behind.
        const std::string db = tmp.file(language + unitType + ".qdb");
        EXPECT_EQ(testsupport::createScriptDatabase(db), 0);
        // Must come before start, which reads these settings. The file is truncated, so the second
        // pass replaces the language of the first.
        writeIni({{"unittype", unitType}, {"language", language}, {"accesslevel", "expert"}, {"autoopen", "true"},
                  {"defaultDB", db}});
        Captions shown;
        // A fatal assertion is impossible in a function that returns a value, so the failure is
        // added by hand and an empty map returned. The caller's checks on emptiness and size then
        // end the test.
        if (!start()) {
            ADD_FAILURE() << "no start in " << language << " with " << unitType;
            return shown;
        }
        CMainFrame* frame = CZyntharApp::mainFrame();
        // The frame completes its start while events are processed, and the device control may
        // appear later than the frame itself. Reading captions earlier could miss the panel; the
        // wait is bounded, so a start that hangs becomes a failure.
        EXPECT_TRUE(waitFor([&] { return frame->started() && frame->device().deviceControl(); })) << unitType;
        if (!dialogs) {
            shown["main frame " + unitType] = testsupport::captionsOf(*frame);
            if (CZynMFCOnlineDeviceInterface* device = frame->device().deviceControl()) {
                if (QWidget* panel = device->getWindow()) shown["panel " + unitType] = testsupport::captionsOf(*panel);
            }
        } else {
            {
                // The options sheet is modal and would block without an answer. The answerer reads
                // the captions while the sheet still exists and then rejects it. The inner block
                // puts the previous answerer back before the table's dialogs are made.
                ModalAnswerer sheets([&](QDialog& sheet) {
                    shown["options sheet"] = testsupport::captionsOf(sheet);
                    return static_cast<int>(QDialog::Rejected);
                });
                EXPECT_TRUE(frame->runCommand(ids::Options));
            }
            testsupport::ScriptedMessageBox messages;
            // Created after the start, because some makers use objects of the running program, and
            // destroyed at the end of this block, before endProgram takes those objects down.
            Makers makers(db);
            for (auto& [name, make] : makers.table()) {
                // The window is built but not executed; its captions are read straight from the
                // widget tree. It is destroyed at the end of each pass, while the models in makers
                // that it refers to are still alive.
                std::unique_ptr<QWidget> window = make();
                shown[name] = testsupport::captionsOf(*window);
                // A calendar names months and days in the program's language.
                if (auto* calendar = window->findChild<QCalendarWidget*>()) {
                    // The language gets an entry of its own, such as "235 calendar locale", so
                    // that it can be checked like a caption. Qt returns the language's English
                    // name, hence "German" and not "Deutsch" in the German pass.
                    shown[name + " locale"] = {QLocale::languageToString(calendar->locale().language()).toStdString()};
                }
            }
        }
        // Both passes run in one process. Without this the second start would meet the settings
        // services of the first and might not read the new language; the captions are plain
        // strings by now and need no window any more.
        endProgram();
        return shown;
    }
};

}  // namespace

// Names shown alike in every language: the instruments' and the copyright holder's, and the
// probe's benthos and unit parameter sets, which the database catalogue names in English only.
const std::set<std::string> kNames = {"Brundel", "Gowrin",  "Hadrell", "Jaxtern", "Kavrelscope", "Mendalor",
                                      "Nequira", "Veqtal",  "Wendrik", "Wezzit",  "Yxolind",     programLegalCopyright(),
                                      "Benthos parameters", "Unit parameters"};

TEST_P(WindowLanguageTest, InGermanNoWindowShowsAnEnglishText) {
    Captions english = shownIn("English", GetParam());
    Captions german = shownIn("Deutsch", GetParam());
    // With no windows at all the loop below would pass without checking anything. Equal sizes show
    // that neither language produced more windows than the other.
    ASSERT_FALSE(english.empty());
    ASSERT_EQ(german.size(), english.size());
    for (const auto& [window, captions] : german) {
        // The English captions of the same window serve as the reference, and kNames lists the
        // texts that may be the same in both. Comparing with an empty vector makes a failure print
        // the captions that are left.
        EXPECT_EQ(testsupport::leftInEnglish(english[window], captions, kNames), std::vector<std::string>{}) << window;
    }
    // What the Parts give in German is shown so.
    auto shows = [&](const std::string& window, const std::string& text) {
        // An unknown window name creates an empty entry here, so the text counts as not shown and
        // a mistyped name fails the test.
        const auto& c = german[window];
        return std::find(c.begin(), c.end(), text) != c.end();
    };
    // Differing from English does not prove that a text is the right German one, so a few captions
    // are checked word for word. They must match the whole caption, including the colon in
    // "Datenfilter:" and the line break in "Strom\nerhöhen".
    const std::pair<const char*, const char*> given[] = {
        {"panel mnd", "Verbindung"},         {"panel mnd", "Messung"},
        {"panel mnd", "Kommentareingabe zum Messungsstart"},
        {"panel mnd", "Parameter editieren"}, {"panel mnd", "Kalibrierungen"},
        {"panel kv", "Kalibrierungen"},      {"panel wd", "Gerät suchen"},
        {"192 comments", "Kommentare"},      {"192 comments", "Abbrechen"},
        {"376 4-20mA page", "Datenfilter:"}, {"376 4-20mA page", "Kalibrierung"},
        {"376 4-20mA page", "Kein"},         {"376 4-20mA page", "Probe 8"},
        {"380 adjust output", "4-20mA Ausgang kalibrieren"},
        {"380 adjust output", "Strom\nerhöhen"},
        {"359 fingerprints", "Fingerprint-Kalibrierung"},
        {"235 calendar locale", "German"},
        {"354 transmission", "Transmissionskalibrierung"},
    };
    for (const auto& [window, text] : given) {
        // A case holds the captions of its own windows alone, so entries of other cases are
        // skipped: the mnd case checks the "panel mnd" texts, and the numbered dialogs wait for
        // the dialogs' case.
        if (caseOf(window) == GetParam()) {
            EXPECT_TRUE(shows(window, text)) << window << ": " << text;
        }
    }
}

// The name function puts the entry itself into the test name in place of an index, so a single
// family can be picked with a filter ending in /kv.
INSTANTIATE_TEST_SUITE_P(Windows, WindowLanguageTest, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<const char*>& window) { return std::string(window.param); });
