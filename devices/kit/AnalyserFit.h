#pragma once
// The fit of a laboratory analyser's measurement. `initFit` loads the fit set-up of the
// parameter sets valid at a parameter import (transmission coefficient, version and
// capabilities, fingerprints and deviations, class mask, yellow-substance classes, offsets,
// transmission calibration); `calcFM` corrects the F signals of a measurement, fits them,
// takes the yellow-substance share off the raw Fm block and turns the maxima of its windowed
// fits into the "C18" (and, with 16 channels, " C19") part of the record. `writeFmDump`
// appends a raw Fm block to the unit's dump file.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/frame/ResultRecorder.h"

class CFmDataMax;
class DataEvent;
struct FitEngine;

class AnalyserFit {
public:
    static constexpr int kLedMap[6] = {2, 3, 4, 6, 7, 5};

    // What one measurement hands to the Fm calculation.
    struct Measurement {
        double fSignals[16] = {};      // F per channel, negated; the class values after the fit
        double transmission[8] = {};  // per LED, NaN when none was measured; corrected in place
        std::vector<unsigned char> fmData;  // raw records of floats (16 or 8 per record)
        double fmHeaderValue = 0;
        double fmIntegrationMs = 250;
    };

    AnalyserFit();
    ~AnalyserFit();
    AnalyserFit(const AnalyserFit&) = delete;
    AnalyserFit& operator=(const AnalyserFit&) = delete;

    // False only when the event's database cannot be opened.
    bool initFit(const DataEvent& event);
    bool initFit(const std::string& dbPath, const std::string& unitType, const std::string& unitName,
                 double parameterSetTime);
    // The "C18" part ("" when there are no Fm data or their calculation failed). The raw block
    // is released. With `fmDump` above 0 the block goes to the dump file first; `dumpError`
    // then says why it could not be written.
    std::string calcFM(Measurement& m, const std::vector<CommentEntry>& comments, int fmDump,
                       std::string* dumpError = nullptr);

    int fitChannelCount() const { return m_fitChannelCount; }
    int softwareVersion() const { return m_softwareVersion; }
    double transCoeff() const { return m_transCoeff; }
    bool yellowSubstanceMode() const { return m_yellowSubstanceMode; }
    const double* fingerprints() const { return m_fingerprints; }

private:
    int classCount() const { return m_nequira ? 12 : 8; }
    // The correction of a signal of an LED for the sample's transmission.
    double transmissionFactor(const Measurement& m, int led) const;
    // Corrects the transmissions and F signals and fits them: the class values in `fSignals`.
    void fitSignals(Measurement& m);
    // The class mask of the Fm fit and, in yellow-substance mode, the yellow-substance share
    // per channel (its classes leave the mask).
    void yellowSubstanceShare(const Measurement& m, double share[16], std::int32_t mask[12]) const;
    // The raw Fm records as the fit's channels, offsets and share taken off.
    std::vector<float> fmMatrix(const std::vector<float>& raw, std::size_t n, const double share[16]) const;
    // The "C18" (and " C19") part from the maxima of the windowed fits of the matrix.
    std::string fmMaxima(const Measurement& m, std::vector<float>& matrix, std::size_t n, const double share[16],
                         std::int32_t mask[12]);

    std::unique_ptr<FitEngine> m_fit;
    std::unique_ptr<CFmDataMax> m_fmDataMax;
    bool m_nequira = false;
    int m_softwareVersion = 250;
    int m_fitChannelCount = 5;
    double m_fingerprints[192] = {};
    double m_offsets[16] = {};
    double m_fmOffsets[16] = {};
    double m_transOffsets[8] = {};
    double m_transGradients[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::int32_t m_useForFit[12] = {};
    std::int32_t m_isYellowSubstance[12] = {};
    double m_transCoeff = 0;
    bool m_yellowSubstanceMode = false;
};

// Appends one block (an empty line, the time, the comment values, one line of TAB-separated
// values per record; CR LF) to "nqu_fmdump.txt" (16 channels) or "mnd_fmdump.txt" in the user
// data directory. False, with the reason, when the file cannot be written or another writer
// holds it.
bool writeFmDump(const float* records, int recordCount, int channels, const std::vector<CommentEntry>& comments,
                 std::string* error = nullptr);
