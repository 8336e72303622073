/*
 * Runs the probe's calibrations: a command opens a dialog through the page's client, and the
 * dialog can reach the probe through query, readAnswer and sendCommand. Calibrations that change
 * parameters share one path: prepareCalibration reads the probe's set into a model, the dialog
 * works on it, and writeParametersToDevice sends it back. The importer and the model are made on
 * first use and kept until the page is destroyed. The control activates the page, which registers
 * it with the link, before it passes on a calibration command.
 */
#include "devices/probe/KavrelscopeControlCalib.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/CorrCalibration.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/probe/KavrelscopeControlMain.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "import/KVFParameterModel.h"
#include "model/ImportError.h"
#include "model/ZynDBHandler.h"
#include "model/ZynImportModel.h"
#include "parameters/ParamConfigs.h"
#include "platform/MessageBox.h"
#include "services/ImportTransferFlag.h"

bool CKavrelscopeControlCalib::isCalibration(int id) {
    return std::find(std::begin(kButtons), std::end(kButtons), id) != std::end(kButtons);
}

CKavrelscopeControlCalib::CKavrelscopeControlCalib(DeviceLink& link, ResultRecorder& recorder,
                                                   std::function<bool(int)> postToMainWindow)
    : m_link(link), m_recorder(recorder), m_postToMainWindow(std::move(postToMainWindow)),
      m_activeDocumentPath([] {
          // Asked at each use, so a calibration line goes into the document that is active at that
          // moment. Without an active connection the path is empty and storeCalibrationLine stores
          // nothing.
          SQLiteDBConnection* c = ZynDBHandler::getInstance()->getActiveDocumentConnection();
          return c ? c->getConnectionParams().get("db").getAsString(std::string()) : std::string();
      }) {}

CKavrelscopeControlCalib::~CKavrelscopeControlCalib() {
    // The link knows this object as a client, so an active page has to sign off before it is gone.
    if (m_active) onDeactivated();
    m_importer.reset();
    m_paramModel.reset();
}

void CKavrelscopeControlCalib::onActivated() {
    m_active = true;
    (void)m_link.addClient(this);
    enableButtons(m_link.isConnected() && m_link.addClient(this));
}

void CKavrelscopeControlCalib::onDeactivated() {
    if (m_link.addClient(this)) m_link.removeClient(this);
    m_active = false;
}

void CKavrelscopeControlCalib::onTimer() {
    if (m_client) m_client->keepMainWindowActive();
    // The order of the conditions matters: addClient registers the page with the link, so it is
    // reached only while the page is active and the link is connected.
    enableButtons(m_active && m_link.isConnected() && m_link.addClient(this));
}

void CKavrelscopeControlCalib::enableButtons(bool enable) {
    if (!m_firstEnable && enable == m_buttonsEnabled) return;
    m_firstEnable = false;
    m_buttonsEnabled = enable;
}

std::string CKavrelscopeControlCalib::unitType() const {
    // Until the link has a type, "kv" stands in, so the parameter configuration and the template
    // choice have one to work with.
    return m_link.unitType().empty() ? std::string("kv") : m_link.unitType();
}

// Asked before the link is used. On false query fails, readAnswer leaves its line untouched,
// sendCommand sends nothing and prepareCalibration ends with an error.
bool CKavrelscopeControlCalib::allowed() { return m_link.poll(this); }

// --- CLegacyConnectionAdapterInterface ----------------------------------------------------------------

bool CKavrelscopeControlCalib::query(const std::string& command, const std::string& prefix, std::string& answer,
                                     std::uint32_t budgetMs, bool decimalComma) {
    try {
        return allowed() && m_link.query(command, prefix, answer, budgetMs, decimalComma);
    } catch (const YXOLiteException&) {
        // A broken line: logged by the thrower, seen by the link's next poll.
        return false;
    }
}

void CKavrelscopeControlCalib::readAnswer(std::string& line, bool decimalComma) {
    try {
        if (!allowed()) return;
        // The callback returns true to go on and false to stop: empty lines are passed over and
        // the first one with content is kept. If none comes, the caller's line keeps its old
        // value. With decimalComma "1.25" arrives as "1,25".
        m_link.readLines(10, [&](std::string& l, std::uint32_t&) {
            if (l.empty()) return true;
            if (decimalComma) std::replace(l.begin(), l.end(), '.', ',');
            line = l;
            return false;
        });
    } catch (const YXOLiteException&) {
        // As in query.
    }
}

void CKavrelscopeControlCalib::sendCommand(const std::string& command, int) {
    try {
        if (allowed()) (void)m_link.send(command, 100);
    } catch (const YXOLiteException&) {
        // As in query.
    }
}

CConnectionInterface* CKavrelscopeControlCalib::getProtocol() { return m_link.connection(); }

// --- parameters ----------------------------------------------------------------------------------------

CKVFDeviceImporter& CKavrelscopeControlCalib::importer() {
    // writeParametersToDevice and storeCalibrationLine look at m_importer directly, so they give
    // up when nothing has called this before.
    if (!m_importer) m_importer = std::make_unique<CKVFDeviceImporter>();
    return *m_importer;
}

int CKavrelscopeControlCalib::prepareCalibration() {
    if (!m_paramModel) m_paramModel = std::make_unique<KVFParameterModel>(unitType(), 0.0);
    if (!allowed()) return KvfErrorModelWrite;
    // The window is only for display; without a client, or when none is opened, the transfer runs
    // all the same.
    std::unique_ptr<CTransferWindowInterface> window =
        m_client ? m_client->openCalibrationTransferWindow(true) : nullptr;
    ImportTransferFlag go;
    int code = 0;
    try {
        // The read is bracketed by begin and either commit or rollback, so values from a transfer
        // that broke off are not kept in the model for a later dialog.
        m_paramModel->begin();
        ParameterCommand command(m_link, importer(), paramConfigText(unitType()));
        if (!command.read(*m_paramModel, window ? window->display() : nullptr)) code = command.error();
    } catch (const YXOLiteException&) {
        // A broken line becomes an error code like any other failed read, so that the rollback
        // below covers it too.
        code = KvfErrorModelWrite;
    }
    if (code == 0) {
        (void)m_paramModel->commit();
    } else {
        m_paramModel->rollback();
        ZYN_LOG(LoggerInterface::WARN, "CKavrelscopeControlCalib::prepareCalibration",
                "Parameter nicht gelesen: " + std::to_string(code) + " " + importer().lastFailure());
    }
    return code;
}

int CKavrelscopeControlCalib::writeParametersToDevice() {
    // Both come from prepareCalibration, so a write has to follow a read.
    if (!m_paramModel || !m_importer) return 100000;
    std::unique_ptr<CTransferWindowInterface> window =
        m_client ? m_client->openCalibrationTransferWindow(false) : nullptr;
    ImportTransferFlag go;
    try {
        ParameterCommand command(m_link, *m_importer, paramConfigText(unitType()));
        if (command.write(*m_paramModel, window ? window->display() : nullptr)) return 0;
        // The caller takes 0 for success. When the write failed but the importer names no error,
        // 100000 keeps the failure visible.
        return m_importer->getError() ? m_importer->getError() : 100000;
    } catch (const YXOLiteException&) {
        return 100000;
    }
}

// --- the buttons ---------------------------------------------------------------------------------------

void CKavrelscopeControlCalib::runWithParameters(const std::function<bool(KVFParameterModel&)>& dialog) {
    // The client is checked here once for the dialogs of onCommand, which use m_client without a
    // check of their own. A failed read or a dialog that returns false ends the run with nothing
    // written back. Only a failed write shows a message here; a failed read is logged by
    // prepareCalibration.
    if (m_link.state() < 2 || !m_client) return;
    if (prepareCalibration() != 0) return;
    if (!dialog(*m_paramModel)) return;
    if (const int code = writeParametersToDevice(); code != 0)
        platform::showMessage(instrumentErrorText(code), platform::MessageIcon::Error);
}

// True says that the id belongs to this page, even when the calibration could not run or was
// cancelled.
bool CKavrelscopeControlCalib::onCommand(int id) {
    switch (id) {
        case Sensors:
            if (m_client) m_client->runSensorCalibration(*this);
            return true;
        case SampleTemperature:
            if (m_client) m_client->runTemperatureCalibration(*this);
            return true;
        case Transmission:
            if (m_client) m_client->runTransmissionCalibration(*this);
            return true;
        case OffsetUltrafiltrated:
        case OffsetDistilled: {
            const std::string type = unitType();
            const int templateId = type == "hdr" ? 392 : type == "nqu" ? 396 : 341;
            // Both offset buttons share one dialog, and this value tells them apart: 1 for
            // distilled, 0 for ultrafiltrated.
            const int water = id == OffsetDistilled ? 1 : 0;
            runWithParameters([&](KVFParameterModel& model) {
                return m_client->runOffsetCalibration(*this, model, templateId, water);
            });
            return true;
        }
        case AlgaeClasses: {
            const int templateId = unitType() == "hdr" ? 393 : 359;
            runWithParameters([&](KVFParameterModel& model) {
                // Only a result of 1 leads to the write. Lines to be kept are handed back during
                // the dialog through the callback, so they are stored independently of that
                // result.
                return m_client->runFingerprintCalibration(*this, model, templateId,
                                                           [this](const std::string& line, const std::string& comment) {
                                                               storeCalibrationLine(line, comment);
                                                           }) == 1;
            });
            return true;
        }
        case CorrectionFactors: {
            const int templateId = unitType() == "hdr" ? 394 : 185;
            runWithParameters([&](KVFParameterModel& model) {
                // Declared outside the inner block because the dialog needs the factory set after
                // the transfer window and the flag are gone; the block ends both before the dialog
                // opens.
                std::unique_ptr<KVFParameterModel> factory;
                {
                    std::unique_ptr<CTransferWindowInterface> window =
                        m_client->openCalibrationTransferWindow(true);
                    ImportTransferFlag go;
                    factory = readFactoryParameters(m_link.connection(), unitType(),
                                                    window ? window->display() : nullptr,
                                                    importer().device().link().timeouts());
                }
                if (!factory) return false;  // the dialog ends at once, nothing applied
                return m_client->runCorrectionCalibration(model, factory.get(), templateId) == 1;
            });
            return true;
        }
        case ClosePanel:
            if (m_postToMainWindow) (void)m_postToMainWindow(104);
            return true;
        default: return false;
    }
}

void CKavrelscopeControlCalib::storeCalibrationLine(const std::string& line, const std::string& comment) {
    const std::string path = m_activeDocumentPath ? m_activeDocumentPath() : std::string();
    // The importer is there once prepareCalibration has read from the probe, which the fingerprint
    // run does before its dialog can call this.
    if (path.empty() || !m_importer) return;
    ImportTransferFlag go;
    try {
        // Each line gets a model of its own, connected to the document by its path and gone when
        // the line is stored.
        CZynImportModel model;
        if (!model.connect(path)) return;
        const std::map<std::string, Variant> comments{{"comment0", Variant(comment)}};
        (void)m_recorder.run(model, 1, [&] {
            return m_importer->importFromDeviceToModel(nullptr, &model, line, 0.0, comments, true);
        });
    } catch (const YXOLiteException&) {
        // Logged by the thrower; the run goes on.
    }
}
