/*
 * Carries command and answer lines over a borrowed connection in two ways. queryDevice builds a
 * line protocol for the one query, while sendCommand, readAnswer and drainAnswers share the one
 * prepareTransfer made and get nothing without it. Both ways stop at once when lineLost() reports
 * the line gone, a state that lasts until a connection is set again.
 */
#include "devices/kit/KvfDeviceLink.h"

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/AsciiTransportProtocol.h"

namespace {

// One answer line within the budget; "" on a time-out or a line the protocol refused.
std::string nextLine(StdAsciiTransportProtocol& protocol, std::uint32_t& budgetMs) {
    std::string line;
    try {
        protocol.getAnswer(line, budgetMs);
    } catch (const YXOLiteException& e) {
        ZYN_LOG(LoggerInterface::WARN, "CKVFImporter::readAnswer", std::string("Antwort verworfen: ") + e.what());
        line.clear();
    }
    return line;
}

}  // namespace

KvfDeviceLink::KvfDeviceLink() = default;
KvfDeviceLink::~KvfDeviceLink() = default;

bool KvfDeviceLink::prepareTransfer(CConnectionInterface* connection) {
    m_protocol.reset();
    m_connection = connection;
    m_lost = false;
    if (!connection) return false;
    m_protocol = std::make_unique<StdAsciiTransportProtocol>(connection);
    m_protocol->setClock(m_clock);
    return true;
}

bool KvfDeviceLink::queryDevice(const std::string& command, const std::string& prefix, std::string& answer,
                                std::uint32_t timeoutMs) {
    if (!m_connection || lineLost()) return false;
    StdAsciiTransportProtocol protocol(m_connection);
    protocol.setClock(m_clock);
    if (!protocol.sendCmd(command, 0)) return false;
    std::uint32_t budget = timeoutMs;
    while (budget > 0 && !lineLost()) {
        // One budget serves all lines of the query, so lines passed over use up the time of the
        // awaited one.
        answer = nextLine(protocol, budget);
        // The empty test matters for an empty prefix, which would otherwise match a time-out too.
        if (answer.compare(0, prefix.size(), prefix) == 0 && !answer.empty()) return true;
    }
    answer.clear();
    return false;
}

bool KvfDeviceLink::pingDevice() {
    std::string answer;
    for (int attempt = 0; attempt < 3; ++attempt)
        if (queryDevice(instrcmd::hello(), answer, m_timeouts.answerMs)) return true;
    return false;
}

bool KvfDeviceLink::sendCommand(const std::string& line) {
    if (!m_protocol || lineLost()) return false;
    return m_protocol->sendCmd(line, 0);
}

std::string KvfDeviceLink::readAnswer(std::uint32_t timeoutMs) {
    if (!m_protocol || lineLost()) return {};
    std::uint32_t budget = timeoutMs;
    return nextLine(*m_protocol, budget);
}

bool KvfDeviceLink::lineLost() {
    if (!m_lost && m_lineCheck && m_lineCheck()) {
        // Latched: the check is not asked again after its first yes, and the loss is logged once
        // per connection set.
        m_lost = true;
        ZYN_LOG(LoggerInterface::WARN, "CKVFImporter", "connection lost");
    }
    return m_lost;
}

void KvfDeviceLink::drainAnswers() {
    while (!lineLost() && !readAnswer(m_timeouts.drainMs).empty()) {
    }
}

