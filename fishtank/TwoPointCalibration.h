#pragma once
// The two-point calibration of a raw reading: value = (raw - offset) x gradient. The model holds
// the live raw value, the two reference points the user takes and the offset and gradient that
// follow from them; the dialog shows it and is told of each new raw value. Two points that give
// no sound line (the raw value did not follow the reference, or a gradient of the wrong sign) are
// refused like a zero gradient: Apply takes nothing over.

#include <string>
#include <vector>

#include "devices/kit/CalibrationSupport.h"

class TwoPointCalibrationClientInterface {
public:
    virtual ~TwoPointCalibrationClientInterface() = default;
    virtual void onModelChanged() = 0;
};

class TwoPointCalibrationModelInterface {
public:
    virtual ~TwoPointCalibrationModelInterface() = default;
    virtual void addClient(TwoPointCalibrationClientInterface* client) = 0;
    virtual void removeClient(TwoPointCalibrationClientInterface* client) = 0;
    virtual double getOffset() const = 0;
    virtual double getGradient() const = 0;
    virtual double getRawValue() const = 0;
    virtual double getValue() const = 0;
    virtual unsigned getFlags() const = 0;
    virtual unsigned setPoint(int index, double reference) = 0;
    virtual double getNewOffset() const = 0;
    virtual double getNewGradient() const = 0;
    virtual bool apply() = 0;
};

class TwoPointCalibrationModel : public TwoPointCalibrationModelInterface {
public:
    enum Flags : unsigned {
        NoFirstPoint = 1,
        NoSecondPoint = 2,
        Warning = 4,
        Error = 8,       // the new gradient is zero
        SameRaw = 16,    // both points (nearly) at the same raw value
        WrongSign = 32,  // the new gradient has the wrong sign
    };

    TwoPointCalibrationModel(double minimumDifference, double offset, double gradient);
    void addClient(TwoPointCalibrationClientInterface* client) override;
    void removeClient(TwoPointCalibrationClientInterface* client) override;
    double getOffset() const override { return m_offset; }
    double getGradient() const override { return m_gradient; }
    double getRawValue() const override { return m_rawValue; }
    double getValue() const override { return m_value; }
    unsigned getFlags() const override { return m_flags; }
    // Takes point 0 or 1 at the present raw value; returns the flags. Does not notify.
    unsigned setPoint(int index, double reference) override;
    double getNewOffset() const override { return m_newOffset; }
    double getNewGradient() const override { return m_newGradient; }
    // Takes over the new offset and gradient unless a flag other than the warning is set.
    bool apply() override;
    // A new raw reading: the value follows and every client is told.
    virtual void setRawValue(double raw);
    // Why the two points are refused ("" while they are not, or not both taken yet): `zeroText`
    // for a zero gradient.
    std::string refusalText(const std::string& zeroText) const {
        return m_points[0].taken && m_points[1].taken ? calib::refusalText(m_line, zeroText) : std::string();
    }

private:
    struct Point {
        bool taken = false;
        double reference = 0.0;
        double raw = 0.0;
    };
    std::vector<TwoPointCalibrationClientInterface*> m_clients;
    double m_minimumDifference;
    double m_offset;
    double m_gradient;
    double m_rawValue = 0.0;
    double m_value = 0.0;
    unsigned m_flags = NoFirstPoint | NoSecondPoint;
    Point m_points[2];
    double m_newOffset = 0.0;
    double m_newGradient = 0.0;
    calib::TwoPointLine m_line;
};
