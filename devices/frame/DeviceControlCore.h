#pragma once
// What every device control with a link is built on: the main frame's core contract and the
// device search over the family's DeviceLink, the result recorder, the start request, the
// window, the observer (timed, so a silent device shows) and the way to the main window the
// shell hands in. The family gives its connection factory, its identification and a few hooks
// (is a measurement running, end it for a new search, its page's share of a lost line) and
// answers the rest of the contract; its optional roles are objects it enters into `roles()`.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/DeviceControlContext.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/frame/DeviceIdentification.h"
#include "devices/frame/DeviceLink.h"
#include "devices/frame/DeviceWindowInterface.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/frame/StartRequest.h"
#include "services/Timer.h"

class CTimedOnlineDeviceObserver;

class DeviceControlCore : public CZynMFCOnlineDeviceInterface, public CZynSearchDeviceInterface {
public:
    using PortListSource = DeviceLink::PortListSource;
    // Posts a command to the main window; false when there is none.
    using MainWindowPost = std::function<bool(int command)>;

    static constexpr int kDemoMode = 33478;
    static constexpr int kPostHideWindow = 104;
    static constexpr int kPostConnectComPort = 33434;

    ~DeviceControlCore() override;
    DeviceControlCore(const DeviceControlCore&) = delete;
    DeviceControlCore& operator=(const DeviceControlCore&) = delete;

    // How the control reaches the main window (the shell hands it in).
    void setMainWindowPost(MainWindowPost post) { m_post = std::move(post); }
    bool postToMainWindow(int command) { return m_post && m_post(command); }

    // The document that follows the device (owned); without one no measurement starts.
    virtual void setOnlineDocument(std::unique_ptr<COnlineDocumentInterface> document);

    // --- the core contract ----------------------------------------------------------------------
    CZynSearchDeviceInterface* getSearchDevice() override { return this; }
    QWidget* getWindow() override { return m_window ? m_window->widget() : nullptr; }
    DeviceParametersRole* parametersRole() override { return m_roles.parameters.get(); }
    DeviceParameterSetsRole* parameterSetsRole() override { return m_roles.parameterSets.get(); }
    DeviceDataImportRole* dataImportRole() override { return m_roles.dataImport.get(); }
    DeviceParameterEditRole* parameterEditRole() override { return m_roles.parameterEdit.get(); }
    DeviceCalibrationsRole* calibrationsRole() override { return m_roles.calibrations.get(); }
    DeviceOptionsRole* optionsRole() override { return m_roles.options.get(); }
    DeviceTextResultsRole* textResultsRole() override { return m_roles.textResults.get(); }
    DeviceAuxiliaryUnitsRole* auxiliaryUnitsRole() override { return m_roles.auxiliaryUnits.get(); }
    DeviceAirPressureRole* airPressureRole() override { return m_roles.airPressure.get(); }

    // --- the device search ----------------------------------------------------------------------
    const std::vector<std::string>* getPortList(bool rescan) override;
    // Opens the connection text; a port that cannot be opened and is not among the machine's
    // ports asks the main window to choose one (unless the family does not).
    bool open(const std::string& settings) override;
    // A control that takes no clients answers every poll true and refuses every client.
    bool pollConnection(CZynSearchDeviceClientInterface* client) override {
        return !m_takesClients || m_link.poll(client);
    }
    bool addConnectionClient(CZynSearchDeviceClientInterface* client) override {
        return m_takesClients && m_link.addClient(client);
    }
    void removeConnectionClient(CZynSearchDeviceClientInterface* client) override {
        if (m_takesClients) m_link.removeClient(client);
    }
    bool isDeviceFound() override { return isConnected(-1); }
    std::string getSearchStatusText() override { return m_link.stateText(); }
    // Ends a running measurement, closes the line and reports the search.
    void closeSearchConnection() override;

    // --- the results ----------------------------------------------------------------------------
    ResultsSetAside lastTry(LastTryOccasion occasion, const std::string& database, const EndWait& wait) override {
        return m_recorder.lastTry(occasion, database, wait);
    }
    const ResultRecorder* resultRecorder() const override { return &m_recorder; }

    // --- the parts ------------------------------------------------------------------------------
    DeviceLink& link() { return m_link; }
    const DeviceLink& link() const { return m_link; }
    ResultRecorder& recorder() { return m_recorder; }
    const ResultRecorder& recorder() const { return m_recorder; }
    std::string getUnitType() const { return m_link.unitType(); }
    std::string getUnitName() const { return m_link.unitName(); }
    std::string getPortName() const { return m_link.portName(); }
    int getConnectionState() const { return m_link.state(); }
    // The port whose return the control waits for ("" when it waits for none).
    std::string getWatchedPort() const { return m_link.watchedPort(); }

protected:
    // What the family gives besides the context.
    struct Parts {
        DeviceLink::ConnectionFactory connection{};
        // The observer is told of a device silent for more than 3 s.
        bool silenceCheck = true;
        // The class named in the log.
        std::string logName{};
        // The device search may hand the link to a client (the search page), which then polls it.
        bool takesClients = true;
        // A port that does not open and is not among the machine's asks the main window for one.
        bool asksForMissingPort = true;
        // Runs after each report of the link state (the window's state line follows it).
        std::function<void()> reported{};
    };
    // The observer, the active-device service, the clock, the ports and the way to the main
    // window come from the context.
    DeviceControlCore(const DeviceControlContext& context, Parts parts);

    // The roles the control hands out; the family enters its own.
    DeviceRoles& roles() { return m_roles; }
    // Takes the context's document (at the end of the family's constructor, so that the
    // family's own setOnlineDocument runs).
    void takeOnlineDocument(const DeviceControlContext& context) {
        if (context.onlineDocument) setOnlineDocument(context.onlineDocument());
    }

    // The family's identification, run on the link's polls; the control keeps it.
    template <class Identification>
    Identification& identifyWith(std::unique_ptr<Identification> identification) {
        Identification& kept = *identification;
        m_identification = std::move(identification);
        m_link.setIdentification([this] { m_identification->step(); }, [this] { m_identification->restart(); });
        return kept;
    }
    void setWindow(std::unique_ptr<CDeviceWindowInterface> window) { m_window = std::move(window); }
    // The main window hides the control's window (or the window hides itself without one).
    void hideWindow() {
        if (!postToMainWindow(kPostHideWindow) && m_window) m_window->hide();
    }
    // The first step of a control that goes away, while its parts are all there: the main frame
    // hears the link unconnected and nothing more from the control. (The results that wait had
    // their last try from the shell, which names its occasion.)
    void leaveMainFrame();

    // --- the family's hooks ---------------------------------------------------------------------
    virtual bool isMeasuring() = 0;
    // A new search begins: a running measurement ends.
    virtual void endMeasurementForSearch() = 0;
    // A lost line, after the measurement to resume is noted: the page ends its work.
    virtual void onLineLost() = 0;
    // The connection text was opened (or not).
    virtual void onOpened(const std::string& settings, bool opened) {
        (void)settings;
        (void)opened;
    }

    // --- for the family's identification --------------------------------------------------------
    // The unit is identified: its name on the link, the link connected and reported.
    void linkIdentified(const std::string& unitName);
    // Stores "unittype" (unless empty) and "unitname" in the program's settings; a failure is logged.
    void storeUnit(const std::string& unitType, const std::string& unitName);
    // The measurement that ran when the line went away (its type), once; false when none.
    bool takeResume(int& type);
    void forgetResume() { m_resumeType = -1; }
    // A unit that fell silent while measuring counts as lost though its line stays: the
    // measurement that runs is noted as for a lost line (before it ends; the family logs it).
    void unitFellSilent();

    // --- the parts the context gave ----------------------------------------------------------------
    CZynOnlineDeviceObserverInterface* observer() const { return m_observer; }
    CActiveDeviceInterface* activeDevice() const { return m_activeDevice; }
    const TickSource& tickSource() const { return m_tick; }
    StartRequest& startRequest() { return m_start; }
    const StartRequest& startRequest() const { return m_start; }
    CDeviceWindowInterface* window() const { return m_window.get(); }

private:
    void lineLost();
    // Notes the measurement that runs (if any) to be started again once identified.
    void noteResume();

    CZynOnlineDeviceObserverInterface* m_observer = nullptr;
    CActiveDeviceInterface* m_activeDevice;
    TickSource m_tick;
    DeviceLink m_link;
    ResultRecorder m_recorder;
    StartRequest m_start;
    std::unique_ptr<CDeviceWindowInterface> m_window;

    std::string m_logName;
    bool m_takesClients;
    bool m_asksForMissingPort;
    std::unique_ptr<CTimedOnlineDeviceObserver> m_timedObserver;
    DeviceRoles m_roles;
    std::unique_ptr<DeviceIdentification> m_identification;
    MainWindowPost m_post;
    std::vector<std::string> m_portList;
    int m_resumeType = -1;  // the measurement to start again once identified
};
