#pragma once
// A proportional-integral controller with the integral term clamped to -1..1 and anti-windup
// by back-calculation. It keeps its own time base: the step between two updates comes from the
// monotonic day clock, so the caller supplies measured values only.

#include <functional>

class PIController {
public:
    // The clock in days (monotonicDayClock when empty).
    explicit PIController(bool nonNegativeIntegral, std::function<double()> clock = {});
    virtual ~PIController() = default;
    bool init(double kp, double ki, double setpoint, double integral);
    // P term + I term of this update, or 0 when it was not accepted (before init, no time passed).
    double update(double input);
    void getTerms(double& pTerm, double& iTerm, double& timeStep, double& integral) const;

private:
    double now() const;

    bool m_nonNegativeIntegral;
    std::function<double()> m_clock;
    double m_setpoint = 0.0;
    double m_lastInput = 0.0;
    double m_lastTime = 0.0;
    double m_kp = 0.0;
    double m_ki = 0.0;
    double m_integral = 0.0;
    double m_pTerm = 0.0;
    double m_iTerm = 0.0;
    double m_timeStep = 0.0;
};
