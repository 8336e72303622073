#pragma once
// The result calculators of the Wendrik and Gowrin handhelds. Each turns every raw-data row
// of an event's unit and time range into one result row at the raw row's own time, in one
// transaction: the Wendrik calculator copies the device's values (cell counts / 1000); the
// Gowrin calculator recomputes them from the four LED signals with the unit's parameter sets
// and falls back to the device's values where that is not possible.

#include <memory>
#include <string>

#include "DBCommon/Variant.h"
#include "model/ModelSession.h"

class CalcDataModelInterface;
class CZynImportModel;
class DataEvent;
class DataTable;

class HandheldResultCalculator : public CZynModelCalculatorInterface, public ZynModelSessionInterface {
public:
    ~HandheldResultCalculator() override;

    std::string getSessionName() override { return m_sessionName; }
    void reload(DataEvent* event) override;
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
    const std::string& getCalculatorName() const { return m_name; }

protected:
    HandheldResultCalculator(std::string name, std::string className, std::string unitType, std::string resultList);

    // A measurement model is opened and loaded for the event before the rows are computed.
    virtual bool needsMeasurementModel() const { return false; }
    virtual void beginRun() {}
    // The pairs of raw row `row`; false: the row gets no result.
    virtual bool resultOf(const DataTable& raw, int row, CalcDataModelInterface* model, const std::string& unitName,
                          NamedValueList& pairs) = 0;
    void logLine(std::uint32_t module, int line, const std::string& function, const std::string& text) const;

private:
    void run(DataEvent& e, CZynImportModel& writer, CalcDataModelInterface* model);

    std::string m_sessionName = "*";
    std::string m_name;
    std::string m_className;
    std::string m_unitType;
    std::string m_resultList;
};

class ZynResultModelCalculatorWD : public HandheldResultCalculator {
public:
    ZynResultModelCalculatorWD();
    // The device's values of the first row whose "DateTime" is `time`; throws when none.
    const NamedValueList& getWDResult(const DataTable& raw, double time);

protected:
    bool resultOf(const DataTable& raw, int row, CalcDataModelInterface* model, const std::string& unitName,
                  NamedValueList& pairs) override;

private:
    NamedValueList m_result;
};

struct GWCalibration {
    int black[4] = {};
    double reflA[3] = {};
    double reflB[3] = {};
    double layerA[3] = {};
    double layerB[3] = {};
    int fingerprint[3][3] = {};  // [class][LED]
    int white[4] = {};
    double globalCorr = 0.0;
    double cellFactor[3] = {};
    double maxConc = 0.0;

    // Fills the fields of one set ("gw_calib", "gw_fit", "gw_cellcount"); a missing parameter
    // leaves its field 0, a null value throws.
    void apply(const std::string& set, const DataTable& values);
};

struct GWMeasurement {
    int led[4] = {};
    int conc[3] = {};     // hundredths
    int reflect = 0;      // percent
    bool hasReflect = false;  // false when LED 3's white equals its black
    int concTotal = 0;    // hundredths
    double cellCount[3] = {};
    double cellCountTotal = 0.0;
};

class ZynResultModelCalculatorGW : public HandheldResultCalculator {
public:
    ZynResultModelCalculatorGW();

    static bool readLedSignals(const DataTable& raw, double time, GWMeasurement& m);
    // True when the results are valid; a singular fingerprint matrix gives false.
    static bool calculate(GWMeasurement& m, const GWCalibration& c);
    const NamedValueList& getGWResultFromCalculation(const DataTable& raw, double time, const GWMeasurement& m);
    const NamedValueList& getWDResult(const DataTable& raw, double time);

    static int percentOf(int a, int p);
    // -1 when white equals black (no reflectance).
    static int reflectancePercent(int x, int black, int white);
    static int reflectionCorrection(int x, int l, double a, double b);
    static int layerCorrection(int x, double a, double b);
    static double determinant(int a, int b, int c, int d, int e, int f, int g, int h, int i);
    static bool isInvalid(const GWMeasurement& m, const GWCalibration& c);
    static void correctNegativeClass(const int s[3], int conc[3], const int fingerprint[3][3]);

protected:
    bool needsMeasurementModel() const override { return true; }
    void beginRun() override { m_lastSetTime = -1.0; m_calibration = GWCalibration{}; }
    bool resultOf(const DataTable& raw, int row, CalcDataModelInterface* model, const std::string& unitName,
                  NamedValueList& pairs) override;

private:
    double m_lastSetTime = -1.0;
    GWCalibration m_calibration;
    NamedValueList m_calcResult;
    NamedValueList m_deviceResult;
};

// Gives the session handler the factories of the two handheld calculators' slots.
void registerHandheldCalculators();
