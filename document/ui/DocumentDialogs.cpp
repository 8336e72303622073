/*
 * Puts Qt dialogs behind the questions a document asks: choosing files, selecting data, export
 * options, depth filter values, comments, parameters and import progress. The methods of
 * QtDocumentDialogs mostly build a dialog on the stack, run it modally and turn its outcome into a
 * plain result, so a caller sees standard types and model interfaces rather than widgets. Three
 * dialogs are laid out here, with captions looked up by number through doctext::text. The data
 * selection dialog keeps no choice of its own: each change goes into the caller's CSelectData and
 * the widgets are then refilled from it. The depth filter dialog holds its numbers itself and
 * hands them out after a confirm.
 */
#include "document/ui/DocumentDialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>

#include "comments/ui/CommentConfigDlg.h"
#include "comments/ui/CommentEditDlg.h"
#include "document/DocumentText.h"
#include "document/SelectData.h"
#include "import/ui/KvfImportDialogs.h"
#include "parameters/ParameterValuePage.h"
#include "parameters/ui/ParameterManagerSheetDlg.h"
#include "parameters/ui/ParameterValuesDlg.h"
#include "platform/ui/ModalDialog.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"
#include "services/ui/MFCFortschrittsanzeige.h"
#include "services/ui/TypedNumberField.h"
#include "services/ui/UiText.h"
#include "views/DepthFilter.h"

namespace {

constexpr std::uint32_t kSelectDataTexts = 1031800;
// Base of the caption numbers: a dialog's texts start at this value plus its id times 100. Dialog
// 409 starts at 1000000 + 40900 = 1040900, and 318 gives 1031800, the value of kSelectDataTexts.
constexpr std::uint32_t kOptionsTexts = 1000000;
constexpr std::uint32_t StrSelectDataCaption = 40035;
// Day 0 of the day numbers that CSelectData works with; day 2 is therefore 1 January 1900.
// toDate() and toDay() must count from the same date, or every refill of the dialog would shift
// the range.
const QDate kDayZero(1899, 12, 30);

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString dialogText(int n) { return qs(doctext::text(kSelectDataTexts + static_cast<std::uint32_t>(n))); }
// The fraction of a day is the time of day and is dropped here: 45000.75 becomes day 45000, 15
// March 2023. Converting that date back with toDay() gives 45000.0, so a date the user changes
// reaches the selection as a whole day.
QDate toDate(double day) { return kDayZero.addDays(static_cast<qint64>(std::floor(day))); }
double toDay(const QDate& date) { return static_cast<double>(kDayZero.daysTo(date)); }

// Ties the progress window to the lifetime of this object: the constructor shows it, the
// destructor closes it. The QPointer turns null if the dialog is destroyed elsewhere, for example
// together with its parent, hence the checks before hide and close.
class QtImportProgress : public ImportProgressWindow {
public:
    explicit QtImportProgress(QWidget* parent) : m_dialog(new FortschrittsanzeigeImportDlg(parent)) {
        m_display = std::make_unique<MFCFortschrittsanzeige>(m_dialog.data(), 1006, 1007);
        m_dialog->show();
    }
    ~QtImportProgress() override {
        // The display was built on the dialog, so it goes first, while the dialog still exists.
        m_display.reset();
        if (m_dialog) m_dialog->close();
    }
    FortschrittsanzeigeInterface* display() override { return m_display.get(); }
    // Takes the window off the screen but leaves the dialog and the display alive, so the pointer
    // from display() stays valid until this object is destroyed.
    void hide() override {
        if (m_dialog) m_dialog->hide();
    }

private:
    QPointer<FortschrittsanzeigeImportDlg> m_dialog;
    std::unique_ptr<MFCFortschrittsanzeige> m_display;
};

}  // namespace

// --- Select data ----------------------------------------------------------------------------

CSelectDataDlg::CSelectDataDlg(CSelectData& selection, QWidget* parent) : QDialog(parent), m_selection(selection) {
    setObjectName("318");
    setWindowTitle(qs(doctext::text(StrSelectDataCaption)));
    // Sets the object name and passes the widget through, so that creation and naming fit in one
    // expression. It returns a plain QWidget, which is why the callers cast back to the type they
    // have just created.
    auto named = [](QWidget* w, const char* id) {
        w->setObjectName(id);
        return w;
    };
    m_type = static_cast<QComboBox*>(named(new QComboBox(this), "1005"));
    m_unit = static_cast<QComboBox*>(named(new QComboBox(this), "1004"));
    m_range = static_cast<QComboBox*>(named(new QComboBox(this), "1001"));
    m_from = static_cast<QDateEdit*>(named(new QDateEdit(this), "1002"));
    m_to = static_cast<QDateEdit*>(named(new QDateEdit(this), "1003"));
    // The dates in the short form of the program's language, not the system's.
    for (QDateEdit* d : {m_from, m_to}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QString::fromStdString(shortDateFieldForm()));
    }
    // The row number goes to selectRange() unchanged and rangeIndex() is used as a row, so these
    // six texts (1031810 to 1031815) must stand in the order in which CSelectData counts its
    // ranges.
    for (int i = 0; i < 6; ++i) m_range->addItem(dialogText(10 + i));

    auto* form = new QFormLayout;
    form->addRow(named(new QLabel(dialogText(1), this), "1107"), m_type);
    form->addRow(named(new QLabel(dialogText(2), this), "1104"), m_unit);
    auto* group = static_cast<QGroupBox*>(named(new QGroupBox(dialogText(3), this), "1103"));
    auto* times = new QFormLayout(group);
    times->addRow(m_range);
    times->addRow(named(new QLabel(dialogText(4), group), "1105"), m_from);
    times->addRow(named(new QLabel(dialogText(5), group), "1106"), m_to);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(dialogText(6), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(dialogText(7), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group);
    layout->addWidget(buttons);

    // The selection is initialised before its first display, and the widgets are filled before any
    // handler is connected. Calling showSelection() first would show values from before init().
    m_selection.init();
    showSelection();
    // The five handlers follow one pattern: ignore signals raised by a refill, pass the user's
    // choice to the selection, then show everything again, because one choice may change the other
    // values too.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_showing) return;
        m_selection.selectType(i);
        showSelection();
    });
    connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_showing) return;
        m_selection.selectUnit(i);
        showSelection();
    });
    connect(m_range, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (m_showing) return;
        m_selection.selectRange(i);
        showSelection();
    });
    connect(m_from, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (m_showing) return;
        m_selection.setFrom(toDay(d));
        showSelection();
    });
    connect(m_to, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (m_showing) return;
        m_selection.setTo(toDay(d));
        showSelection();
    });
}

// Refills all five widgets from the selection, the single source of what is shown. The unit list
// is rebuilt along with the type, so it matches what the selection now offers.
void CSelectDataDlg::showSelection() {
    // Filling the widgets raises the same signals as a user's choice: clearing a filled combo box
    // reports index -1, and the first item added reports 0. Without this flag, those would reach
    // selectType() or selectUnit() and start a nested refill. The signals arrive synchronously, so
    // a plain bool is enough.
    m_showing = true;
    m_type->clear();
    for (const std::string& t : m_selection.types()) m_type->addItem(qs(t));
    m_type->setCurrentIndex(m_selection.typeIndex());
    m_unit->clear();
    for (const std::string& u : m_selection.units()) m_unit->addItem(qs(u));
    m_unit->setCurrentIndex(m_selection.unitIndex());
    m_range->setCurrentIndex(m_selection.rangeIndex());
    m_from->setDate(toDate(m_selection.from()));
    m_to->setDate(toDate(m_selection.to()));
    m_showing = false;
}

void CSelectDataDlg::accept() {
    // Runs before the dialog closes, so the selection is completed by the time runSelectData()
    // returns true. Cancel skips this step, but choices made until then have already gone into the
    // caller's object; the caller has to go by the result.
    m_selection.ok();
    QDialog::accept();
}

// --- the dialogs ----------------------------------------------------------------------------

std::vector<std::string> QtDocumentDialogs::chooseFilesToOpen(const std::string& title, const std::string& filter,
                                                              const std::string& defaultExtension, bool multiple) {
    QFileDialog dialog(m_parent, qs(title), QString(), qtFileFilter(qs(filter)));
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setDefaultSuffix(qs(defaultExtension));
    std::vector<std::string> files;
    // An empty list means cancelled.
    if (platform::execModal(dialog) != QDialog::Accepted) return files;
    for (const QString& f : dialog.selectedFiles()) files.push_back(f.toStdString());
    return files;
}

std::string QtDocumentDialogs::chooseFileToSave(const std::string& title, const std::string& filter,
                                               const std::string& defaultExtension) {
    return chooseFileToWrite(title, filter, defaultExtension, {}, false);  // the document asks its own question
}

std::string QtDocumentDialogs::chooseFileToWrite(const std::string& title, const std::string& filter,
                                                const std::string& defaultExtension, const std::string& initialName,
                                                bool confirmOverwrite) {
    QFileDialog dialog(m_parent, qs(title), qs(initialName), qtFileFilter(qs(filter)));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The Qt option is phrased the other way round, hence the negation: with confirmOverwrite
    // false, an existing file is accepted without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    // Completes a name typed without an extension: "north" with the default "qdb" comes back as
    // "north.qdb".
    dialog.setDefaultSuffix(qs(defaultExtension));
    // The second test protects front() below. Both cases give an empty string, which callers have
    // to read as "no file chosen".
    if (platform::execModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

bool QtDocumentDialogs::askAirPressure(CKVFFileImportOptionsModelInterface& options) {
    CKVFFileImportOptions dialog(m_parent, &options);
    return platform::execModal(dialog) == QDialog::Accepted;
}

std::unique_ptr<ImportProgressWindow> QtDocumentDialogs::openImportProgress() {
    // The caller owns the window; releasing the pointer closes it.
    return std::make_unique<QtImportProgress>(m_parent);
}

bool QtDocumentDialogs::runSelectData(CSelectData& selection) {
    CSelectDataDlg dialog(selection, m_parent);
    return platform::execModal(dialog) == QDialog::Accepted;
}

bool QtDocumentDialogs::runCommentFields(CCommentConfigModelInterface& model, const std::string& unitType) {
    CCommentConfig dialog(&model, unitType, nullptr);
    return dialog.DoModal() == 1;
}

bool QtDocumentDialogs::runCommentEdit(CCommentConfigModelInterface& model, KommentarListe& list) {
    CommentEditDlg dialog(&model, nullptr, 1);
    dialog.setKommentarListe(list);
    // Only a result of 1 counts as confirmed; anything else returns before the edited list is
    // assigned to the caller's.
    if (dialog.DoModal() != 1) return false;
    list = dialog.getKommentarListe();
    return true;
}

void QtDocumentDialogs::setBusy(bool on) {
    if (on) {
        // Qt stacks override cursors, so calls must be paired: after two calls with true, the wait
        // cursor stays until the second call with false.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

CExportOptionsDlg::CExportOptionsDlg(int dialogId, const std::string& message, bool preselectMarkedOnly,
                                     QWidget* parent)
    : QDialog(parent) {
    // Captions follow from the dialog id: offset 0 is the title, 1 and 2 the two choices, 3 and 4
    // the buttons. A new dialog id therefore needs these five texts at its own base.
    const std::uint32_t texts = kOptionsTexts + static_cast<std::uint32_t>(dialogId) * 100;
    auto text = [texts](int n) { return qs(doctext::text(texts + static_cast<std::uint32_t>(n))); };
    setObjectName(QString::number(dialogId));
    setWindowTitle(text(0));
    auto* label = new QLabel(qs(message), this);
    // The two radio buttons share this dialog as parent, so Qt keeps them mutually exclusive. One
    // is checked from the start, which lets markedOnly() query this button alone: unchecked means
    // all.
    m_marked = new QRadioButton(text(1), this);
    m_marked->setObjectName("1928");
    auto* all = new QRadioButton(text(2), this);
    all->setObjectName("1929");
    (preselectMarkedOnly ? m_marked : all)->setChecked(true);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(text(3), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(text(4), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_marked);
    layout->addWidget(all);
    layout->addWidget(buttons);
}

bool CExportOptionsDlg::markedOnly() const { return m_marked->isChecked(); }

DocumentDialogsInterface::ExportChoice QtDocumentDialogs::askExportOptions(int dialogId, const std::string& text,
                                                                           bool preselectMarkedOnly) {
    CExportOptionsDlg dialog(dialogId, text, preselectMarkedOnly, m_parent);
    // Tested before the choice is read, so a cancel is never mistaken for one of the two export
    // kinds.
    if (platform::execModal(dialog) != QDialog::Accepted) return ExportChoice::Cancel;
    return dialog.markedOnly() ? ExportChoice::MarkedOnly : ExportChoice::All;
}

bool QtDocumentDialogs::runParameterSheet(const std::string& caption, const std::string& unitName, bool copyAllowed,
                                          std::vector<std::unique_ptr<PropPageParameter_Dlg_1>>& pages, double& date) {
    ParameterValuesDlg dialog(caption, unitName, copyAllowed, nullptr);
    // Ownership of the pages moves to the dialog. What stays in the vector are empty pointers, so
    // it is cleared; the caller gets it back empty even after a cancel and must build new pages
    // for another run.
    for (auto& page : pages) dialog.addPage(std::move(page));
    pages.clear();
    const bool ok = dialog.DoModal() == 1;
    // Written whether or not the sheet was confirmed, so a caller that wants the date only after a
    // confirm must check the result first.
    date = dialog.getDate();
    return ok;
}

bool QtDocumentDialogs::copyToClipboard(const std::string& text) {
    QClipboard* clipboard = QApplication::clipboard();
    if (!clipboard) return false;
    const QString qtext = QString::fromStdString(text);
    clipboard->setText(qtext);
    // setText() reports no failure, so the text is read back and compared; false tells the caller
    // that the clipboard does not hold it.
    return clipboard->text() == qtext;
}

// --- dialog 409 ---------------------------------------------------------------------------------

DepthFilterDlg::DepthFilterDlg(const DepthFilterParameters& values, QWidget* parent) : QDialog(parent) {
    constexpr std::uint32_t texts = kOptionsTexts + 409 * 100;
    auto text = [](int n) { return qs(doctext::text(texts + static_cast<std::uint32_t>(n))); };
    setObjectName("409");
    setWindowTitle(text(0));
    auto* form = new QFormLayout;
    // Base depth, spacing, tolerance: the ids, the captions (offsets 1 to 3), m_values and the
    // result of values() all rely on this order. Changing it in one place would swap values
    // without any error.
    const double preset[3] = {values.baseDepth, values.spacing, values.tolerance};
    const char* ids[3] = {"2336", "2335", "2337"};
    for (int i = 0; i < 3; ++i) {
        // Start values, so values() returns what was passed in until a confirm replaces it.
        m_values[i] = preset[i];
        m_captions[i] = text(1 + i);
        // accept() reads the number back from this text, so even for an untouched field the
        // confirmed value is the one shown with these digits, not the preset itself.
        m_fields[i] = new QLineEdit(qs(typednum::shownSignificant(preset[i], 10)), this);
        m_fields[i]->setObjectName(ids[i]);
        auto* row = new QHBoxLayout;
        row->addWidget(m_fields[i]);
        row->addWidget(new QLabel(text(4), this));
        form->addRow(m_captions[i], row);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(text(5), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(text(6), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void DepthFilterDlg::accept() {
    // Numbers as the program's language writes them, or with "." or ","; a refusal names the field.
    double read[3];
    for (int i = 0; i < 3; ++i) {
        const std::optional<double> number = typednum::userInputWithExponent(m_fields[i]->text().toStdString());
        // Tests whether a number was read, not its value, so 0 is accepted. Returning without
        // QDialog::accept() keeps the dialog open for a correction.
        if (!number) {
            refuseTypedNumber(*this, *m_fields[i], m_captions[i]);
            return;
        }
        read[i] = *number;
    }
    for (int i = 0; i < 3; ++i) m_values[i] = read[i];
    QDialog::accept();
}

DepthFilterParameters DepthFilterDlg::values() const { return {m_values[0], m_values[1], m_values[2]}; }

bool QtDocumentDialogs::askDepthFilter(DepthFilterParameters& values) {
    DepthFilterDlg dialog(values, m_parent);
    // On cancel the caller's parameters stay untouched.
    if (platform::execModal(dialog) != QDialog::Accepted) return false;
    values = dialog.values();
    return true;
}

int QtDocumentDialogs::runParameterManager(int startPage, CParameterManagerModelInterface* sets,
                                           ParameterManagerDeviceInterface* device, CRecalcDataInterface* recalc,
                                           CParameterManagerModelInterface* templates) {
    CParameterManagerBaseSheet sheet(m_parent, startPage, sets, device, recalc, templates);
    // Hands on the sheet's own result code instead of reducing it to confirmed or not, as the
    // other dialogs here do.
    return sheet.DoModal();
}
