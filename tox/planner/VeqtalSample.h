#pragma once
// A sample of a tox-test session (its comment values and the time of its result record) and
// the bit set in which the measurement validation records why a measurement was rejected.

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "DBCommon/Variant.h"

// One comment field of the unit type "vq" as the comment configuration describes it.
struct VeqtalCommentField {
    std::string title;
    bool numeric = false;  // its type is the language's "Number"
    int index = 0;         // N of its name "commentN"
};

class CVeqtalSample {
public:
    using CommentList = std::vector<std::pair<std::string, Variant>>;

    // The used comment fields of "vq" in the configuration's order (none without a database).
    explicit CVeqtalSample(const std::vector<VeqtalCommentField>& usedFields = {});
    virtual ~CVeqtalSample() = default;

    CommentList getComments() const { return m_comments; }
    // Takes the values and names the sample after its index ("S1" for 0).
    void setComments(const CommentList& comments, unsigned index);
    const std::string& getName() const { return m_name; }
    bool isNumericComment(unsigned position) const;
    void setVeqtalResult(double dateTime, const std::string& unit) {
        m_veqtalDateTime = dateTime;
        m_veqtalUnit = unit;
    }
    double getVeqtalDateTime() const { return m_veqtalDateTime; }
    std::string getVeqtalUnit() const { return m_veqtalUnit; }
    std::map<int, int> getCommentIndexMap() const { return m_commentIndexMap; }

private:
    CommentList m_comments;
    std::vector<bool> m_numericComments;
    std::map<int, int> m_commentIndexMap;
    std::string m_name;
    double m_veqtalDateTime = 0.0;
    std::string m_veqtalUnit;
};

// Why the last validated measurement was rejected.
enum : std::uint32_t {
    VQ_VI_SAMPLE_CONC_HIGH = 0x001,
    VQ_VI_SAMPLE_TRANS_LOW = 0x002,
    VQ_VI_ALGAE_CONC_HIGH = 0x004,
    VQ_VI_ALGAE_VOLUME_HIGH = 0x008,
    VQ_VI_ALGAE_CONC_MISSED = 0x010,
    VQ_VI_ALGAE_ACTIVITY_LOW = 0x020,
    VQ_VI_GENTY_DEVIATION = 0x040,
    VQ_VI_REF_LOW_INHIBITION = 0x080,
    VQ_VI_REF_HIGH_INHIBITION = 0x100,
};

class CVeqtalValidationInfo {
public:
    // The reference's inhibition that aborted the test, and what was required of it: at least
    // `required` (the low reference), or `required` within `tolerance` percent of it (the high
    // one). NaN where there is none.
    struct Inhibition {
        double measured = std::numeric_limits<double>::quiet_NaN();
        double required = std::numeric_limits<double>::quiet_NaN();
        double tolerance = std::numeric_limits<double>::quiet_NaN();
    };

    virtual ~CVeqtalValidationInfo() = default;
    void clear() {
        m_flags = 0;
        m_inhibition = Inhibition();
    }
    void setFlag(std::uint32_t mask) { m_flags |= mask; }
    bool isSet(std::uint32_t mask) const { return (m_flags & mask) != 0; }
    std::uint32_t flags() const { return m_flags; }
    void setInhibition(const Inhibition& inhibition) { m_inhibition = inhibition; }
    const Inhibition& inhibition() const { return m_inhibition; }

private:
    std::uint32_t m_flags = 0;
    Inhibition m_inhibition;
};
