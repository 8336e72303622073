/*
 * Opens a database file as a document and holds its connection for as long as the document lives.
 * Opening first sorts out device data files, which go to the active document's import, then checks
 * the file and connects. The measurement commands are only passed on to the main frame, which also
 * decides whether they are enabled.
 */
#include "shell/DatabaseDocument.h"

#include <QLabel>
#include <filesystem>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "import/KvfFileInspector.h"
#include "model/ZynDBHandler.h"
#include "platform/MessageBox.h"
#include "resources/SqlScript.h"
#include "shell/DocTemplate.h"
#include "shell/MainFrame.h"
#include "shell/ShellIds.h"
#include "shell/ShellText.h"
#include "shell/ZyntharApp.h"

namespace {

// A local static is built at its first use, so the import can be set during start-up whatever the
// order of static initialisation.
CDatabaseDocument::DeviceFileImport& deviceFileImport() {
    static CDatabaseDocument::DeviceFileImport import;
    return import;
}

}  // namespace

void CDatabaseDocument::setDeviceFileImport(DeviceFileImport import) { deviceFileImport() = std::move(import); }

CDatabaseDocument::CDatabaseDocument() {
    // Starting and stopping a measurement is the main frame's, whatever window is active.
    for (platform::CommandId id : {ids::DocStartMeasurement, ids::DocStartMeasurement2}) {
        onCommand(id, [](platform::CommandId) {
            if (CMainFrame* frame = CZyntharApp::mainFrame()) frame->postCommand(ids::AccF5);
        });
        onUpdate(id, [](platform::CommandState& s) {
            CMainFrame* frame = CZyntharApp::mainFrame();
            s.enable(frame && frame->canStartMeasurement());
        });
    }
    for (platform::CommandId id : {ids::DocStopMeasurement, ids::StopMeasurement}) {
        onCommand(id, [](platform::CommandId) {
            if (CMainFrame* frame = CZyntharApp::mainFrame()) frame->sendStopMeasurement();
        });
        onUpdate(id, [](platform::CommandState& s) {
            CMainFrame* frame = CZyntharApp::mainFrame();
            s.enable(frame && frame->canStopMeasurement());
        });
    }
}

CDatabaseDocument::~CDatabaseDocument() = default;

bool CDatabaseDocument::onOpenDocument(const std::string& path) {
    CMainFrame* frame = CZyntharApp::mainFrame();
    if (!frame) return false;
    platform::Document* active = frame->getActiveDocument();
    CKVFFileInspector inspector;
    // Without an active document there is no import target, so even a device file goes on to the
    // database check and is refused there with a message.
    if (active && inspector.inspect(path)) {
        if (!deviceFileImport() || !deviceFileImport()(*active, path)) {
            ZYN_LOG(LoggerInterface::WARN, "CZyntharDoc::OnOpenDocument",
                    "Gerätedatei wurde nicht importiert: " + path);
        }
        // False also after a successful import: the data went to the active document, and this new
        // one has nothing to show.
        return false;
    }
    if (!ZynDBHandler::getInstance()->isQelDatabase(path)) {
        platform::showMessage(shellText(ids::StrNotQelDatabase) + "\n" + path, platform::MessageIcon::Error);
        return false;
    }
    auto connection = std::make_unique<SQLiteDBConnection>();
    ParamSet params;
    params.set("db", Variant(path));
    params.set("appschema", Variant(resources::kSchemaBasisVersion));
    connection->setConnectionParams(params);
    if (connection->open(10) != 0) {
        platform::showMessage(shellText(ids::StrDatabaseOpenFailed) + "\n" + path, platform::MessageIcon::Error);
        return false;
    }
    // Stored only after a successful open, so getConnection gives null after a failed first
    // attempt and never a connection that did not open.
    m_connection = std::move(connection);
    (void)frame->takePendingAutoOpen();
    return true;
}

void registerDatabaseDocumentView() {
    registerViewClass(ViewSummary, [](platform::Document& doc) {
        auto* label = new QLabel(QString::fromStdString(std::filesystem::path(doc.getPathName()).filename().string()));
        label->setAlignment(Qt::AlignCenter);
        return ViewParts{label, nullptr};
    });
}
