// The export measurement dialog as a window: its controls by id, a choice from the list,
// and the result that follows from the button and the choice.

#include <QComboBox>
#include <QPushButton>

#include "model/ZynModel.h"
#include "platform/ui/ModalDialog.h"
#include "support/QtTestApp.h"
#include "tox/ToxTestSupport.h"
#include "tox/VeqtalExportModel.h"
#include "tox/ui/DlgVQExport.h"

namespace toxtest {
namespace {

// Chooses an entry as the user does (or none) and closes with a button.
class Chooser : public platform::ModalAnswererInterface {
public:
    Chooser(int entry, int button) : m_entry(entry), m_button(button) {}
    int answer(QDialog& dialog) override {
        auto* box = dialog.findChild<QComboBox*>("1892");
        EXPECT_NE(box, nullptr);
        entries = box->count();
        caption = dialog.windowTitle().toStdString();
        if (m_entry >= 0) {
            box->setCurrentIndex(m_entry);
            emit box->activated(m_entry);
        }
        box->setEditText("typed text");  // typing keeps the choice
        EXPECT_NE(dialog.findChild<QPushButton*>(QString::number(m_button)), nullptr);
        return m_button == 1 ? QDialog::Accepted : QDialog::Rejected;
    }
    int entries = -1;
    std::string caption;

private:
    int m_entry;
    int m_button;
};

TEST_F(ToxTest, ExportDialogWindow) {
    testsupport::ensureQtApp("test_tox");
    db->workedTox();
    db->toxTest(kToxTime + 1.0, kSetTime, {{"std_init1", 0.6, 1, 1}});
    CZynModel model;
    ASSERT_TRUE(model.connect(path));
    struct Case {
        int entry, button, result;
        double loaded;
    };
    for (const Case& c : {Case{1, 1, 1, kToxTime + 1.0}, Case{-1, 1, 2, 999999.0}, Case{0, 2, 2, kToxTime}}) {
        VeqtalExportModel m(model.getConnection());
        ASSERT_TRUE(m.load(kVq));
        Chooser chooser(c.entry, c.button);
        platform::ModalAnswererInterface* previous = platform::setModalAnswerer(&chooser);
        DlgVQExport dialog(&m, nullptr);
        EXPECT_EQ(dialog.DoModal(), c.result);
        platform::setModalAnswerer(previous);
        EXPECT_EQ(chooser.entries, 2);
        EXPECT_EQ(chooser.caption, "Veqtal Data Export");
        EXPECT_EQ(m.getMeasurementDateTime(), c.loaded);
    }
}

}  // namespace
}  // namespace toxtest
