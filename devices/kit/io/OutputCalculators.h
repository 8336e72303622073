#pragma once
// The output calculators: after a device control has stored new results (events with flags 1
// and 4) they drive the 4-20 mA outputs (AOut) and relays (DOut) of the IO modules from the
// newest measurement, and append every new measurement to the unit's daily text result file
// (TextOut), handing the newest record to the serial log port. They write nothing into the
// database and keep no state between events.
//
// A source column that the unit does not know is logged once per unit type and column and
// its output is skipped; the other outputs and the event go on.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "model/ModelSession.h"

class CActiveDeviceInterface;
class CFileMatcherInterface;
class CIOManagerInterface;
class CViewDefInterface;
class CZynModel;
class CZynModelInterface;
class DataEvent;
class ExportUnit;

// The shared event frame of the three calculators.
class ZynResultModelCalculatorOutput : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent* event) override;
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    const std::string& getHandlerName() const { return m_name; }

protected:
    ZynResultModelCalculatorOutput(std::string name, std::string className, bool needsIOManager,
                                   CIOManagerInterface* io, CActiveDeviceInterface* devices);
    virtual void work(CZynModel& model, DataEvent& event) = 0;
    // Whether the calculator has anything to drive; without, it reads nothing of the file.
    virtual bool hasWork() { return true; }

    // The newest loaded row's value of a column; NaN without one. An unknown column is logged
    // once and gives NaN in `known` false.
    double newestValue(CZynModel& model, const std::string& unitType, const std::string& column, bool& known);
    // The sample channel the device measures in turn (0 without active device).
    unsigned channelCount();
    // Whether an output with the data filter follows the newest row (channel restriction).
    bool passesFilter(CZynModel& model, const std::string& unitType, const std::string& datafilter, unsigned count);
    void logLine(std::uint32_t module, const std::string& text);

    CIOManagerInterface* m_io;
    CActiveDeviceInterface* m_devices;

private:
    std::string m_name;
    std::string m_className;
    std::string m_function;
    bool m_needsIOManager;
    std::set<std::string> m_reported;
};

class ZynResultModelCalculatorAOut : public ZynResultModelCalculatorOutput {
public:
    ZynResultModelCalculatorAOut(CIOManagerInterface* io, CActiveDeviceInterface* devices);
    // The current for a value within the bounds: 4 to 20 mA, clamped; NaN when the span is not
    // positive.
    static double currentFor(double value, double lower, double upper);

protected:
    void work(CZynModel& model, DataEvent& event) override;
    bool hasWork() override;
};

class ZynResultModelCalculatorDOut : public ZynResultModelCalculatorOutput {
public:
    ZynResultModelCalculatorDOut(CIOManagerInterface* io, CActiveDeviceInterface* devices);

protected:
    void work(CZynModel& model, DataEvent& event) override;
    bool hasWork() override;
};

class ZynResultModelCalculatorTextOut : public ZynResultModelCalculatorOutput {
public:
    // Makes the view definition of the "asciiexport" view over the event's model.
    using ViewDefFactory = std::function<std::unique_ptr<CViewDefInterface>(CZynModelInterface*)>;

    ZynResultModelCalculatorTextOut(CActiveDeviceInterface* devices, CFileMatcherInterface* files,
                                    ViewDefFactory views);

    // "<unit>_YYYYMMDD.txt" of the OLE date (clamped to 1970..2038, read as UTC).
    static std::string dayFileName(const std::string& unitName, double oleDate);
    // The record of a line of fields, without line end (the log port's record rule).
    static std::string formatTextResultRecord(double oleDate, const std::string& line, const std::string& sep);
    // The folder of the daily files: the settings' folder, or the database's folder when empty.
    static std::string resultFolder(const std::string& settingsPath, const std::string& dbPath);
    // Deletes the unit's daily files last written more than `maxAge` whole UTC days ago (0:
    // none); the number deleted. Only names "<unit>_<8 digits>.txt" are touched.
    static int deleteOldTextResultFiles(CFileMatcherInterface* files, const std::string& folder,
                                        const std::string& unitName, unsigned maxAge);

protected:
    void work(CZynModel& model, DataEvent& event) override;

private:
    // Without text results the log port still gets the event's newest time.
    void sendNewestTime(CZynModel& model, const DataEvent& event);
    // The text results' export view of `name`; null (and logged) when it cannot export.
    std::unique_ptr<CViewDefInterface> exportView(CZynModel& model, const std::string& name, ExportUnit& format);

    CFileMatcherInterface* m_files;
    ViewDefFactory m_views;
};

// Gives the session handler the factories of the three output slots; the text writer makes
// its view definitions with `views`.
void registerOutputCalculators(ZynResultModelCalculatorTextOut::ViewDefFactory views);
