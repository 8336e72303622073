// Imports of instrument data files (kvf and Wendrik) into the document's database: one reservation and one
// savepoint per file, the calculators after each committed file, then the document shows the
// imported range. A file that fails leaves nothing behind.

#include "document/DocumentImport.h"

#include <filesystem>
#include <optional>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "document/DBErrorText.h"
#include "document/DocumentShell.h"
#include "document/DocumentText.h"
#include "document/DocumentCommands.h"
#include "document/DocumentDeviceSession.h"
#include "document/DocumentHost.h"
#include "services/ImportTransferFlag.h"
#include "import/KVFImporter.h"
#include "import/KvfFileInspector.h"
#include "import/KvfImportOptions.h"
#include "import/WDImporter.h"
#include "model/ImportError.h"
#include "model/ImportRun.h"
#include "model/ZynImportModel.h"
#include "model/ZynDBHandler.h"
#include "model/ZynImportModelDecorator.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/MessageBox.h"
#include "services/Fortschrittsanzeige.h"
#include "services/ZynParameterPool.h"
#include "services/UnitCatalogue.h"

using namespace doccmd;

namespace {

// Takes files from the user or a caller through one shared path: an import model is connected to
// the database, importFiles walks the list, and importFile runs each file in an ImportRun that is
// committed or rolled back. The two kinds of import differ in how the model is prepared and,
// through the `kvf` flag, in how failures are collected. Committed files stay when a later one
// fails, because each has its own run. Messages about files are gathered and shown once at the
// end, while a calculator failure is shown at once.
constexpr std::uint32_t StrImporting = 40008;
constexpr std::uint32_t StrImportFileError = 40036;
constexpr std::uint32_t StrMoreErrors = 33356;
constexpr std::uint32_t StrBusy = 40082;
constexpr std::uint32_t StrImportDone = 40004;
constexpr std::uint32_t StrKvfFilter = 349;
constexpr std::uint32_t StrKvfTitle = 350;
constexpr std::uint32_t StrWdFilter = 319;
constexpr std::uint32_t StrWdTitle = 320;
// Applies to kvf runs only; further failures are counted, not listed.
constexpr int kMaxErrorEntries = 10;

// A title cut to 255 bytes without splitting a character.
std::string limited(std::string text) {
    if (text.size() <= 255) return text;
    // Byte 255 is the first to be cut off. While it continues a UTF-8 character, the cut moves
    // back to that character's first byte: a two-byte character at bytes 254 and 255 moves the cut
    // to 254, so the whole character goes.
    std::size_t end = 255;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// Whether the unit type is the one whose own data files File > Import reads.
bool isOwnDataFileUnit(const std::string& unitType) {
    // Without such a unit in the catalogue no unit type matches.
    const units::UnitType* own = units::dataFilesUnit();
    return own && unitType == own->code;
}

}  // namespace

DocumentImport::DocumentImport(DocumentHost& host) : m_host(host) {}

void DocumentImport::registerCommands() {
    platform::CommandTarget& commands = m_host.commands();
    commands.onCommand(ImportKvfFile, [this](platform::CommandId) { OnImportKvfFile(); });
    commands.onUpdate(ImportKvfFile, [](platform::CommandState& s) {
        // Only the probes import kvf files.
        const units::UnitType* unit = units::find(iniStore()->getParam("unittype").getAsString("null"));
        // An unknown unit type finds no unit, and the entry is hidden as well.
        s.show(unit && unit->kvfFiles);
    });
    commands.onCommand(ImportWdFile, [this](platform::CommandId) { OnFileImportWd(); });
    commands.onUpdate(ImportWdFile, [](platform::CommandState& s) {
        const units::UnitType* unit = units::find(iniStore()->getParam("unittype").getAsString("null"));
        s.show(unit && !unit->dataFiles.empty());
    });
}

// Needs the dialogs to choose files, whereas OnFileImportKvf takes ready paths and also runs
// without dialogs.
void DocumentImport::OnImportKvfFile() {
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!m_host.model() || !dialogs) return;
    std::vector<std::string> files =
        dialogs->chooseFilesToOpen(doctext::text(StrKvfTitle), doctext::text(StrKvfFilter), "kvf", true);
    if (!files.empty()) OnFileImportKvf(files);
}

void DocumentImport::OnFileImportKvf(const std::vector<std::string>& paths) {
    const char* fn = "CZyntharDoc::OnFileImportKvf";
    if (!m_host.model()) return;
    const std::string dbPath = m_host.model()->getDBName();
    // Declared before the decorator, which keeps a pointer to it, so that the decorator is
    // destroyed first.
    CZynImportModel plain;
    std::unique_ptr<CZynImportModelDecorator> decorator;
    DocumentDialogsInterface* dialogs = m_host.dialogs();

    if (!paths.empty()) {
        CKVFFileInspector inspector;
        // Only the first file is inspected, and the air pressure chosen for it applies to the
        // whole list.
        if (inspector.inspect(paths.front()) && inspector.getFileType() == CKVFFileInspector::ProbeOrLabAnalyser) {
            CKVFFileImportOptionsModel options;
            // Without an answer, or with a mode other than the two below, no decorator is made and
            // the files go through the plain model.
            if (dialogs && dialogs->askAirPressure(options)) {
                if (options.getAirpressureMode() == CKVFFileImportOptionsModelInterface::FromFirstData) {
                    decorator = std::make_unique<CZynImportModelWithAirpressureFromFirstData>(&plain, true);
                } else if (options.getAirpressureMode() == CKVFFileImportOptionsModelInterface::Fixed) {
                    decorator = std::make_unique<CZynImportModelWithFixedAirpressure>(&plain, options.getAirpressure());
                }
            }
        }
    }
    // The cast gives both branches a common type; the two model classes do not convert to each
    // other.
    ZynImportModelInterface* model = decorator ? static_cast<ZynImportModelInterface*>(decorator.get()) : &plain;
    if (!connectTarget(*model, dbPath, fn)) return;
    CKVFImporter importer;
    importFiles(paths, *model, importer, true);
}

void DocumentImport::OnFileImportWd() {
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    if (!m_host.model() || !dialogs) return;
    // The database is connected before the files are chosen.
    const std::string dbPath = m_host.model()->getDBName();
    CZynImportModel model;
    if (!connectTarget(model, dbPath, "CZyntharDoc::OnFileImportWd")) return;
    const units::UnitType* unit = units::dataFilesUnit();
    if (!unit) return;
    std::vector<std::string> files = dialogs->chooseFilesToOpen(doctext::text(StrWdTitle), doctext::text(StrWdFilter),
                                                                std::string(unit->dataFiles), true);
    if (files.empty()) return;
    WDImporter importer;
    importFiles(files, model, importer, false);
}

// Only a database still held ends the attempt here. Any other result of the check goes on to
// connect, which decides, and whose failure is logged without a message.
bool DocumentImport::connectTarget(ZynImportModelInterface& model, const std::string& dbPath, const char* function) {
    // A database another program holds is busy: the user may try again.
    if (checkWhileHeldAsking(*ZynDBHandler::getInstance(), dbPath) == DatabaseCheck::Held) return false;
    if (model.connect(dbPath)) return true;
    ZYN_LOG(LoggerInterface::WARN, function, "Datenbank kann nicht geöffnet werden:" + dbPath);
    return false;
}

// Expects a connected model. Each file yields one outcome: an imported one adds nothing to the
// report, a failed one adds an entry, and a refused one ends the loop without an entry.
void DocumentImport::importFiles(const std::vector<std::string>& paths, ZynImportModelInterface& model,
                                 CKVFImporter& importer, bool kvf) {
    DocumentDialogsInterface* dialogs = m_host.dialogs();
    std::unique_ptr<ImportProgressWindow> progress;
    if (!paths.empty() && dialogs) progress = dialogs->openImportProgress();
    // Stays null without a progress window; importFile passes it on in that case too.
    FortschrittsanzeigeInterface* display = progress ? progress->display() : nullptr;
    // Without a window to cancel it the run keeps the transfer flag set itself.
    std::optional<ImportTransferFlag> transfer;
    if (!progress) transfer.emplace();

    // A kvf run logs every file, lists at most ten failures and ends on a cancel; a Wendrik
    // run lists every failure and goes on.
    std::string errors;
    bool errorRecorded = false;
    int entries = 0, suppressed = 0;
    // Another program held the file: the file that met it wrote nothing and the rest wait.
    bool refused = false;
    for (const std::string& path : paths) {
        // Fresh for each file, so an earlier file's error cannot show up in a later entry.
        int code = 0;
        const FileOutcome outcome = importFile(path, model, importer, kvf, display, code);
        if (outcome == FileOutcome::Imported) continue;
        if (outcome == FileOutcome::Refused) {
            // Remembered apart from the error text, since the report must mention the busy
            // database whether or not earlier files failed.
            refused = true;
            break;
        }
        if (kvf) {
            // Runs for each failed kvf file, also for those no longer listed, so it has to come
            // before the limit is checked.
            m_host.onModelChanged(false);
            // Thirteen files with ordinary read errors give ten entries and a suppressed count of
            // 3, which the final message adds as a number.
            if (entries >= kMaxErrorEntries) {
                ++suppressed;
                continue;
            }
        }
        ++entries;
        if (!errors.empty()) errors += "\n";
        // A cancelled kvf run shows only the text of the cancel, without blaming the file that was
        // being read.
        if (code != ImportError::Aborted || !kvf) errors += doctext::format(StrImportFileError, path);
        errors += dispatchDBErrorToString(code);
        errorRecorded = true;
        if (kvf && code == ImportError::Aborted) break;
    }
    if (progress && kvf) progress->hide();
    // Errors take precedence, with the busy notice added below them; a refusal alone is a warning,
    // and the success text appears only when neither occurred.
    if (errorRecorded) {
        if (suppressed > 0) errors += doctext::format(StrMoreErrors, std::to_string(suppressed));
        if (refused) errors += "\n\n" + doctext::text(StrBusy);
        platform::showMessage(errors, platform::MessageIcon::Error);
    } else if (refused) {
        platform::showMessage(doctext::text(StrBusy), platform::MessageIcon::Warning);
    } else {
        platform::showMessage(doctext::text(StrImportDone), platform::MessageIcon::Information);
    }
}

// `code` is meaningful to the caller only for a failed file. The import, the commit and the
// publishing share one try block, so an exception from the import model ends in the same rollback
// as an importer that returns false.
DocumentImport::FileOutcome DocumentImport::importFile(const std::string& path, ZynImportModelInterface& model,
                                                       CKVFImporter& importer, bool kvf,
                                                       FortschrittsanzeigeInterface* display, int& code) {
    const char* fn = kvf ? "CZyntharDoc::OnFileImportKvf" : "CZyntharDoc::OnFileImportWd";
    // Set up before the run starts and asked at the very end, where it separates a file that met a
    // busy database from one that is faulty.
    const SQLiteDBConnection::BusyWatch held(model.getConnection());
    ImportRun run(model);
    if (!run) return FileOutcome::Refused;
    const std::string name = std::filesystem::path(path).filename().string();
    if (display) display->setTitle(limited(doctext::format(StrImporting, name)));

    bool ok = false;
    try {
        ok = importer.importFromFile(path, &model, display);
        code = importer.getError();
        if (ok) {
            // Must come before publishing: the calculators and the document work on committed
            // data.
            DataEvent event = run.commit();
            if (kvf) ZYN_LOG(LoggerInterface::STD, fn, "Fileimport erfolgreich:\t" + name);
            // An event without flags reports no change, so nothing is published for it.
            if (event.getFlags() != 0) {
                event.setFlags(DataEvent::ShowProgress);
                // Decided by the unit type in the event, not by which command started the import.
                if (isOwnDataFileUnit(event.getUnitType())) event.addHandledBy("WDImporter");
                event.setProgressDisplay(display);
                // A watch of its own, so that the calculators' message reflects what they met and
                // not what the import met before.
                const SQLiteDBConnection::BusyWatch calculatorsHeld(model.getConnection());
                // The event is passed on by value, so loading it into the document leaves the
                // published event unchanged.
                const ImportReload reload = [this](DataEvent& e) { (void)m_host.deviceSession().loadEventData(e); };
                // A calculator error is reported but leaves `ok` true: the file's data are already
                // committed, and it counts as imported.
                if (int calcError =
                        publishImport(*ZynModelSessionHandler::getInstance(), m_host.docSession(), event, reload)) {
                    platform::showMessage(failedActionText(calculatorsHeld, dispatchDBErrorToString(calcError)),
                                          platform::MessageIcon::Error);
                }
            }
        }
    } catch (const YXOLiteException& e) {
        // The import model threw (a write or its release failed): the file counts as failed.
        YXO_DUMP_EXCEPTION(e, fn);
        // The importer may already have set it to true when the commit threw.
        ok = false;
        code = errorCode(ImportError::ModelWrite);
    }
    if (ok) return FileOutcome::Imported;

    run.rollback();
    if (kvf) ZYN_LOG(LoggerInterface::WARN, fn, "Fileimport fehlgeschlagen:\t" + name);
    return held.foundBusy() ? FileOutcome::Refused : FileOutcome::Failed;
}
