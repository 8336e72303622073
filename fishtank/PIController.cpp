/*
 * Turns the error between setpoint and input into an output, with the integral kept in error times
 * seconds; init comes before update because it sets the time the first step counts from.
 */
#include "fishtank/PIController.h"

#include "services/Timer.h"

PIController::PIController(bool nonNegativeIntegral, std::function<double()> clock)
    : m_nonNegativeIntegral(nonNegativeIntegral), m_clock(std::move(clock)) {}

double PIController::now() const { return m_clock ? m_clock() : monotonicDayClock(); }

bool PIController::init(double kp, double ki, double setpoint, double integral) {
    m_kp = kp;
    m_ki = ki;
    m_setpoint = setpoint;
    m_integral = integral;
    m_lastTime = now();
    return true;
}

double PIController::update(double input) {
    const double t = now();
    m_lastInput = input;
    if (m_lastTime == 0.0) return 0.0;
    const double step = (t - m_lastTime) * 86400.0;
    m_timeStep = step;
    // A rejected step leaves m_lastTime and the integral alone, so the next accepted one covers
    // the whole span.
    if (!(step > 0.0)) return 0.0;
    const double error = m_setpoint - input;
    m_integral += error * step;
    if (m_nonNegativeIntegral && m_integral < 0.0) m_integral = 0.0;
    m_lastTime = t;
    double i = m_ki * m_integral;
    if (i > 1.0) i = 1.0;
    if (i < -1.0) i = -1.0;
    // Winds the integral back to the clamped term: with ki 0.00005 it stops at 1 / 0.00005 =
    // 20000. The P term is added unclamped, so the sum can exceed 1.
    m_integral = m_ki != 0.0 ? i / m_ki : 0.0;
    m_pTerm = m_kp * error;
    m_iTerm = i;
    return m_pTerm + m_iTerm;
}

void PIController::getTerms(double& pTerm, double& iTerm, double& timeStep, double& integral) const {
    pTerm = m_pTerm;
    iTerm = m_iTerm;
    timeStep = m_timeStep;
    integral = m_integral;
}
