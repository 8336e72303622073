/*
 * Both alarms are state machines driven by samples, and they measure time from the sample stamps
 * alone. The hardware alarm collects condition bits, and its state follows from whether one is
 * set. The toxicity alarm takes a sample through stages: restrictions, immediate alarms, then
 * either the search for a warning or the validation of a running one. A warning raised by one
 * sample is therefore validated from the next unrestricted sample on, and a toxicity alarm holds
 * until reset().
 */
#include "fishtank/JXAlarms.h"

// --- hardware alarm ---------------------------------------------------------------------------------

void JXHardwareAlarm::setParameters(const JXHardwareAlarmParameters* parameters) {
    if (!parameters) return;
    m_parameters = *parameters;
    reset();
}

void JXHardwareAlarm::reset() {
    m_state = 0;
    m_alarmTime = 0.0;
    m_flags = 0;
    m_firstSampleTime = 0.0;
}

std::int32_t JXHardwareAlarm::checkHardware(const JXHardwareSample* s) {
    if (!s) return m_state;
    bool newAlarm = false;
    std::int32_t bits = m_flags;
    // Only a bit that was clear counts as a new alarm, so a lasting condition does not move the
    // alarm time, while a second condition joining the first does.
    auto raise = [&](std::int32_t bit) {
        if (!(bits & bit)) newAlarm = true;
        bits |= bit;
    };
    // 0 means that no sample has come since reset(); the flow delay counts from this time.
    if (m_firstSampleTime == 0.0) m_firstSampleTime = s->time;
    const JXHardwareAlarmParameters& p = m_parameters;
    if (p.alarmreqflowrate > 0 && s->flowRate < p.alarmreqflowrate) {
        // Low flow is ignored until more than the delay has passed since the first sample. A delay
        // of 0 raises the bit at once.
        if (p.flowAlarmDelay <= 0 || m_firstSampleTime <= 0 || s->time - m_firstSampleTime > p.flowAlarmDelay) {
            raise(0x08);
        }
    } else if (p.autoresetflowalarm) {
        // Without the auto-reset option the bit stays set after the flow has recovered, until
        // reset(). The level and door bits follow the same rule.
        bits &= ~0x08;
    }
    if (p.enablewaterlevelalarm && s->waterLevel == 0) {
        raise(0x40);
    } else if (p.autoresetlevelalarm) {
        bits &= ~0x40;
    }
    if (s->door == 1) {
        raise(0x20);
    } else if (p.autoresetdooralarm) {
        bits &= ~0x20;
    }
    m_flags = bits;
    if (newAlarm) m_alarmTime = s->time;
    if (bits != 0) {
        m_state = kAlarm;
    } else {
        m_state = 0;
        m_alarmTime = 0.0;
    }
    return m_state;
}

// --- toxicity alarm: the parts ------------------------------------------------------------------------

void JXLeadTimeRestriction::init(const JXToxAlarmParameters* p) { m_leadTime = p->alarmleadtime / 1440.0; }

// m_startTime is 0 before the first sample and -1 once the lead time is over. The -1 keeps the
// restriction from starting again before reset().
bool JXLeadTimeRestriction::isRestricting(const JXActivitySample* s) {
    if (!s) return false;
    if (m_startTime == 0.0) m_startTime = s->time;
    if (m_leadTime != 0.0 && m_startTime > 0.0) {
        if (s->time - m_startTime < m_leadTime) return true;
        m_startTime = -1.0;
    }
    return false;
}

void JXFeedingRestriction::init(const JXToxAlarmParameters* p) { m_ignoreTime = p->alarmignoreafterfeeding / 1440.0; }

bool JXFeedingRestriction::isRestricting(const JXActivitySample* s) {
    return s && s->feedingTime > 0 && m_ignoreTime > 0 && s->time - s->feedingTime < m_ignoreTime;
}

void JXMaxSpecActDetector::init(const JXToxAlarmParameters* p) { m_maxSpecAct = p->alarmmaxspecact; }

bool JXMaxSpecActDetector::checkAlarm(const JXActivitySample* s) {
    if (!s || !(m_maxSpecAct > 0 && s->specificActivity > m_maxSpecAct)) return false;
    m_state = 1;
    return true;
}

void JXActivityDetector::init(const JXToxAlarmParameters* p) {
    m_minAct = p->alarmminact;
    m_validationMinActivity = p->alarmvalidationminactivity;
    m_warningTime = p->alarmwarningtime / 1440.0;
    m_validationTime = p->alarmvalidation / 1440.0;
}

void JXActivityDetector::reset() {
    m_state = 0;
    m_lowSince = 0.0;
    m_warningStart = 0.0;
}

// A warning needs activity below the minimum over the whole warning time; one sample at or above
// it restarts the wait. With 5 minutes, low samples from 10:00 on warn at the first sample 5
// minutes later, and with 0 the first low sample warns.
bool JXActivityDetector::checkWarning(const JXActivitySample* s) {
    if (!s) return false;
    if (m_lowSince <= 0 && s->activity < m_minAct) {
        m_lowSince = s->time;
    } else if (m_lowSince > 0 && s->activity >= m_minAct) {
        m_lowSince = 0.0;
    }
    if (m_lowSince > 0 && s->time - m_lowSince >= m_warningTime) {
        m_warningStart = s->time;
        return true;
    }
    return false;
}

// True keeps the warning. False with state 0 lets it go, and false with state 4 makes it an alarm.
// With a validation time of 10 minutes, recovery to the validation minimum within them ends the
// warning; otherwise the first sample after them gives state 4.
bool JXActivityDetector::validate(const JXActivitySample* s) {
    if (!s) return false;
    m_lowSince = 0.0;
    if (m_validationTime > 0) {
        if (m_warningStart > 0 && s->time - m_warningStart < m_validationTime) {
            if (s->activity >= m_validationMinActivity) {
                m_warningStart = 0.0;
                m_state = 0;
                return false;
            }
            return true;
        }
        m_warningStart = 0.0;
        m_state = 4;
        return false;
    }
    m_warningStart = 0.0;
    m_state = 0;
    return false;
}

void JXTopLineDetector::init(const JXToxAlarmParameters* p) {
    m_threshold = p->alarmtoplinecov;
    m_warningTime = p->alarmwarningtime / 1440.0;
}

bool JXTopLineDetector::checkWarning(const JXActivitySample* s) {
    if (!s) return false;
    if (m_highSince <= 0 && s->topRowCoverage > m_threshold) {
        m_highSince = s->time;
    } else if (m_highSince > 0 && s->topRowCoverage <= m_threshold) {
        m_highSince = 0.0;
    }
    if (m_highSince > 0 && s->time - m_highSince >= m_warningTime) {
        // Validation is done by the activity detector, so it needs the start of this warning too.
        // With its m_warningStart still 0 and a validation time set, validate() would go straight
        // to state 4.
        if (m_activity) m_activity->setWarningStart(s->time);
        m_highSince = 0.0;
        return true;
    }
    return false;
}

// --- toxicity alarm -----------------------------------------------------------------------------------

JXToxAlarm::JXToxAlarm() {
    m_detectors.push_back(std::make_unique<JXLeadTimeRestriction>());
    m_detectors.push_back(std::make_unique<JXFeedingRestriction>());
    m_detectors.push_back(std::make_unique<JXMaxSpecActDetector>());
    auto activity = std::make_unique<JXActivityDetector>();
    // The pointer is taken before the move into the list; the move hands over ownership and leaves
    // the detector at its address.
    auto topLine = std::make_unique<JXTopLineDetector>(activity.get());
    m_detectors.push_back(std::move(activity));
    m_detectors.push_back(std::move(topLine));
    reset();
}

JXToxAlarm::~JXToxAlarm() = default;

void JXToxAlarm::setParameters(const JXToxAlarmParameters* parameters) {
    if (!parameters) return;
    for (auto& d : m_detectors) d->init(parameters);
    m_parameters = *parameters;
    m_restrictionInterval = m_parameters.alarmrestrictioninterval / 1440.0;
    // New parameters also clear a running warning or alarm and start the lead time again. The
    // feeding time set from outside is kept.
    reset();
}

void JXToxAlarm::reset() {
    for (auto& d : m_detectors) d->reset();
    m_state = 0;
    m_warningStartTime = 0.0;
    m_alarmTime = 0.0;
    m_cause = 0;
}

std::int32_t JXToxAlarm::checkActivity(const JXActivitySample* sample) {
    if (!sample) return m_state;
    JXActivitySample copy = *sample;
    if (m_feedingTime > 0) copy.feedingTime = m_feedingTime;
    const JXActivitySample* s = &copy;
    bool restricted = false;
    // The call stands before the || so that each detector sees the sample, even when an earlier
    // one already restricts. The warning loop below relies on the same order, as detectors keep
    // their times there.
    for (auto& d : m_detectors) restricted = d->isRestricting(s) || restricted;
    if (restricted) return m_state;
    if (m_state != kAlarm) {
        for (auto& d : m_detectors) {
            if (d->checkAlarm(s)) {
                m_cause = d->getState();
                m_alarmTime = s->time;
                m_state = kAlarm;
                break;
            }
        }
    }
    if (m_state == kNormal) {
        bool warning = false;
        for (auto& d : m_detectors) warning = d->checkWarning(s) || warning;
        // The interval runs from the last accepted warning. With 60 minutes and a warning at
        // 10:00, one found at 10:30 leaves the state normal.
        if (warning && (m_warningStartTime == 0.0 || s->time - m_warningStartTime >= m_restrictionInterval)) {
            m_warningStartTime = s->time;
            m_state = kWarning;
        }
    } else if (m_state == kWarning) {
        bool kept = false;
        for (auto& d : m_detectors) {
            if (d->validate(s)) {
                kept = true;
            } else if (d->getState() != 0) {
                // An alarm from one detector outweighs another that would keep the warning.
                m_cause = d->getState();
                m_alarmTime = s->time;
                m_state = kAlarm;
            }
        }
        if (m_state != kAlarm && !kept) m_state = kNormal;
    }
    return m_state;
}
