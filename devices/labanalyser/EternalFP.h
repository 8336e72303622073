#pragma once
// The store of eternal fingerprints: the dye corrections of an eternal-fingerprint file (for
// each named correction its newest "eternal" and newest drift record of values per algae-class
// id, and the nameless record of drift coefficients), and the correction factor per class id
// that the analyser calculator multiplies into its class results.
//
// The file: lines separated by CR or LF; TAB-separated fields: date and time, kind, name,
// reference value, then pairs of class id and value. Numbers are read with "." or ",".

#include <map>
#include <string>
#include <vector>

#include "calc/EternalFPInterface.h"

struct EternalFPRecord {
    double date = 0;  // OLE date; 0 none
    double referenceValue = 0;
    std::map<unsigned, double> values;
};

struct EternalFPEntry {
    std::string name;
    EternalFPRecord eternal;
    EternalFPRecord drift;
};

class EternalFP : public EternalFPInterface {
public:
    bool parseText(const std::string& text) override;
    double getEternalDate(const std::string& name) override;
    double getTempDriftDate(const std::string& name) override;
    std::vector<double> getCorrectionFactors(const std::string& name, const std::vector<unsigned>& ids) override;
    std::vector<std::string> getCorrectionNames() override;
    void setActiveCorrection(const std::string& name) override { m_activeCorrection = name; }

    // The OLE date of a date field ("01.02.2020 10:20:30", "02/01/2020 ...", "2020-02-01 ...");
    // 0 when it does not parse or lies outside 1970 to 3000.
    static double parseDate(const std::string& field);
    // A number with "." or "," as the decimal mark; 0 when the field does not begin with one.
    static double parseNumber(const std::string& field);

private:
    const EternalFPEntry* find(const std::string& name) const;
    bool takeLine(const std::string& line);

    std::string m_activeCorrection;
    std::vector<EternalFPEntry> m_entries;
    EternalFPRecord m_driftCoefficients;
    std::map<std::string, std::size_t> m_nameIndex;
};
