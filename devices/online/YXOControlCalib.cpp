// The calibrations of the online analyser control, the channel they talk through, the
// parameter transfers of the parameters utility (".prm" dumps) and the parameter model lent
// to the parameter manager.

#include <algorithm>

#include "DBCommon/Logger.h"
#include "devices/online/OnlineCommands.h"
#include "devices/online/OnlineTexts.h"
#include "devices/online/YXOControl.h"
#include "devices/online/YXOControlRoles.h"
#include "devices/kit/CorrCalibration.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/TransferWindow.h"
#include "devices/kit/InstrumentTexts.h"
#include "devices/kit/ParameterTransfers.h"
#include "devices/kit/TransCalibration.h"
#include "services/ImportTransferFlag.h"
#include "import/KVFParameterModel.h"
#include "import/KvfReader.h"
#include "parameters/ParaDumpFile.h"
#include "parameters/ParamConfigs.h"
#include "parameters/ParameterManagerModel.h"
#include "platform/MessageBox.h"
#include "services/AppControler.h"
#include "services/ZynDeviceSetting.h"

namespace {

// Used where a transfer fails but the importer or the command object has no error code of its own,
// so that callers still get a non-zero result to report.
constexpr int kNoTransfer = 100003;
// The hello answered: 30 reads of 10 ms.
constexpr std::uint32_t kHandshakeMs = 300;

// One calibration the menu can offer. otherDialog serves the unit types "wz" and "brund",
// yxoDialog serves the rest; a row with two equal ids has one dialog for both groups.
struct CalibrationRow {
    int command;
    std::uint32_t textId;
    int yxoDialog, otherDialog;
    int mode;
};
// The order of the rows is the order in which getCalibrations lists them. The mode of 1802 is not
// read from here, because calibrationMode chooses it by unit type.
constexpr CalibrationRow kRows[] = {{1798, 33423, 212, 212, 0}, {1799, 33424, 214, 221, 0}, {1855, 33429, 341, 396, 0},
                                    {1800, 33425, 341, 396, 0}, {1801, 33426, 341, 396, 1}, {1802, 33427, 359, 397, 0},
                                    {1803, 33428, 185, 398, 1}};

// Returns null for a command without a row; runCalibration uses that to refuse unknown commands.
const CalibrationRow* rowOf(int command) {
    for (const CalibrationRow& r : kRows)
        if (r.command == command) return &r;
    return nullptr;
}

}  // namespace

// --- what a window without these dialogs answers ---------------------------------------------------

int COnlineControlClientInterface::runCalibration(const OnlineCalibration&) { return 0; }

// Callers must expect null: they then run the transfer with a null display instead of a window.
std::unique_ptr<CTransferWindowInterface> COnlineControlClientInterface::openTransferWindow(bool) {
    return nullptr;
}

void COnlineControlClientInterface::showParamUtility(bool) {}

// An empty name means that no file was chosen, and both parameter transfers then end without a
// message.
std::string COnlineControlClientInterface::askDumpFile(bool) { return {}; }

// --- the channel ------------------------------------------------------------------------------------

bool YXOControl::query(const std::string& command, const std::string& prefix, std::string& answer,
                       std::uint32_t budgetMs, bool decimalComma) {
    // The connection is tested first, so without one the query fails at once and nothing is sent.
    return link().connection() && link().query(command, prefix, answer, budgetMs, decimalComma);
}

// Takes the first non-empty line that arrives within the budget. If none comes, line keeps the
// value the caller gave it, so callers should set it beforehand.
void YXOControl::readAnswer(std::string& line, bool decimalComma) {
    if (!link().connection()) return;
    link().readLines(100, [&](std::string& answer, std::uint32_t&) {
        // True keeps the reader going, false ends it; blank lines are passed over this way.
        if (answer.empty()) return true;
        // Turns "12.5" into "12,5". Every point in the line is replaced, not just those inside
        // numbers.
        if (decimalComma) std::replace(answer.begin(), answer.end(), '.', ',');
        line = answer;
        return false;
    });
}

// The second argument is ignored and the result of the send is dropped, so the caller does not
// learn whether the command went out.
void YXOControl::sendCommand(const std::string& command, int) {
    if (link().connection()) (void)link().send(command, 100);
}

CConnectionInterface* YXOControl::getProtocol() { return link().connection(); }

// --- calibrations -------------------------------------------------------------------------------------

int YXOControl::calibrationDialogId(int command, const std::string& unitType) {
    const CalibrationRow* r = rowOf(command);
    if (!r) return 0;
    // The comparison binds tighter than the ?: operator, so both unit types select otherDialog.
    // Command 1802 gives 397 for "brund" and 359 for a type that is neither of the two.
    return unitType == "wz" || unitType == "brund" ? r->otherDialog : r->yxoDialog;
}

int YXOControl::calibrationMode(int command, const std::string& unitType) {
    const CalibrationRow* r = rowOf(command);
    if (!r) return 0;
    // The one command whose mode depends on the unit: 3 for "wz", 4 for "brund" and 0 otherwise.
    // It has to come before the table value is returned.
    if (command == 1802) return unitType == "wz" ? 3 : unitType == "brund" ? 4 : 0;
    return r->mode;
}

void YXOControl::Calibrations::getCalibrations(std::vector<DeviceActionItem>& items) {
    items.clear();
    // The list has already been emptied, so a control that is not connected or whose line is held
    // offers no calibrations instead of stale ones.
    if (!m_control.isConnected(-1) || m_control.holdsLine()) return;
    for (const CalibrationRow& r : kRows) {
        // 1799 depends on feature 1, the same feature endOfFSeries asks for before it measures the
        // transmission.
        if (r.command == 1799 && !m_control.hasFeature(1)) continue;
        items.push_back({onlineText(r.textId), r.command});
    }
}

// Keeps the step machine in the modal step while the calibration uses the line. The modal step
// must be set before runCalibration and ended after it, whatever the calibration answers.
bool YXOControl::Calibrations::startCalibration(int command) {
    if (m_control.holdsLine()) return false;
    m_control.m_cycle.setStep(OnlineStep::Modal);
    const bool ran = m_control.runCalibration(command);
    m_control.endModal();
    return ran;
}

// The result says whether the command is known, not whether the calibration succeeded. A refused,
// cancelled or failed run also returns true.
bool YXOControl::runCalibration(int command) {
    if (!rowOf(command)) return false;
    const std::string unitType = link().unitType();
    OnlineCalibration calibration;
    calibration.command = command;
    calibration.dialogId = calibrationDialogId(command, unitType);
    calibration.mode = calibrationMode(command, unitType);
    calibration.measurementCount = command == 1855 ? 1 : 0;
    calibration.adapter = this;
    calibration.unitType = unitType;
    calibration.databasePath = recorder().databasePath();
    // 1798 runs without the parameter model: it is handed over before the connection check and the
    // parameter read, and nothing is exported afterwards.
    if (command == 1798) {
        if (m_client) (void)m_client->runCalibration(calibration);
        return true;
    }
    // Refused quietly: not connected, or the parameters cannot be read (the model stays for
    // the next read).
    if (!isConnected(-1) || readDeviceParameters() != 0) return true;
    // Only a raw pointer is lent. m_parameterModel stays the owner and must not be reset before
    // the dialog has returned.
    calibration.model = m_parameterModel.get();
    std::unique_ptr<KVFParameterModel> factory;
    if (command == 1803) {
        // The analyser's factory defaults; without them the dialog ends at once.
        ImportTransferFlag goAhead;  // transfers go on while it is set
        // The window and the flag live in this block, so both are gone before the calibration
        // dialog opens. The window is declared second and is therefore destroyed first.
        const auto window = openTransferWindow(false);
        factory = readFactoryParameters(link().connection(), unitType, window ? window->display() : nullptr,
                                        importer().device().link().timeouts());
        if (!factory) {
            m_parameterModel.reset();
            return true;
        }
        // The owner is declared outside this block, so the pointer stays valid while the dialog
        // runs.
        calibration.factory = factory.get();
    }
    // Only the answer 1 leads to an export. With any other answer the edits are dropped together
    // with the model below.
    if (m_client && m_client->runCalibration(calibration) == 1) {
        const int code = exportParameters();
        if (code != 0) {
            platform::showMessage(errorText(code), platform::MessageIcon::Error);
        } else if (command == 1799) {
            // The text is built from the model, so it must be made before the model is reset.
            platform::showMessage(CSensorTransCalibModel::writtenText(calibration.model, calibration.dialogId),
                                  platform::MessageIcon::Information);
        }
    }
    // Dropping the model makes the next use read the analyser's values again, and
    // getOnlineParameterManagerModel refuses to work while a model is held here.
    m_parameterModel.reset();
    return true;
}

std::unique_ptr<CTransferWindowInterface> YXOControl::openTransferWindow(bool inParamUtility) {
    return m_client ? m_client->openTransferWindow(inParamUtility) : nullptr;
}

// Reads the analyser's parameters into m_parameterModel and returns 0 or an error code. A model
// kept from an earlier failed read is used again.
int YXOControl::readDeviceParameters() {
    const std::string unitType = link().unitType();
    if (!m_parameterModel) m_parameterModel = std::make_unique<KVFParameterModel>(unitType, 0.0);
    ZynDeviceSetting* settings = m_page.settings();
    // The stored external parameters go into the model before the transfer, provided that the
    // settings file is loaded and contains the map.
    if (settings && settings->isFileLoaded() && settings->hasVarKeyDataMapParam(onlineparams::kMapName))
        m_parameterModel->setParamSet(settings->getVarKeyDataMapParam(onlineparams::kMapName));
    // The read runs as a transaction on the model. If it cannot begin, no transfer is tried and
    // there is nothing to roll back.
    if (!m_parameterModel->begin()) return kNoTransfer;
    ImportTransferFlag goAhead;  // transfers go on while it is set
    const auto window = openTransferWindow(false);
    ParameterCommand command(link(), importer(), paramConfigText(unitType));
    if (command.read(*m_parameterModel, window ? window->display() : nullptr)) {
        (void)m_parameterModel->commit();
        return 0;
    }
    // Discards what a broken transfer has already put into the model, but keeps the model object
    // itself.
    m_parameterModel->rollback();
    return importer().getError() ? importer().getError() : kNoTransfer;
}

// Sends the model back if it was changed. No model or no change also gives 0, so callers treat
// having nothing to send as success.
int YXOControl::exportParameters() {
    if (!m_parameterModel || !m_parameterModel->isModified()) return 0;
    if (!m_page.hasImporter()) return kNoTransfer;
    {
        ImportTransferFlag goAhead;  // transfers go on while it is set
        const auto window = openTransferWindow(false);
        if (window) window->enableCancel(false);  // a half-written parameter memory is worse
        ParameterCommand command(link(), importer(), paramConfigText(link().unitType()));
        // A failed write returns here, before the external parameters are updated, so they do not
        // take over values the analyser did not accept.
        if (!command.write(*m_parameterModel, window ? window->display() : nullptr))
            return importer().getError() ? importer().getError() : kNoTransfer;
    }
    // The edited external parameters are kept, and the analyser measures with the new values
    // from now on: the next start imports them.
    (void)m_page.completeExternalParameters(m_parameterModel->getParamSet(), true);
    return 0;
}

// --- the parameter manager's online model -------------------------------------------------------------

CParameterManagerModel* YXOControl::Parameters::getOnlineParameterManagerModel() {
    const char* const fn = "YXOControl::getOnlineParameterManagerModel";
    YXOControl& c = m_control;
    // Refuses while a model is in use or already lent, while the line is held, or without a
    // connection. There is one lent model at a time.
    if (c.m_parameterModel || m_lent || c.holdsLine() || !c.isConnected(-1) || !c.link().connection()) return nullptr;
    std::string answer;
    // The analyser must answer a hello within kHandshakeMs before the longer parameter read
    // starts; silence is taken as busy.
    if (!c.link().query(onlinecmd::kPing, onlinecmd::kPong, answer, kHandshakeMs, false)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Gerät beschäftigt");
        return nullptr;
    }
    // On success this modal step outlasts the method and ends in
    // releaseOnlineParameterManagerModel. On failure it is ended below.
    c.m_cycle.setStep(OnlineStep::Modal);
    if (c.m_client) c.m_client->stateChanged();
    if (c.readDeviceParameters() == 0) {
        if (c.m_parameterModel->getUnitName().empty()) {
            ZYN_LOG(LoggerInterface::WARN, fn, "Funktion kann wegen fehlerhafter Initialisierung nicht ausgeführt werden.");
        } else {
            auto model = std::make_unique<CParameterManagerModel>(c.m_parameterModel.get());
            model->setAccessLevel(ZynAppControler::getInstance()->getAccessLevel());
            const std::string unit = c.m_parameterModel->getUnitName();
            // The model is lent only once its unit and parameter set are selected. Otherwise
            // m_lent stays empty and the clean-up below runs.
            if (model->setUnit(unit) && model->selectParameterSet(unit, -1.0)) m_lent = std::move(model);
        }
    }
    if (!m_lent) {
        c.m_parameterModel.reset();
        c.endModal();
    }
    // Ownership stays with m_lent. The borrower must hand the pointer back through the release
    // method and must not delete it.
    return m_lent.get();
}

bool YXOControl::Parameters::releaseOnlineParameterManagerModel(CParameterManagerModel* model) {
    // Null or a pointer other than the lent one changes nothing, so a second release of the same
    // model is refused.
    if (!model || model != m_lent.get()) return false;
    YXOControl& c = m_control;
    // The export must come first because it reads m_parameterModel, which is dropped two lines
    // further on.
    const int code = c.exportParameters();
    // The manager model was built on a raw pointer to m_parameterModel, so it has to go before the
    // model it refers to.
    m_lent.reset();
    c.m_parameterModel.reset();
    (void)c.m_page.readExternalParameters();
    c.endModal();
    if (code != 0) platform::showMessage(c.errorText(code), platform::MessageIcon::Error);
    return true;
}

// The recorder's text comes first; the general instrument text fills in for codes it has no text
// for.
std::string YXOControl::errorText(int code) const {
    std::string text = recorder().errorText(code);
    return text.empty() ? instrumentErrorText(code) : text;
}

// --- the parameters utility -------------------------------------------------------------------------

void YXOControl::onParamUtilityCommand(int command) {
    // Opening the utility only notes that it is open and tells the window. The transfer itself
    // follows as a separate command.
    if (command == kParamUtility) {
        if (!isConnected(-1) || holdsLine()) return;
        m_paramUtilityOpen = true;
        if (m_client) m_client->showParamUtility(true);
        return;
    }
    if (command != kReceiveParameters && command != kSendParameters) return;
    // A transfer needs the utility to have been opened before, and it closes it again below, so
    // the next transfer starts with kParamUtility.
    if (!isConnected(-1) || !m_paramUtilityOpen || holdsLine()) return;
    m_cycle.setStep(OnlineStep::Modal);
    if (command == kReceiveParameters) receiveParameters();
    else sendParameters();
    m_paramUtilityOpen = false;
    if (m_client) m_client->showParamUtility(false);
    endModal();
}

// Fetches the dump first and asks for a file afterwards; without a file name the received dump is
// discarded.
void YXOControl::receiveParameters() {
    std::string dump;
    int code = 0;
    {
        ImportTransferFlag goAhead;  // transfers go on while it is set
        const auto window = openTransferWindow(true);
        DumpCommand command(link(), importer());
        dump = command.receive(window ? window->display() : nullptr);
        // The code is copied out here because the command object ends with this block, while the
        // message is shown after the window has closed.
        if (dump.empty()) code = command.error() ? command.error() : kNoTransfer;
    }
    if (dump.empty()) {
        platform::showMessage(errorText(code), platform::MessageIcon::Error);
        return;
    }
    const std::string file = m_client ? m_client->askDumpFile(true) : std::string();
    if (file.empty()) return;
    std::string why;
    if (!writeParaDumpFile(file, dump, &why)) {
        ZYN_LOG(LoggerInterface::ERR, "YXOControl::OnReceiveParameters", why);
        platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + why, platform::MessageIcon::Error);
    }
}

// The reverse order of receiveParameters: the file is chosen, read and checked before the line is
// used, so a bad file never reaches the analyser.
void YXOControl::sendParameters() {
    const char* const fn = "YXOControl::OnSendParameters";
    const std::string file = m_client ? m_client->askDumpFile(false) : std::string();
    if (file.empty()) return;
    std::string dump, why;
    if (!readParaDumpFile(file, dump, &why)) {
        ZYN_LOG(LoggerInterface::ERR, fn, why);
        platform::showMessage(instrumentErrorText(KvfErrorCannotOpen) + "\n" + why, platform::MessageIcon::Error);
        return;
    }
    // Only a dump of this unit's memory (format and size) goes to the analyser.
    const ParaDumpContent content = checkParaDumpForUnit(dump, link().unitType());
    if (!content.ok()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Parameterdump abgelehnt: " + file + ": " + content.error);
        platform::showMessage(instrumentErrorText(KvfErrorUnknownFormat) + "\n" + content.error, platform::MessageIcon::Error);
        return;
    }
    bool sent = false;
    int code = 0;
    {
        ImportTransferFlag goAhead;  // transfers go on while it is set
        const auto window = openTransferWindow(true);
        DumpCommand command(link(), importer());
        sent = command.send(dump, window ? window->display() : nullptr);
        if (!sent) code = command.error() ? command.error() : kNoTransfer;
    }
    if (!sent) {
        platform::showMessage(errorText(code), platform::MessageIcon::Error);
        return;
    }
    // Reached only after a complete send. It marks an import as due, since the analyser's
    // parameters may now differ from those known here.
    m_page.setParamImportPending(true);
}
