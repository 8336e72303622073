// The air-pressure dialog over its model, and the progress window whose Cancel stops a running
// import of a real file into a real database.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <utility>

#include "import/KVFImporter.h"
#include "import/KvfTestWriter.h"
#include "import/ui/KvfImportDialogs.h"
#include "model/ModelTestSupport.h"
#include "model/ZynImportModel.h"
#include "services/AppControler.h"
#include "services/QtApp.h"
#include "services/ZynLanguageFormatter.h"
#include "services/ui/MFCFortschrittsanzeige.h"
#include "support/ScriptedMessageBox.h"

namespace {

template <class W>
W* child(QWidget* parent, const char* id) {
    return parent->findChild<W*>(QString::fromLatin1(id));
}

bool transferFlag() { return ZynAppControler::getInstance()->getFlag(ZynAppControler::FlagGoAhead); }

class KvfImportWidgetTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        ensureQtApp();
    }
    void TearDown() override {
        ZynLanguageFormatter::destroyInstance();
        ZynAppControler::destroyInstance();
        ModelTest::TearDown();
    }
};

TEST_F(KvfImportWidgetTest, AirPressureDialogShowsAndChangesTheModel) {
    CKVFFileImportOptionsModel model;
    CKVFFileImportOptions dlg(nullptr, &model);
    EXPECT_EQ(dlg.windowTitle(), "Air Pressure");
    auto* fromFile = child<QRadioButton>(&dlg, "1818");
    auto* fixed = child<QRadioButton>(&dlg, "1820");
    auto* edit = child<QLineEdit>(&dlg, "1821");
    ASSERT_TRUE(fromFile && fixed && edit);
    EXPECT_TRUE(fromFile->isChecked());
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "1000");

    fixed->click();
    EXPECT_EQ(model.getAirpressureMode(), CKVFFileImportOptionsModel::Fixed);
    EXPECT_TRUE(edit->isEnabled());
    edit->setText("985");
    emit edit->editingFinished();  // the field is left
    EXPECT_EQ(model.getAirpressure(), 985.0);
    // A text that is no number stays as typed when the field is left; OK refuses it (below).
    edit->setText("high");
    emit edit->editingFinished();
    EXPECT_EQ(model.getAirpressure(), 985.0);
    EXPECT_EQ(edit->text(), "high");

    // A value confirmed with OK without leaving the field counts as well.
    edit->setText("990.5");
    child<QPushButton>(&dlg, "1")->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(model.getAirpressure(), 990.5);

    child<QRadioButton>(&dlg, "1819")->click();
    EXPECT_EQ(model.getAirpressureMode(), CKVFFileImportOptionsModel::FromFirstData);
    EXPECT_FALSE(edit->isEnabled());
}

TEST_F(KvfImportWidgetTest, AirPressureThatIsNoNumberOrNotAboveZeroIsRefusedByItsFieldInTheProgramsLanguage) {
    // The number shows and is read in the program's language; OK with a text that is no number,
    // or with a pressure at or below 0 mbar, names the field, keeps the dialog open and leaves
    // the model's value, so no import runs with the value before.
    struct Case {
        const char* language;
        const char* shown;     // 1000.5 mbar as the field shows it
        const char* refusal;   // what OK says of "1000x"
        const char* notAbove;  // what OK says of "-5"
        const char* dialog;    // the window title the refusal carries
        const char* grouped;   // what OK says of "1.000,5"
    };
    const Case cases[] = {
        {"English", "1000.5", "Please enter a number for \"Air pressure\".",
         "Please enter a number above 0 for \"Air pressure\".", "Air Pressure",
         "Please enter a number for \"Air pressure\"."},
        // A German reader takes "1.000,5" for a thousand and a half.
        {"Deutsch", "1000,5", "Bitte geben Sie für \"Luftdruck\" eine Zahl ein.",
         "Bitte geben Sie für \"Luftdruck\" eine Zahl größer als 0 ein.", "Luftdruck",
         "Luftdruck: \"1.000,5\" würde mit Tausenderpunkt gelesen. Bitte schreiben Sie 1000,5."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(ZynLanguageFormatter::getInstance()->setActiveLanguage(c.language));
        CKVFFileImportOptionsModel model;
        model.setAirpressureMode(CKVFFileImportOptionsModel::Fixed);
        model.setAirpressure(1000.5);
        CKVFFileImportOptions dlg(nullptr, &model);
        auto* edit = child<QLineEdit>(&dlg, "1821");
        auto* ok = child<QPushButton>(&dlg, "1");
        ASSERT_TRUE(edit && ok);
        EXPECT_EQ(edit->text().toStdString(), c.shown);
        int accepted = 0;
        QObject::connect(&dlg, &QDialog::accepted, [&accepted] { ++accepted; });

        for (const char* typed : {"1000x", "", "1.000,5", "-5", "0"}) {
            SCOPED_TRACE(typed);
            testsupport::ScriptedMessageBox messages;
            edit->setText(QString::fromUtf8(typed));
            emit edit->editingFinished();
            ok->click();
            EXPECT_EQ(accepted, 0);
            EXPECT_EQ(model.getAirpressure(), 1000.5);
            ASSERT_EQ(messages.asked.size(), 1u);
            EXPECT_EQ(messages.asked[0].text, *typed == '-' || *typed == '0' ? c.notAbove
                                              : std::string(typed) == "1.000,5" ? c.grouped
                                                                                : c.refusal);
            EXPECT_EQ(messages.asked[0].caption, c.dialog);
            EXPECT_EQ(edit->text().toStdString(), typed);
        }
        // Either decimal point is read, in both languages.
        for (const auto& [typed, value] : {std::pair{"1013,25", 1013.25}, std::pair{" 999.5 ", 999.5}}) {
            testsupport::ScriptedMessageBox messages;
            edit->setText(typed);
            ok->click();
            EXPECT_TRUE(messages.asked.empty());
            EXPECT_EQ(model.getAirpressure(), value);
        }
        EXPECT_EQ(accepted, 2);
    }
    ZynLanguageFormatter::getInstance()->setActiveLanguage("English");
}

TEST_F(KvfImportWidgetTest, CancelInTheProgressWindowStopsTheImport) {
    const std::string path = newDatabase();
    const std::string file = tmp.file("five.kvf");
    kvftest::writeBenchProbeFile(file, 5);
    CZynImportModel model;
    ASSERT_TRUE(model.connect(path));
    CKVFImporter importer;

    QPointer<FortschrittsanzeigeImportDlg> window = new FortschrittsanzeigeImportDlg(nullptr);
    EXPECT_TRUE(transferFlag());
    window->show();
    MFCFortschrittsanzeige progress(window, 1006, 1007);
    // Pressed as soon as the import lets the event queue run.
    QTimer::singleShot(0, window, [&] { child<QPushButton>(window, "2")->click(); });
    ASSERT_TRUE(model.begin());
    EXPECT_FALSE(importer.importFromFile(file, &model, &progress));
    model.rollback();
    EXPECT_EQ(importer.getError(), ImportError::Aborted);
    EXPECT_FALSE(transferFlag());
    EXPECT_EQ(count(path, "select * from T_Measurement"), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());

    // Without Cancel the import runs through and shows its last record; closing the window
    // ends the flag.
    window = new FortschrittsanzeigeImportDlg(nullptr);
    MFCFortschrittsanzeige shown(window, 1006, 1007);
    // The window is wide enough for its title beside the title bar's buttons.
    shown.setStep(1);
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->windowTitle().toStdString(), "Import parameters (factory defaults)");
    EXPECT_GT(window->width(), window->fontMetrics().horizontalAdvance(window->windowTitle()) + 120);
    ASSERT_TRUE(model.begin());
    EXPECT_TRUE(importer.importFromFile(file, &model, &shown));
    model.commit();
    EXPECT_EQ(child<QProgressBar>(window, "1006")->value(), 5);
    EXPECT_EQ(child<QLabel>(window, "1007")->text(), "Importing dataset 5 of 5.");
    window->enableCancel(false);
    EXPECT_FALSE(child<QPushButton>(window, "2")->isEnabled());
    EXPECT_TRUE(transferFlag());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_FALSE(transferFlag());
    EXPECT_EQ(count(path, "select * from T_Measurement"), 5);
}

}  // namespace
