#pragma once
// The import models of the probe page over the document's file: the model with the options of
// "kv.xml", during a measurement decorated with its air pressure, and the reservation of the
// database while a transfer or measurement runs.

#include <memory>
#include <string>

class CZynImportModel;
class CZynImportModelDecorator;
class CZynImportModelWithDlgParams;
class ZynDeviceSetting;
class ZynImportModelInterface;
class ZynModelSessionInterface;

class ProbeImportModels {
public:
    // The page is the session of the document's file: its events do not come back to it.
    explicit ProbeImportModels(ZynModelSessionInterface& session);
    ~ProbeImportModels();
    ProbeImportModels(const ProbeImportModels&) = delete;
    ProbeImportModels& operator=(const ProbeImportModels&) = delete;

    // Follows the document's file: true when the models are those of the path (kept or made
    // anew), false when the path is empty or could not be opened.
    void follow(const std::string& path, ZynDeviceSetting& settings);
    // Whether the models already follow the path.
    bool follows(const std::string& path) const { return path == m_databasePath && m_attached == !path.empty(); }
    const std::string& databasePath() const { return m_databasePath; }

    // The model imports go to (the measurement's while one runs); null without a document.
    ZynImportModelInterface* current() const { return m_current; }
    // The model with the options, below the measurement's decorator.
    CZynImportModelWithDlgParams* optionsModel() const { return m_dlgParamModel.get(); }
    // A measurement's decorator over the options model (null: the options model itself).
    void beginMeasurement(std::unique_ptr<CZynImportModelDecorator> model);
    void endMeasurement();
    bool isMeasurementActive() const;

    // Reserves (a failure is shown) or releases the database.
    void lock(bool lock);
    // The database was reserved for a measurement already.
    void setLocked() { m_locked = true; }
    bool isLocked() const { return m_locked; }
    bool lockFailed() const { return m_lockFailed; }
    void setLockFailed() { m_lockFailed = true; }

private:
    void drop();

    ZynModelSessionInterface& m_session;
    ZynImportModelInterface* m_current = nullptr;
    // Deleted in this order: the measurement decorator, the settings decorator, the base.
    std::unique_ptr<CZynImportModel> m_baseImportModel;
    std::unique_ptr<CZynImportModelWithDlgParams> m_dlgParamModel;
    std::unique_ptr<CZynImportModelDecorator> m_measureModel;
    std::string m_databasePath;
    bool m_attached = false;
    bool m_locked = false;
    bool m_lockFailed = false;
};
