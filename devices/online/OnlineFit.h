#pragma once
// The fingerprint fit of an online analyser: the state of the fit (`FitData`) set up from the
// unit's measurement, common and fit parameter sets of the online document (`initFit`), and
// the evaluation of a cycle's Fm data block into the Fm result record "C18 ..." (`calcFM`).
// Yxolind: 8 classes, 5 or 6 rows (LEDs 2, 3, 4, 6, 7 and with capability 0x80 also 5);
// Wezzit and Brundel: 12 classes, 16 rows (8 LEDs of two detectors).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FitEngine;
class DataEvent;

struct FitData {
    std::unique_ptr<FitEngine> fitEngine;
    std::vector<unsigned char> fmData;  // the cycle's Fm data block (floats)
    double fmHeaderValue = 0.0;
    int fitChannelCount = 5;
    double fingerprints[192] = {};  // row-major, class count as row stride
    double fOffsets[16] = {};
    double fmOffsets[16] = {};
    double fValues[16] = {};
    double transValues[8] = {};
    double transOffsets[8] = {};
    double transGradients[8] = {};
    std::int32_t useForFit[12] = {};
    std::int32_t isYellowSubstance[12] = {};
    double transCoeff = 0.0;
    bool yellowSubstanceMode = false;
};

class OnlineFit {
public:
    static constexpr int kYxoFitLeds[6] = {2, 3, 4, 6, 7, 5};

    explicit OnlineFit(std::string unitType = "yxo");
    ~OnlineFit();
    OnlineFit(const OnlineFit&) = delete;
    OnlineFit& operator=(const OnlineFit&) = delete;

    void setUnitType(const std::string& unitType) { m_unitType = unitType; }
    bool twoDetectors() const { return m_unitType == "wz" || m_unitType == "brund"; }
    int classCount() const { return twoDetectors() ? 12 : 8; }

    // Loads the fit from the parameter sets valid at the event's parameter time in the event's
    // database. False when no model could be connected.
    bool initFit(const DataEvent& event);
    // The Fm result record of the block in `data().fmData` ("" when none), with the integration
    // time in ms; the block is freed in any case. `fmDump` receives the raw records first.
    std::string calcFM(double fmIntegrationMs,
                       const std::function<void(const float* data, int records, int channels)>& fmDump = {});

    FitData& data() { return m_data; }
    const FitData& data() const { return m_data; }
    int softwareVersion() const { return m_softwareVersion; }

private:
    std::string evaluateFm(double fmIntegrationMs, const std::function<void(const float*, int, int)>& fmDump);
    int channelOfRow(int row) const { return m_data.fitChannelCount == 16 ? row : kYxoFitLeds[row]; }

    std::string m_unitType;
    FitData m_data;
    int m_softwareVersion = 0;
};
