#pragma once
// The family calculators of the tox test, the placeholders of the other 23 measurement
// types, and the registration of the five calculation sessions with the session handler.

#include <algorithm>
#include <cstddef>

#include "tox/VQCalculator.h"

// std_init1, std_init2: the analyser's concentration, transmission and yield, and the algae
// volume the planner stored.
class VQCalculator_std_init1 : public VQFamilyCalculator {
public:
    VQCalculator_std_init1();
    bool calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit, double mndTime) override;

protected:
    bool writeValues(DataTable& row, DataEvent& event) override;
};

// std_ctr1, std_ctr2: the controls' yields; with the second the mean and their difference.
class VQCalculator_std_ctr1 : public VQFamilyCalculator {
public:
    VQCalculator_std_ctr1();
    bool calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit, double mndTime) override;

protected:
    bool writeValues(DataTable& row, DataEvent& event) override;
};

// probe_init1, probe_init2: the sample before and after filtration.
class VQCalculator_probe_init1 : public VQFamilyCalculator {
public:
    VQCalculator_probe_init1();
    bool calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit, double mndTime) override;

protected:
    bool writeValues(DataTable& row, DataEvent& event) override;
};

// The two families that calculate inhibitions against the mean control yield; the second of
// a pair adds the mean inhibition and the yield difference (a dilution also its factor).
class VQInhibitionCalculator : public VQFamilyCalculator {
public:
    bool calcMeasurement(const std::string& vqUnit, double vqTime, const std::string& mndUnit, double mndTime) override;

protected:
    VQInhibitionCalculator(std::string prefix, std::string className, bool dilution);
    bool writeValues(DataTable& row, DataEvent& event) override;

private:
    std::size_t m_prefixLength;
    bool m_dilution;
};

// std_ref1_0 ... std_ref2_1: the reference toxins.
class VQCalculator_std_ref1_0 : public VQInhibitionCalculator {
public:
    VQCalculator_std_ref1_0();
};

// probe_verdN_0, probe_verdN_1: the dilutions of the sample.
class VQCalculator_probe_verd1_0 : public VQInhibitionCalculator {
public:
    VQCalculator_probe_verd1_0();
};

// The calculator of a measurement type that its family's calculator serves: it calculates
// nothing and takes no events.
template <std::size_t N>
struct VQTypeName {
    constexpr VQTypeName(const char (&text)[N]) { std::copy_n(text, N, value); }
    char value[N];
};

template <VQTypeName Name>
class VQPlaceholderCalculator : public CZynModelCalculatorInterface,
                                public ZynModelSessionInterface,
                                public VQCalculator {
public:
    VQPlaceholderCalculator() { m_measurementType = Name.value; }
    bool calcMeasurement(const std::string&, double, const std::string&, double) override { return true; }
    std::string getSessionName() override { return "*"; }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }
};

using VQCalculator_std_init2 = VQPlaceholderCalculator<"std_init2">;
using VQCalculator_std_ctr2 = VQPlaceholderCalculator<"std_ctr2">;
using VQCalculator_std_ref1_1 = VQPlaceholderCalculator<"std_ref1_1">;
using VQCalculator_std_ref2_0 = VQPlaceholderCalculator<"std_ref2_0">;
using VQCalculator_std_ref2_1 = VQPlaceholderCalculator<"std_ref2_1">;
using VQCalculator_probe_init2 = VQPlaceholderCalculator<"probe_init2">;
using VQCalculator_probe_verd1_1 = VQPlaceholderCalculator<"probe_verd1_1">;
using VQCalculator_probe_verd2_0 = VQPlaceholderCalculator<"probe_verd2_0">;
using VQCalculator_probe_verd2_1 = VQPlaceholderCalculator<"probe_verd2_1">;
using VQCalculator_probe_verd3_0 = VQPlaceholderCalculator<"probe_verd3_0">;
using VQCalculator_probe_verd3_1 = VQPlaceholderCalculator<"probe_verd3_1">;
using VQCalculator_probe_verd4_0 = VQPlaceholderCalculator<"probe_verd4_0">;
using VQCalculator_probe_verd4_1 = VQPlaceholderCalculator<"probe_verd4_1">;
using VQCalculator_probe_verd6_0 = VQPlaceholderCalculator<"probe_verd6_0">;
using VQCalculator_probe_verd6_1 = VQPlaceholderCalculator<"probe_verd6_1">;
using VQCalculator_probe_verd8_0 = VQPlaceholderCalculator<"probe_verd8_0">;
using VQCalculator_probe_verd8_1 = VQPlaceholderCalculator<"probe_verd8_1">;
using VQCalculator_probe_verd12_0 = VQPlaceholderCalculator<"probe_verd12_0">;
using VQCalculator_probe_verd12_1 = VQPlaceholderCalculator<"probe_verd12_1">;
using VQCalculator_probe_verd16_0 = VQPlaceholderCalculator<"probe_verd16_0">;
using VQCalculator_probe_verd16_1 = VQPlaceholderCalculator<"probe_verd16_1">;
using VQCalculator_probe_verd24_0 = VQPlaceholderCalculator<"probe_verd24_0">;
using VQCalculator_probe_verd24_1 = VQPlaceholderCalculator<"probe_verd24_1">;

// Gives the session handler the factories of the five tox-test sessions' slots (probe_init1,
// probe_verd1_0, std_init1, std_ctr1, std_ref1_0). Called once at start-up, before the
// handler is created.
void registerToxCalculators();
