/*
 * Runs calibrations on an analyser whose one line is shared with the measurement page. A timer
 * tick claims the line while that page is idle and sets the buttons; without a connected line the
 * tick goes to that page's runStep instead. calibrate looks up a row of kRows, reads the
 * parameters into m_model, lends model, importer and channel to a modal dialog and writes the
 * model back only on result 1. The dialog talks to the analyser through query, readAnswer and
 * sendCommand, which check holdsLine on each call, so they do nothing while a measurement has the
 * line.
 */
#include "devices/labanalyser/MNDControlCalib.h"

#include <algorithm>

#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/labanalyser/AnalyserCommands.h"
#include "devices/labanalyser/MNDMainPage.h"
#include "devices/kit/CorrCalibration.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/TransferWindow.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/TransCalibration.h"
#include "services/ImportTransferFlag.h"
#include "import/KVFParameterModel.h"
#include "model/ImportError.h"
#include "parameters/ParamConfigs.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"

namespace {

// Dialog ids are kept per unit type: nqu, hdr, and other for the remaining types. kRows fills the
// fields by position, so a new field or a changed order must be carried through each row.
struct Row {
    int command;
    int other, hdr, nqu;
    int mode;
    bool session;  // a measurement session around the dialog
};
// A command needs a row here to be runnable at all. The session flag of Temperature is not
// consulted, since calibrate returns for it before any parameters are read.
constexpr Row kRows[] = {{MNDControlCalib::Temperature, 213, 213, 213, 0, false},
                         {MNDControlCalib::Transmission, 214, 214, 221, 0, true},
                         {MNDControlCalib::ChlorophyllA, 341, 392, 396, 0, true},
                         {MNDControlCalib::Ultrafiltrated, 341, 392, 396, 0, true},
                         {MNDControlCalib::Distilled, 341, 392, 396, 1, true},
                         {MNDControlCalib::AlgaeClasses, 359, 393, 397, 0, true},
                         {MNDControlCalib::CorrectionFactors, 185, 185, 398, 1, false}};

// Returns null for an id without a row, such as Close; callers test for that before using the row.
const Row* rowOf(int command) {
    for (const Row& r : kRows)
        if (r.command == command) return &r;
    return nullptr;
}

}  // namespace

std::unique_ptr<CTransferWindowInterface> MNDControlCalib::Client::openTransferWindow(bool) { return nullptr; }

MNDControlCalib::MNDControlCalib(Parts parts) : m_parts(std::move(parts)) {}

MNDControlCalib::~MNDControlCalib() {
    // Both classes are only forward-declared in the header, so the destructor has to be defined
    // here, where they are complete.
    m_importer.reset();
    m_model.reset();
}

int MNDControlCalib::dialogId(int command, const std::string& unitType) {
    // ChlorophyllA, for example, gives 396 for "nqu", 392 for "hdr" and 341 for other text, an
    // empty type included. An unknown command gives 0.
    const Row* r = rowOf(command);
    if (!r) return 0;
    return unitType == "nqu" ? r->nqu : unitType == "hdr" ? r->hdr : r->other;
}

// --- the line ---------------------------------------------------------------------------------------

bool MNDControlCalib::measurementRuns() const {
    // Without a page, or without a function to ask for one, nothing counts as running and the line
    // may be claimed.
    const MNDMainPage* page = m_parts.measurementPage ? m_parts.measurementPage() : nullptr;
    return page && page->isBusy();
}

// Never while the measurement page measures or transfers: the line is its own until it is idle.
bool MNDControlCalib::holdsLine() { return !measurementRuns() && m_parts.link.poll(this); }

std::string MNDControlCalib::unitType() const { return m_parts.link.unitType(); }

void MNDControlCalib::enableButtons(bool enable) {
    // m_enabled starts as false, so a first call with false would look like no change; m_applied
    // lets that first call through, and the client hears about the initial state once. Later calls
    // notify only on a real change, not on each tick.
    if (m_applied && enable == m_enabled) return;
    m_applied = true;
    m_enabled = enable;
    if (m_client) m_client->buttonsChanged();
}

// The client is tested before it is asked, so a true result also tells calibrate that m_client can
// be used.
bool MNDControlCalib::hasDialog(int command) const { return rowOf(command) && m_client && m_client->hasDialog(command); }

bool MNDControlCalib::isButtonEnabled(int command) const { return m_enabled && hasDialog(command); }

void MNDControlCalib::onSetActive() {
    // A measurement in progress keeps its client role; this page then starts with disabled buttons
    // and the timer tries again.
    if (!measurementRuns()) (void)m_parts.link.addClient(this);
    enableButtons(holdsLine());
}

void MNDControlCalib::onKillActive() {
    // Gives back only its own role: by now the measurement page may be the client, and it must
    // keep the line.
    if (m_parts.link.client() == this) m_parts.link.removeClient(this);
}

void MNDControlCalib::onTimer(bool activePage) {
    if (m_parts.keepMainWindowActive) m_parts.keepMainWindowActive();
    // Stays false for a hidden page and during a measurement, so both cases disable the buttons
    // and reach the measurement page's step below.
    bool connected = false;
    if (activePage && !measurementRuns()) {
        (void)m_parts.link.addClient(this);
        connected = holdsLine();
    }
    enableButtons(connected);
    // Returning here matters: runStep is for the ticks on which this page has no connected line,
    // and it may take the client role away from this page.
    if (connected) return;
    if (MNDMainPage* page = m_parts.measurementPage ? m_parts.measurementPage() : nullptr) page->runStep();
}

// --- the calibrations ---------------------------------------------------------------------------------

bool MNDControlCalib::calibrate(int command) {
    const Row* row = rowOf(command);
    if (!row || !hasDialog(command) || measurementRuns()) return false;
    const std::string unitType = this->unitType();
    DialogRequest request;
    request.command = command;
    request.dialogId = dialogId(command, unitType);
    request.mode = row->mode;
    request.channel = this;
    request.unitType = unitType;
    request.tick = m_dialogTick;
    // The temperature dialog works without model, importer and session, so it runs even when the
    // link is not connected. Its result is not looked at because there is nothing to write back.
    if (command == Temperature) {
        (void)m_client->runDialog(request);
        return true;
    }
    if (m_parts.link.state() < CConnectionState::Connected) return false;
    // The parameters are read afresh for each calibration, so values left in the model by an
    // earlier dialog do not carry over.
    if (prepareCalibration() != 0) return false;
    request.model = m_model.get();
    request.importer = m_importer.get();
    request.measurementCount = command == ChlorophyllA ? 1 : 0;
    request.databasePath = m_parts.recorder.databasePath();
    // Declared outside the block because request.factory is a bare pointer that must stay valid
    // until runDialog returns.
    std::unique_ptr<KVFParameterModel> factory;
    if (command == CorrectionFactors) {
        // The analyser's factory defaults; without them the dialog ends at once.
        std::unique_ptr<CTransferWindowInterface> window = m_client->openTransferWindow(true);
        ImportTransferFlag goAhead;  // transfers go on while it is set
        factory = readFactoryParameters(getProtocol(), unitType, window ? window->display() : nullptr,
                                        importer().device().link().timeouts());
        // Counts as handled, hence true, although no dialog was opened.
        if (!factory) return true;
        request.factory = factory.get();
    }
    // The session is opened after the parameter transfer and closed before the write, so it
    // encloses the dialog alone. The closing command is sent whatever the dialog's result was.
    if (row->session) sendCommand(mndcmd::startSession(true), 13);
    const int result = m_client->runDialog(request);
    if (row->session) sendCommand(mndcmd::startSession(false), 13);
    // Any other result leaves the analyser's parameter memory as it was; changes the dialog made
    // in the model are not written.
    if (result == 1) {
        const int code = writeParametersToDevice();
        if (code != 0) {
            m_client->showMessage(instrumentErrorText(code));
        } else if (command == Transmission) {
            platform::showMessage(CSensorTransCalibModel::writtenText(m_model.get(), request.dialogId),
                                  platform::MessageIcon::Information);
        }
    }
    return true;
}

int MNDControlCalib::prepareCalibration() {
    const int failed = errorCode(ImportError::ModelWrite);
    // The model is made once and reused, with the unit type known at that moment.
    if (!m_model) m_model = std::make_unique<KVFParameterModel>(unitType(), 0.0);
    if (MNDMainPage* page = m_parts.measurementPage ? m_parts.measurementPage() : nullptr)
        m_model->setParamSet(page->options().externalParameters());
    // From here the read ends in commit or rollback, so a failed transfer does not leave half of a
    // parameter set in the model.
    if (!m_model->begin()) return failed;
    std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(true) : nullptr;
    ImportTransferFlag goAhead;  // transfers go on while it is set
    // The call to importer() also creates m_importer when needed, which is why it can be used
    // without a test after the rollback.
    ParameterCommand command(m_parts.link, importer(), paramConfigText(unitType()));
    if (command.read(*m_model, window ? window->display() : nullptr)) {
        (void)m_model->commit();
        return 0;
    }
    m_model->rollback();
    // The importer's own error is preferred; the general model-write code stands in when it
    // reports 0, so a failure is not mistaken for success.
    return m_importer->getError() ? m_importer->getError() : failed;
}

CKVFDeviceImporter& MNDControlCalib::importer() {
    if (!m_importer) m_importer = std::make_unique<CKVFDeviceImporter>();
    return *m_importer;
}

int MNDControlCalib::writeParametersToDevice() {
    const int failed = errorCode(ImportError::Unknown);
    // Needs a preceding prepareCalibration, which makes both objects; called earlier it reports an
    // error and touches no line.
    if (!m_model || !m_importer) return failed;
    std::unique_ptr<CTransferWindowInterface> window = m_client ? m_client->openTransferWindow(false) : nullptr;
    ImportTransferFlag goAhead;  // transfers go on while it is set
    ParameterCommand command(m_parts.link, *m_importer, paramConfigText(unitType()));
    if (command.write(*m_model, window ? window->display() : nullptr)) {
        // The measurement page's next start then imports the parameters again instead of measuring
        // with the set stored before the calibration.
        if (MNDMainPage* page = m_parts.measurementPage ? m_parts.measurementPage() : nullptr) page->setDeviceChanged();
        return 0;
    }
    return m_importer->getError() ? m_importer->getError() : failed;
}

// --- the device operations -------------------------------------------------------------------------

void MNDControlCalib::startMeasurement() {
    // The counter rests at -1, so the first call raises it to 0 and goes on. A call nested in the
    // callback raises it to 1, puts it back to 0 and returns, which stops endless recursion when
    // the sheet passes the request back to this page.
    if (++m_starting != 0) {
        --m_starting;
        return;
    }
    if (m_parts.startMeasurement) m_parts.startMeasurement(1);
    --m_starting;
}

void MNDControlCalib::stopMeasurement() {
    // The same guard as in startMeasurement, with its own counter, so a stop is still possible
    // from within a start.
    if (++m_stopping != 0) {
        --m_stopping;
        return;
    }
    if (m_parts.stopMeasurement) m_parts.stopMeasurement();
    --m_stopping;
}

// --- the channel ------------------------------------------------------------------------------------

bool MNDControlCalib::query(const std::string& command, const std::string& prefix, std::string& answer,
                            std::uint32_t budgetMs, bool decimalComma) {
    try {
        // holdsLine comes first: it polls the link with this page as client, and when it fails the
        // query is not sent and the answer is left alone.
        return holdsLine() && m_parts.link.query(command, prefix, answer, budgetMs, decimalComma);
    } catch (const YXOLiteException&) {
        // A broken line: logged by the thrower, seen by the link's next poll.
        return false;
    }
}

void MNDControlCalib::readAnswer(std::string& line, bool decimalComma) {
    try {
        // The caller's line stays unchanged when the line is not held or nothing arrives, so a
        // dialog must clear it before the call to recognise silence.
        if (!holdsLine()) return;
        // The dialogs read until nothing comes: a short wait keeps the window responsive.
        m_parts.link.readLines(m_answerWaitMs, [&](std::string& answer, std::uint32_t&) {
            // Empty lines are passed over; the first line with text is kept and ends the reading.
            if (answer.empty()) return true;
            // Each dot is replaced, wherever it stands: "1.5 2.0" becomes "1,5 2,0".
            if (decimalComma) std::replace(answer.begin(), answer.end(), '.', ',');
            line = answer;
            return false;
        });
    } catch (const YXOLiteException&) {
        // As in query.
    }
}

// The terminator argument is ignored. A command is dropped without notice when the line is not
// held, so callers cannot tell from here whether it was sent.
void MNDControlCalib::sendCommand(const std::string& command, int) {
    try {
        if (holdsLine()) (void)m_parts.link.send(command, 100);
    } catch (const YXOLiteException&) {
        // As in query.
    }
}

// Hands out the link's connection directly, without the holdsLine check of the other channel
// methods.
CConnectionInterface* MNDControlCalib::getProtocol() { return m_parts.link.connection(); }
