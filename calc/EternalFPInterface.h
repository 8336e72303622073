#pragma once
// The process-wide store of eternal fingerprints, as the calculators see it. The store is
// filled by the import of an eternal-fingerprint file; until one is installed there is none
// and nothing is corrected.

#include <string>
#include <vector>

class EternalFPInterface {
public:
    virtual ~EternalFPInterface() = default;
    // Replaces the named corrections by those of a file's text; true when a line was taken.
    virtual bool parseText(const std::string& text) = 0;
    // The date of the named (empty: the active) correction's eternal or drift record; -1 when none.
    virtual double getEternalDate(const std::string& name) = 0;
    virtual double getTempDriftDate(const std::string& name) = 0;
    // One factor per id in the given order, or a single error value: -1 no such correction,
    // -2 its eternal record is not valid, -3 an id is missing from a record.
    virtual std::vector<double> getCorrectionFactors(const std::string& name, const std::vector<unsigned>& ids) = 0;
    virtual std::vector<std::string> getCorrectionNames() = 0;
    virtual void setActiveCorrection(const std::string& name) = 0;
};

// The installed store, or null. The installer keeps ownership and clears it before the store goes.
EternalFPInterface* getEternalFP();
void setEternalFP(EternalFPInterface* store);
