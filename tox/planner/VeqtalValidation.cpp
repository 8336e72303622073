// The session planner after a measurement: the algae volume to add, the measured incubation
// times, and the validation that repeats, extends or aborts.

#include <cmath>
#include <cstdlib>
#include <limits>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "tox/planner/VeqtalPlanner.h"

namespace {

// Default for values the table lacks: the checks below count NaN as not met, so an absent result
// is treated as a rejected one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With start position 0, rfind tests the very beginning only and does not search further into the
// text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void warn(const char* function, const std::string& text) { ZYN_LOG(LoggerInterface::WARN, function, text); }

// A missing table, a failed load and an empty result all come back as null, so a caller with a
// non-null table may read row 0 without checking the count.
SQLiteDBFacade::TablePtr loaded(SQLiteDBConnection* conn, const std::string& list, const VariantList& params) {
    auto table = SQLiteDBFacade::getInstance()->getDataTable(list, params);
    if (!table || !table->load(conn) || table->getRowCount() == 0) return nullptr;
    return table;
}

// The next dilution of the ladder (0: the series ends).
int nextDilution(int n) {
    // 24 is the last step, and a number that is not on the ladder ends the series as well.
    switch (n) {
        case 1: return 2;
        case 2: return 3;
        case 3: return 4;
        case 4: return 6;
        case 6: return 8;
        case 8: return 12;
        case 12: return 16;
        case 16: return 24;
        default: return 0;
    }
}

}  // namespace

// Must run before validateMeasurement for the same "std_init1", because validateStdInit1 judges
// the "std_init2_algaevolume" written here. True only when a new volume was calculated; the
// records are written either way.
bool CVeqtalPlannerVQ::calcReqAlgaeConc(const ParamSet& values) {
    const std::string type = values.get("measurementtype", true).getAsString("");
    if (type == "probe_init1") {
        // A new sample's first measurement drops the volume of the previous algae.
        m_stdInit2AlgaeVolume = 0.0;
        return false;
    }
    if (type != "std_init1") return false;
    SQLiteDBConnection* conn = getDBConnection();
    if (!conn) return false;
    const std::string unit = values.get("unitVEQTAL", true).getAsString("");
    double volume = 0.0;
    bool result = false;
    // The bound leaves out the last entry of m_samples, so with fewer than two samples nothing is
    // calculated or written. The sum form i + 1 also avoids the unsigned underflow that size() - 1
    // would give on an empty list.
    for (std::size_t i = 0; i + 1 < m_samples.size(); ++i) {
        const double t = m_samples[i]->getVeqtalDateTime();
        // The standards' measurements are stored under the first sample's time, so the
        // concentration is looked up once and the result reused for the other samples.
        if (i == 0) {
            if (auto measured = loaded(conn, "ResultVEQTALList2", {Variant(unit), Variant(t), Variant()})) {
                const double concentration = measured->getAsDouble(0, "Conc", 0.0);
                volume = values.get("std_init1_algaevolume", true).getAsDouble(0.0);
                // Zero concentration would divide by zero, and a zero volume would give nothing to
                // scale; in both cases the earlier m_stdInit2AlgaeVolume stays and is what gets
                // written below.
                if (concentration != 0.0 && volume != 0.0) {
                    // Scales the added volume by required over measured concentration, rounded to
                    // a whole number: 100 required, 500 added and 200 measured give trunc(250.5) =
                    // 250.
                    m_stdInit2AlgaeVolume =
                        std::trunc(m_params.reqconctestalgae * volume / concentration + 0.5);
                    result = true;
                }
            }
        }
        if (auto record = loaded(conn, "ResultVEQTALList", {Variant(unit), Variant(t)})) {
            record->setValue(0, "std_init1_algaevolume", Variant(volume));
            record->setValue(0, "std_init2_algaevolume", Variant(m_stdInit2AlgaeVolume));
            (void)record->save(conn);
        } else {
            warn("CVeqtalPlannerVQ::calcReqAlgaeConc", "Es konnten keine VQ-Daten geladen werden.");
        }
    }
    return result;
}

bool CVeqtalPlannerVQ::writeIncubationDuration(const ParamSet& values) {
    const char* fn = "CVeqtalPlannerVQ::writeIncubationDuration";
    SQLiteDBConnection* conn = getDBConnection();
    const double d = m_measuredIncubation;
    // Taken and zeroed before the first early return, so a measured time is used for one
    // measurement at most, even if writing it fails.
    m_measuredIncubation = 0.0;
    // The time is in days; 144000 is 1440 minutes times 100, so this rounds to hundredths of a
    // minute. 720 seconds are 0.008333 days, which give 1200 and then 12.00 minutes.
    const double minutes = std::trunc(d * 144000.0 + 0.5) / 100.0;
    if (!conn) {
        warn(fn, "Cannot get db connection.");
        return false;
    }
    // Sample ids count from 1 and m_samples from 0. An empty id, as the standards have, becomes
    // -1, which makes `one` false, so the time goes into the record of each sample the loop
    // visits.
    const int k = std::atoi(values.get("idProbe", true).getAsString("").c_str()) - 1;
    if (!values.contains("unitVEQTAL")) {
        warn(fn, "Cannot determine related VQ unit.");
        return false;
    }
    const std::string unit = values.get("unitVEQTAL").getAsString("");
    const std::string column = values.get("measurementtype", true).getAsString("") + "_incub";
    const bool one = k >= 0 && k <= static_cast<int>(m_samples.size()) - 1;
    bool result = false;
    for (std::size_t i = 0; i + 1 < m_samples.size(); ++i) {
        if (one && static_cast<int>(i) != k) continue;
        auto record = SQLiteDBFacade::getInstance()->getDataTable(
            "ResultVEQTALList", {Variant(unit), Variant(m_samples[i]->getVeqtalDateTime())});
        // A measurement type without an "_incub" column of its own is passed over here, as is a
        // time that does not lead to exactly one record.
        if (!record->load(conn) || record->getRowCount() != 1 || record->getColIndex(column) < 0) continue;
        record->setValue(0, column, Variant(minutes));
        if (record->save(conn))
            result = true;
        else
            warn(fn, "Cannot write db.");
    }
    return result;
}

// Relative to the larger magnitude, so the order of the arguments does not matter: 80 and 100
// deviate by 20 percent. Two zeros have no reference value and give NaN.
double CVeqtalPlannerVQ::relativeDeviation(double a, double b) {
    const double larger = std::max(std::fabs(a), std::fabs(b));
    if (larger == 0.0) return kNaN;
    return std::fabs(a - b) / larger * 100.0;
}

// A position at or past the end appends, so callers can pass m_tasks.size() to put a task last.
void CVeqtalPlannerVQ::insertTask(std::size_t position, const CVeqtalTask& task) {
    if (position >= m_tasks.size())
        m_tasks.push_back(task);
    else
        m_tasks.insert(m_tasks.begin() + static_cast<std::ptrdiff_t>(position), task);
}

// A type that is not planned also yields 0, so an insertion at the returned index then goes to the
// front of the plan.
int CVeqtalPlannerVQ::findTaskIndex(const std::string& type) const {
    for (std::size_t i = 0; i < m_tasks.size(); ++i)
        if (m_tasks[i].type == type) return static_cast<int>(i);
    return 0;
}

// Tasks whose incubation has already begun become waiting ones again. Call it before schedule(),
// which plans the incubation starts from this state.
void CVeqtalPlannerVQ::resetIncubations() {
    for (CVeqtalTask& task : m_tasks) {
        if (task.incubationStart > 0.0) {
            task.incubationStart = 0.0;
            task.awaitingIncubation = true;
        }
    }
}

// Changes only the first row found for this unit, time and type; when there is none, nothing
// happens and the caller is not told.
void CVeqtalPlannerVQ::markInvalid(const std::string& unit, double time, const std::string& type) {
    SQLiteDBConnection* conn = getDBConnection();
    if (auto ties = loaded(conn, "MeasurementVEQTALList", {Variant(unit), Variant(time), Variant(type)})) {
        ties->setValue(0, "IsValid", Variant(false));
        (void)ties->save(conn);
    }
}

bool CVeqtalPlannerVQ::validateMeasurement(const ParamSet& values) {
    // Cleared before the type is looked at, so the flags of an earlier rejection do not survive a
    // later measurement, even one that is not validated.
    m_validationInfo.clear();
    m_validationInfoFetched = false;
    ValidatedMeasurement m;
    m.type = values.get("measurementtype", true).getAsString("");
    m.unit = values.get("unitVEQTAL", true).getAsString("");
    m.time = values.get("datetimeVEQTAL", true);
    m.sampleTime = m.time.getAsDouble(0.0);
    // The standards' results are kept in the first sample's record, so their checks look them up
    // by its time and not by the measurement's own.
    m.standardTime = m_samples.empty() ? 0.0 : m_samples.front()->getVeqtalDateTime();
    m.sampleId = values.get("idProbe", true).getAsString("");

    const std::string& type = m.type;
    // The A measurements "std_ctr1", "std_ref1_0" and "std_ref2_0" are absent because a pair is
    // judged once its B measurement is there. "probe_verdN_0" does get through and is turned away
    // in validateDilutionPair.
    const bool validated = type == "probe_init1" || type == "probe_init2" || type == "std_init1" ||
                           type == "std_init2" || type == "std_ctr2" || type == "std_ref1_1" ||
                           type == "std_ref2_1" || startsWith(type, "probe_verd");
    if (!validated) return false;
    SQLiteDBConnection* conn = getDBConnection();
    if (!conn) return false;

    bool changed = false;
    if (type == "probe_init1" || type == "probe_init2") {
        changed = validateSampleInit(conn, m);
    } else if (startsWith(type, "std_")) {
        auto row = loaded(conn, "ResultVEQTALList", {Variant(m.unit), Variant(m.standardTime)});
        if (!row) return false;
        if (type == "std_init1") {
            changed = validateStdInit1(*row, m);
        } else if (type == "std_init2") {
            changed = validateStdInit2(*row, m);
        } else if (type == "std_ctr2") {
            changed = validateControlPair(*row, m);
        } else {
            changed = validateReferencePair(*row, m);
        }
    } else {
        changed = validateDilutionPair(conn, m);
    }
    // New tasks take a session at 150 back to 10. The abort in validateReferencePair also reports
    // a change, but it has set 200, which this condition leaves alone.
    if (changed && m_status == 150) m_status = 10;
    return changed;
}

// A sample's first measurements: too much algae or too little transmission repeats
// "probe_init2" before the first control.
bool CVeqtalPlannerVQ::validateSampleInit(SQLiteDBConnection* conn, const ValidatedMeasurement& m) {
    auto row = loaded(conn, "ResultVEQTALList2", {Variant(m.unit), m.time});
    if (!row) return false;
    const double conc = row->getAsDouble(0, "Conc", kNaN);
    const double trans = row->getAsDouble(0, "Trans", kNaN);
    // The limits themselves pass: with the defaults, a concentration of 50 and a transmission of
    // 80 are accepted, while 60 and 90 set only the concentration flag.
    const bool concOk = !std::isnan(conc) && conc <= m_params.maxconcsample;
    const bool transOk = !std::isnan(trans) && trans >= m_params.minrequiredtranssample;
    if (concOk && transOk) return false;
    // A rejected "probe_init1" keeps its validity; only a repeated "probe_init2" replaces its
    // predecessor. Either way another "probe_init2" is planned.
    if (m.type == "probe_init2") markInvalid(m.unit, m.sampleTime, "probe_init2");
    insertTask(static_cast<std::size_t>(findTaskIndex("std_ctr1")), makeTask(m_currentTask.sampleId, "probe_init2", 0, false));
    schedule();
    if (!concOk) m_validationInfo.setFlag(VQ_VI_SAMPLE_CONC_HIGH);
    if (!transOk) m_validationInfo.setFlag(VQ_VI_SAMPLE_TRANS_LOW);
    return true;
}

// The algae's first measurement: too dense or too large a volume to add repeats it.
bool CVeqtalPlannerVQ::validateStdInit1(const DataTable& row, const ValidatedMeasurement& m) {
    const double conc = row.getAsDouble(0, "std_init1_conc", kNaN);
    const double volume = row.getAsDouble(0, "std_init2_algaevolume", kNaN);
    const bool concOk = !std::isnan(conc) && conc <= m_params.maxconcalgae;
    // The volume can fail where the density passes: thin algae need more of it. 100 added at a
    // measured concentration of 4 call for 2500 to reach 100, above the default limit of 2000.
    const bool volumeOk = !std::isnan(volume) && volume <= m_params.maxvolalgae;
    if (concOk && volumeOk) return false;
    markInvalid(m.unit, m.standardTime, "std_init1");
    // At the front, so that the new measurement yields a fresh volume before "std_init2" uses it.
    insertTask(0, makeTask("", "std_init1", 0, false));
    schedule();
    if (!concOk) m_validationInfo.setFlag(VQ_VI_ALGAE_CONC_HIGH);
    if (!volumeOk) m_validationInfo.setFlag(VQ_VI_ALGAE_VOLUME_HIGH);
    return true;
}

// The diluted algae: a concentration off the one required or too little activity repeats both
// algae measurements, the incubations starting again.
bool CVeqtalPlannerVQ::validateStdInit2(const DataTable& row, const ValidatedMeasurement& m) {
    const double conc = row.getAsDouble(0, "std_init2_conc", kNaN);
    const double genty = row.getAsDouble(0, "std_init2_genty", kNaN);
    // The tolerance is absolute and works both ways: with the defaults, 80 to 120 passes, limits
    // included.
    const bool concOk = !std::isnan(conc) && std::fabs(conc - m_params.reqconctestalgae) <= m_params.conctolerance;
    const bool gentyOk = !std::isnan(genty) && genty >= m_params.minrequiredgentyalgae;
    if (concOk && gentyOk) return false;
    markInvalid(m.unit, m.standardTime, "std_init2");
    // The volume added for "std_init2" was derived from "std_init1", so the first measurement is
    // discarded together with the second.
    markInvalid(m.unit, m.standardTime, "std_init1");
    // Each insertion goes to position 0, so the later one ends up first: the plan begins with
    // "std_init1", then "std_init2".
    insertTask(0, makeTask("", "std_init2", 0, false));
    insertTask(0, makeTask("", "std_init1", 0, false));
    // The repeated measurements go ahead of everything planned, so incubations already running
    // would no longer fit the shifted times; schedule() must see them as not started.
    resetIncubations();
    schedule();
    if (!concOk) m_validationInfo.setFlag(VQ_VI_ALGAE_CONC_MISSED);
    if (!gentyOk) m_validationInfo.setFlag(VQ_VI_ALGAE_ACTIVITY_LOW);
    return true;
}

// The control pair: A and B too far apart repeats the pair, the incubations starting again.
bool CVeqtalPlannerVQ::validateControlPair(const DataTable& row, const ValidatedMeasurement& m) {
    // The difference is read from the stored result of the pair, so both measurements must have
    // been processed into the record by now. A missing difference counts as too large.
    if (deviationOk(row.getAsDouble(0, "std_ctrresult_genty_diff", kNaN))) return false;
    markInvalid(m.unit, m.standardTime, "std_ctr2");
    markInvalid(m.unit, m.standardTime, "std_ctr1");
    // Inserted in reverse, so "std_ctr1" comes before "std_ctr2". Both are created as awaiting
    // incubation, for which schedule() then plans the starts.
    insertTask(0, makeTask("", "std_ctr2", 0, true));
    insertTask(0, makeTask("", "std_ctr1", 0, true));
    resetIncubations();
    schedule();
    m_validationInfo.setFlag(VQ_VI_GENTY_DEVIATION);
    return true;
}

// A reference pair (low: "std_ref1", high: "std_ref2"), its B measurement done: an inhibition
// outside the required one ends the session (the status "finished" then stays); A and B too far
// apart repeat the pair at the end.
bool CVeqtalPlannerVQ::validateReferencePair(const DataTable& row, const ValidatedMeasurement& m) {
    const Parameters& p = m_params;
    const bool low = m.type == "std_ref1_1";
    const std::string pair = low ? "std_ref1" : "std_ref2";
    const bool devOk = deviationOk(row.getAsDouble(0, low ? "std_ref1result_genty_diff" : "std_ref2result_genty_diff", kNaN));
    const double inhibition = row.getAsDouble(0, low ? "std_ref1result_inhib_average" : "std_ref2result_inhib_average", kNaN);
    // The low reference has only a lower limit, the high one a band. As the deviation is taken
    // from the larger value, the band is not symmetric: 100 required within 20 percent accepts 80
    // to 125, since 25 / 125 is 20 percent. The negated comparison lets the NaN of two zeros pass.
    const bool inhibitionOk =
        low ? !std::isnan(inhibition) && inhibition >= p.reqinhibition5
            : !std::isnan(inhibition) && !(relativeDeviation(inhibition, p.reqinhibition500) > p.inhibtolerance);
    if (devOk && inhibitionOk) return false;
    markInvalid(m.unit, m.standardTime, pair + "_1");
    markInvalid(m.unit, m.standardTime, pair + "_0");
    // Inhibition takes precedence over the deviation: if both fail, the session ends, no pair is
    // repeated and the deviation flag stays unset.
    if (!inhibitionOk) {
        // Emptying the plan and setting 200 belong together: isSessionFinished() looks only at the
        // status, and no task may remain to be handed out.
        m_tasks.clear();
        m_status = 200;
        m_validationInfo.setFlag(low ? VQ_VI_REF_LOW_INHIBITION : VQ_VI_REF_HIGH_INHIBITION);
        CVeqtalValidationInfo::Inhibition required;
        required.measured = inhibition;
        required.required = low ? p.reqinhibition5 : p.reqinhibition500;
        // The low reference leaves the tolerance at NaN, which marks its requirement as a minimum.
        if (!low) required.tolerance = p.inhibtolerance;
        m_validationInfo.setInhibition(required);
        return true;
    }
    // Both are appended, so here the A measurement is inserted first. The pair goes behind the
    // remaining tasks, and incubations already started are not reset.
    insertTask(m_tasks.size(), makeTask("", pair + "_0", 0, true));
    insertTask(m_tasks.size(), makeTask("", pair + "_1", 0, true));
    schedule();
    m_validationInfo.setFlag(VQ_VI_GENTY_DEVIATION);
    return true;
}

// A dilution pair probe_verdN_r: only the B measurement completes it. A and B too far apart
// repeat the pair; an inhibition above the limit adds the next dilution of the ladder.
bool CVeqtalPlannerVQ::validateDilutionPair(SQLiteDBConnection* conn, const ValidatedMeasurement& m) {
    const std::string& type = m.type;
    // The first underscore belongs to "probe_", the second separates the dilution from the A/B
    // digit. "probe_verd12_1" gives the prefix "probe_verd12", and skipping the 10 characters of
    // "probe_verd" leaves 12 for n.
    const auto first = type.find('_');
    const auto second = type.find('_', first + 1);
    if (second == std::string::npos || type.substr(second + 1) != "1") return false;
    const std::string prefix = type.substr(0, second);
    const int n = std::atoi(prefix.c_str() + 10);
    // Unlike the standards, a dilution is looked up under the measurement's own sample time.
    auto row = loaded(conn, "ResultVEQTALList", {Variant(m.unit), Variant(m.sampleTime)});
    if (!row) return false;
    // The size is read anew for each insertion, so "_0" always lands directly before "_1" at the
    // end, and both are in the plan when schedule() runs.
    auto addPair = [&](const std::string& name, int dilution) {
        insertTask(m_tasks.size(), makeTask(m.sampleId, name + "_0", static_cast<std::uint32_t>(dilution), true));
        insertTask(m_tasks.size(), makeTask(m.sampleId, name + "_1", static_cast<std::uint32_t>(dilution), true));
        schedule();
    };
    // Checked before the inhibition, because an average of two values that disagree should not
    // decide about the next dilution; the same dilution is measured again instead.
    if (!deviationOk(row->getAsDouble(0, prefix + "result_genty_diff", kNaN))) {
        markInvalid(m.unit, m.sampleTime, prefix + "_1");
        markInvalid(m.unit, m.sampleTime, prefix + "_0");
        addPair(prefix, n);
        m_validationInfo.setFlag(VQ_VI_GENTY_DEVIATION);
        return true;
    }
    const double inhibition = row->getAsDouble(0, prefix + "result_inhib_average", kNaN);
    const int next = nextDilution(n);
    // With the default limit of 10, an inhibition of 15 at dilution 4 adds the pair for 6, while
    // exactly 10 ends the series. A missing inhibition continues it too. After 24 there is no next
    // step, so the series ends whatever the inhibition.
    if ((std::isnan(inhibition) || inhibition > m_params.limitinhibition) && next != 0) {
        // No flag is set and nothing is marked invalid: the finished pair stays valid and the plan
        // merely grows.
        addPair("probe_verd" + std::to_string(next), next);
        return true;
    }
    return false;
}

// A/B deviations count by their size, whichever measurement of the pair was the higher.
bool CVeqtalPlannerVQ::deviationOk(double diff) const { return !std::isnan(diff) && std::fabs(diff) <= m_params.maxdeviation; }
