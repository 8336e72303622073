#pragma once
// The page of the online analyser control, as a model without widgets: the settings
// "yxo.xml" (port, Fm dump switch, external parameters, text result settings), the options
// of the device menu, the import models on the database of the document that follows the
// device, the import of the analyser's parameters before a measurement, and the status text
// the window shows. It is handed the link and the recorder and never calls its control.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/online/ExternalParameters.h"

class CActiveDeviceInterface;
class CKVFDeviceImporter;
class FortschrittsanzeigeInterface;
class CZynImportModel;
class CZynImportModelWithDlgParams;
class DataEvent;
class DeviceLink;
class ResultRecorder;
class ZynDeviceSetting;
class ZynImportModelInterface;
class ZynModelSessionInterface;
struct OnlineIdentity;

// What the page is handed.
struct OnlinePageParts {
    DeviceLink& link;
    ResultRecorder& recorder;
    // Registered with the session handler under the database the device writes to.
    ZynModelSessionInterface& session;
    // The main frame's service (null in tests without one): told when the options change.
    CActiveDeviceInterface* activeDevice = nullptr;
};

class OnlinePage {
public:
    // The option commands of the device menu.
    static constexpr int kOptionComment = 1827, kOptionActivity = 1853, kOptionContinuous = 1854,
                         kOptionFmDump = 33633;

    // Reads "yxo.xml" (the external parameters completed and stored when keys were missing).
    explicit OnlinePage(OnlinePageParts parts);
    ~OnlinePage();
    OnlinePage(const OnlinePage&) = delete;
    OnlinePage& operator=(const OnlinePage&) = delete;

    // --- settings ------------------------------------------------------------------------------
    ZynDeviceSetting* settings() const { return m_settings.get(); }
    onlineparams::Options& options() { return m_options; }
    const onlineparams::Options& options() const { return m_options; }
    // The port stored as "COM" (as read at the start).
    const std::string& storedPort() const { return m_storedPort; }
    // Stores the port as "COM" of "yxo.xml".
    void storePort(const std::string& port);
    int fmDump() const { return m_fmDump; }
    // Stores `map` (completed) as the external parameters when keys were added or `forceSave`:
    // the next start imports the parameters again. True when written.
    bool completeExternalParameters(ParamSet map, bool forceSave);
    // Reads the external parameters into the options; true when all of them were there.
    bool readExternalParameters();
    bool saveExternalOptions();
    // The option commands kOption*: 1 on, 0 off (the Fm dump: -1 never set).
    int optionState(int command) const;
    // Flips the option and stores it; false for another command.
    bool toggleOption(int command);
    // "1" or "0" for "commentonmstart" and "activity"; "" for any other name.
    std::string option(const std::string& name) const;
    bool setOption(const std::string& name, const std::string& value);

    // --- the document and the parameter import -----------------------------------------------------
    bool isParamImportPending() const { return m_paramImportPending; }
    void setParamImportPending(bool pending) { m_paramImportPending = pending; }
    // Keeps the import models on the database of the document that follows the device (only
    // while the analyser is connected).
    void bindDocument();
    // Forgets the import models and the session.
    void unbind();
    const std::string& sessionName() const { return m_sessionName; }
    // The import model on the document's database (null while none is bound).
    CZynImportModelWithDlgParams* importModel() const { return m_paramImportModel.get(); }
    // The importer of the parameter transfers, dumps and result lines (made on first use).
    CKVFDeviceImporter& importer();
    bool hasImporter() const { return m_importer != nullptr; }
    // Imports the analyser's parameters into `model`, each event through `onEvent` before it
    // is published: 0 or the code of the failure.
    int importParameters(ZynImportModelInterface& model, FortschrittsanzeigeInterface* display,
                         const std::function<void(DataEvent&)>& onEvent);
    // Sets the analyser's F0 brightness back to the one last stored for the unit, when the
    // analyser reports full brightness.
    void restoreF0Brightness(const OnlineIdentity& identity);

    // --- what the window shows -----------------------------------------------------------------
    // The status text: connection, unit, and the step's text (a step without one keeps the
    // last shown).
    std::string statusText(const std::string& stepText) const;

private:
    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    ZynModelSessionInterface& m_session;
    CActiveDeviceInterface* m_activeDevice;

    std::unique_ptr<ZynDeviceSetting> m_settings;
    onlineparams::Options m_options;
    std::string m_storedPort;
    int m_fmDump = -1;
    bool m_paramImportPending = true;

    std::unique_ptr<CKVFDeviceImporter> m_importer;
    std::unique_ptr<CZynImportModel> m_importModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_paramImportModel;
    std::string m_sessionName;
    std::string m_boundPath;
    mutable std::string m_lastStepText;
};
