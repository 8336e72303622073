#pragma once
// The probe page's measurement run: the probe's settings of the measurement read from its
// stored parameters, the air pressure the results get, the start command, the result lines
// into the recorder, the silence after which the probe counts as lost, and the stop.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/probe/ProbeRepeats.h"
#include "services/Timer.h"

class CZynImportModelDecorator;
class DataEvent;
class DeviceLink;
class ResultRecorder;
class SQLiteDBConnection;
class ZynImportModelInterface;

class ProbeMeasurementRun {
public:
    // Before its first result line a measuring probe may be silent this long (or its warm-up
    // and three measuring intervals, when longer); after it, three measuring intervals and at
    // least kMinSilenceMs. A probe silent beyond that counts as lost (unless it is set not to
    // send results and sent none yet).
    static constexpr std::uint32_t kMeasurementSilenceMs = 60000;
    static constexpr std::uint32_t kMinSilenceMs = 2000;
    static constexpr std::uint32_t kSilentIntervals = 3;

    ProbeMeasurementRun(DeviceLink& link, ResultRecorder& recorder, TickSource tick);
    // Damaged lines still owed are set aside (the control closes while measuring).
    ~ProbeMeasurementRun();
    ProbeMeasurementRun(const ProbeMeasurementRun&) = delete;
    ProbeMeasurementRun& operator=(const ProbeMeasurementRun&) = delete;

    // "sendresults", "storeresults", the measuring interval and warm-up of the unit's set in
    // use at the event's parameter-set time; false when one of the first two was missing.
    bool readParameters(SQLiteDBConnection* connection, const std::string& unitType, const DataEvent& event);
    bool isSendingResults() const { return m_sendResults; }
    bool isStoringResults() const { return m_storeResults; }
    // Seconds; -1 when the set has none.
    int measuringInterval() const { return m_measuringInterval; }

    // The air pressure given in its dialog (none: the probe's own).
    void setAirpressure(std::optional<double> mbar);
    bool hasFixedAirpressure() const { return m_fixedAirpressure; }
    // The one given, else 1000 mbar.
    double airpressure() const { return m_airpressure; }
    // The decorator of the measurement's results over the model (null when none is needed).
    std::unique_ptr<CZynImportModelDecorator> resultModel(ZynImportModelInterface* model, bool fromFirstData) const;

    // The database is reserved: the silence counts from now.
    void armed();
    // Sends the start of the measurement.
    void begin();
    enum class Lines { Going, Ended, Silent };
    // Takes the result lines that came in; each one taken is followed by resultTaken. On the
    // tick it reads for a while and tells a probe that fell silent; `arrived`: only the lines
    // that came whole. At the probe's end of the measurement the repeats of damaged lines
    // still owed are waited for a while: they come after that end. A damaged line whose repeat
    // cannot come any more while the probe measures on (ProbeRepeats::kLinesAfter) is set aside.
    Lines take(const std::function<void()>& resultTaken, bool arrived = false);
    // A stop by the user: the probe's last result lines are kept, and the repeat of a damaged
    // one that comes after the probe's answer to the stop.
    void drainAfterStop();
    // The measurement has ended (after its waits, or the line is gone): every damaged line whose
    // repeat did not come goes to the recorder as received, marked as damaged.
    void endRepeats();

    // The silence after which the running measurement counts as lost now.
    std::uint32_t silenceLimit() const;
    // A fixed silence limit in place of the one of the probe's interval (tests shorten it).
    void setSilenceLimit(std::uint32_t ms) { m_silenceLimitMs = ms; }

private:
    void addResult(const std::string& line);
    // A sound line came: the damaged lines asked again before it are collected, and the one it
    // repeats is settled.
    void noteSound(const std::string& line);
    // The damaged lines the line asked again since the last look, while the measurement runs.
    void collectDamaged();
    // Reads the repeats still owed, for a short while.
    void awaitRepeats();

    DeviceLink& m_link;
    ResultRecorder& m_recorder;
    TickSource m_tick;
    ProbeRepeats m_repeats;
    bool m_collecting = false;  // damaged lines on the line are the measurement's (begin to endRepeats)
    std::uint32_t m_lastLineTick = 0;
    bool m_resultSeen = false;
    std::uint32_t m_silenceLimitMs = 0;  // 0: from the probe's interval
    int m_measuringInterval = -1;
    int m_warmup = -1;
    bool m_sendResults = true;
    bool m_storeResults = true;
    bool m_fixedAirpressure = false;
    double m_airpressure = 1000.0;
};
