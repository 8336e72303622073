/*
 * Pairs a live raw reading with references to work out a candidate line beside the one in use.
 * setRawValue() supplies the reading that setPoint() stores with a reference, and apply() moves
 * the candidate into use. The bits in m_flags link the steps: setPoint() updates them and apply()
 * refuses on them.
 */
#include "fishtank/TwoPointCalibration.h"

#include <algorithm>
#include <cmath>

TwoPointCalibrationModel::TwoPointCalibrationModel(double minimumDifference, double offset, double gradient)
    : m_minimumDifference(minimumDifference), m_offset(offset), m_gradient(gradient) {}

void TwoPointCalibrationModel::addClient(TwoPointCalibrationClientInterface* client) {
    if (client && std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) m_clients.push_back(client);
}

void TwoPointCalibrationModel::removeClient(TwoPointCalibrationClientInterface* client) {
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

// Any index other than 0 or 1 takes no point but still evaluates the two held ones.
unsigned TwoPointCalibrationModel::setPoint(int index, double reference) {
    if (index == 0 || index == 1) {
        m_flags &= ~(index == 0 ? NoFirstPoint : NoSecondPoint);
        m_points[index] = {true, reference, m_rawValue};
    }
    if (!m_points[0].taken || !m_points[1].taken) return m_flags;
    const Point& a = m_points[0];
    const Point& b = m_points[1];
    if (std::fabs(a.reference - b.reference) < m_minimumDifference) {
        m_flags |= Warning;
    } else {
        m_flags &= ~Warning;
    }
    m_line = calib::twoPointLine(a.raw, a.reference, b.raw, b.reference);
    m_newGradient = m_line.gradient;
    // With a zero gradient the previous new offset stays.
    if (m_newGradient != 0.0) m_newOffset = m_line.offset;
    m_flags &= ~(Error | SameRaw | WrongSign);
    switch (m_line.verdict) {
        case calib::TwoPointLine::Ok: break;
        case calib::TwoPointLine::ZeroGradient: m_flags |= Error; break;
        case calib::TwoPointLine::SameRaw: m_flags |= SameRaw; break;
        case calib::TwoPointLine::WrongSign: m_flags |= WrongSign; break;
    }
    return m_flags;
}

bool TwoPointCalibrationModel::apply() {
    // At the start the flags are 1 | 2 = 3, so this refuses; a lone Warning (4) passes.
    if ((m_flags & ~Warning) != 0) return false;
    m_offset = m_newOffset;
    m_gradient = m_newGradient;
    m_value = (m_rawValue - m_offset) * m_gradient;
    return true;
}

void TwoPointCalibrationModel::setRawValue(double raw) {
    m_rawValue = raw;
    m_value = (m_rawValue - m_offset) * m_gradient;
    // The loop runs over a copy, so a callback may add or remove clients without invalidating it.
    const std::vector<TwoPointCalibrationClientInterface*> clients = m_clients;
    for (TwoPointCalibrationClientInterface* c : clients) c->onModelChanged();
}
