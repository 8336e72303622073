/*
 * An owner sets the parameters, feeds samples in time order and reads state, cause and alarm time
 * through the common interface. Each alarm answers only its own kind of sample and returns 0 for
 * the other. The toxicity alarm owns a list of detectors, which share one base class whose hooks
 * do nothing by default, so a detector overrides just the stages it takes part in. In the time
 * fields 0 stands for "not set", so samples need stamps above 0.
 */
#pragma once
// The fish-tank monitor's two alarms behind one interface: the hardware alarm (flow, door,
// water level) from the input samples, and the toxicity alarm (low activity, high top-row
// coverage, high specific activity) from one activity sample per stored measuring period.
// Times are OLE dates (days); parameters in minutes are divided by 1440.

#include <cstdint>
#include <memory>
#include <vector>

struct JXHardwareSample {
    double time = 0.0;
    double flowRate = 0.0;
    std::int32_t door = 0;        // 1 open
    std::int32_t waterLevel = 0;  // 0 too high
};

struct JXActivitySample {
    double time = 0.0;
    double activity = 0.0;
    double specificActivity = 0.0;
    double topRowCoverage = 0.0;
    double feedingTime = 0.0;
};

// The check functions return the state after the sample. For its own kind of sample, an alarm
// given null returns its state unchanged.
class JXAlarmInterface {
public:
    virtual ~JXAlarmInterface() = default;
    virtual std::int32_t getState() = 0;
    virtual void reset() = 0;
    virtual std::int32_t getCause() = 0;
    virtual double getAlarmTime() = 0;
    virtual std::int32_t checkHardware(const JXHardwareSample* sample) = 0;
    virtual std::int32_t checkActivity(const JXActivitySample* sample) = 0;
};

struct JXHardwareAlarmParameters {
    bool confirmhardwarealarm = false;
    double alarmreqflowrate = 0.0;
    bool enablewaterlevelalarm = false;
    bool autoresetlevelalarm = false;
    bool autoresetflowalarm = false;
    bool autoresetdooralarm = false;
    // Already in days, unlike the minute values of the toxicity parameters, so it is compared with
    // sample times directly.
    double flowAlarmDelay = 0.0;  // days
};

class JXHardwareAlarm : public JXAlarmInterface {
public:
    // Differs from JXToxAlarm::kAlarm, which is 2, so a state has to be compared with the constant
    // of its own class.
    static constexpr std::int32_t kAlarm = 3;
    JXHardwareAlarm() { reset(); }
    void setParameters(const JXHardwareAlarmParameters* parameters);
    const JXHardwareAlarmParameters& parameters() const { return m_parameters; }

    std::int32_t getState() override { return m_state; }
    void reset() override;
    std::int32_t getCause() override { return m_flags; }
    double getAlarmTime() override { return m_alarmTime; }
    std::int32_t checkHardware(const JXHardwareSample* sample) override;
    std::int32_t checkActivity(const JXActivitySample*) override { return 0; }

private:
    JXHardwareAlarmParameters m_parameters;
    std::int32_t m_state = 0;
    double m_alarmTime = 0.0;
    // Bits 0x08 for flow, 0x20 for door and 0x40 for water level; several can be set together, for
    // example 0x28 for flow and door.
    std::int32_t m_flags = 0;
    double m_firstSampleTime = 0.0;
};

// The times are whole minutes and become days in init(): a warning time of 36 is stored as 0.025.
struct JXToxAlarmParameters {
    std::int32_t alarmwarningtime = 0;
    double alarmminact = 0.0;
    std::int32_t alarmvalidation = 0;
    double alarmvalidationminactivity = 0.0;
    double alarmtoplinecov = 0.0;
    double alarmmaxspecact = 0.0;
    std::int32_t alarmrestrictioninterval = 0;
    std::int32_t alarmignoreafterfeeding = 0;
    std::int32_t alarmleadtime = 0;
};

// isRestricting() true suspends the checks for the sample, checkAlarm() true raises the alarm at
// once, and checkWarning() true asks for a warning. validate() true keeps the warning, while false
// matters only together with a state other than 0.
class JXToxAlarmDetector {
public:
    virtual ~JXToxAlarmDetector() = default;
    virtual void init(const JXToxAlarmParameters* parameters) = 0;
    virtual void reset() = 0;
    virtual std::int32_t getState() { return m_state; }
    virtual bool isRestricting(const JXActivitySample*) { return false; }
    virtual bool validate(const JXActivitySample*) { return false; }
    virtual bool checkAlarm(const JXActivitySample*) { return false; }
    virtual bool checkWarning(const JXActivitySample*) { return false; }

protected:
    // Becomes the cause when the detector raises the alarm: 1 for specific activity, 4 for a
    // warning that was not cleared by validation.
    std::int32_t m_state = 0;
};

class JXLeadTimeRestriction : public JXToxAlarmDetector {
public:
    void init(const JXToxAlarmParameters* p) override;
    void reset() override { m_startTime = 0.0; }
    bool isRestricting(const JXActivitySample* s) override;

private:
    double m_leadTime = 0.0;
    double m_startTime = 0.0;
};

class JXFeedingRestriction : public JXToxAlarmDetector {
public:
    void init(const JXToxAlarmParameters* p) override;
    // Nothing to clear: the feeding time comes with the sample and the ignore time is a parameter.
    void reset() override {}
    bool isRestricting(const JXActivitySample* s) override;

private:
    double m_ignoreTime = 0.0;
};

class JXMaxSpecActDetector : public JXToxAlarmDetector {
public:
    void init(const JXToxAlarmParameters* p) override;
    void reset() override { m_state = 0; }
    bool checkAlarm(const JXActivitySample* s) override;

private:
    // 0 or less switches this detector off.
    double m_maxSpecAct = 0.0;
};

class JXActivityDetector : public JXToxAlarmDetector {
public:
    void init(const JXToxAlarmParameters* p) override;
    void reset() override;
    bool checkWarning(const JXActivitySample* s) override;
    bool validate(const JXActivitySample* s) override;
    void setWarningStart(double time) { m_warningStart = time; }

private:
    double m_minAct = 0.0;
    double m_validationMinActivity = 0.0;
    double m_warningTime = 0.0;
    double m_validationTime = 0.0;
    // Time of the first sample of the current low phase, 0 while activity is sufficient.
    double m_lowSince = 0.0;
    // Start of the validation period; the top-line detector sets it as well.
    double m_warningStart = 0.0;
};

// Reports only warnings. It has no validate() of its own and leaves its state at 0, so the
// activity detector decides what becomes of them.
class JXTopLineDetector : public JXToxAlarmDetector {
public:
    explicit JXTopLineDetector(JXActivityDetector* activity) : m_activity(activity) {}
    void init(const JXToxAlarmParameters* p) override;
    void reset() override { m_highSince = 0.0; }
    bool checkWarning(const JXActivitySample* s) override;

private:
    double m_threshold = 0.0;
    double m_warningTime = 0.0;
    double m_highSince = 0.0;
    // Must outlive this detector's use; JXToxAlarm keeps both in the same list.
    JXActivityDetector* m_activity;  // not owned
};

class JXToxAlarm : public JXAlarmInterface {
public:
    static constexpr std::int32_t kNormal = 0, kWarning = 1, kAlarm = 2;
    JXToxAlarm();
    ~JXToxAlarm() override;
    void setParameters(const JXToxAlarmParameters* parameters);
    const JXToxAlarmParameters& parameters() const { return m_parameters; }
    // A time above 0 replaces the feeding time of later samples, and reset() leaves it in place.
    virtual void setFeedingTime(double time) { m_feedingTime = time; }
    double feedingTime() const { return m_feedingTime; }

    std::int32_t getState() override { return m_state; }
    void reset() override;
    std::int32_t getCause() override { return m_cause; }
    double getAlarmTime() override { return m_alarmTime; }
    std::int32_t checkHardware(const JXHardwareSample*) override { return 0; }
    std::int32_t checkActivity(const JXActivitySample* sample) override;

private:
    double m_feedingTime = 0.0;
    JXToxAlarmParameters m_parameters;
    std::int32_t m_state = 0;
    std::vector<std::unique_ptr<JXToxAlarmDetector>> m_detectors;
    // Time of the last accepted warning. It stays after the warning ends, since the restriction
    // interval is measured from it.
    double m_warningStartTime = 0.0;
    double m_restrictionInterval = 0.0;
    double m_alarmTime = 0.0;
    std::int32_t m_cause = 0;
};
