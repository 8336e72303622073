/*
 * Turns written command lines into queued answers without any hardware. A write cuts the bytes
 * into tokens and offers them to the delayed chain first, then to the command chain; lines the
 * command chain leaves unhandled wait in m_pendingQueue. A read offers those to the delayed chain
 * again, polls it with an empty token list if no answer is queued, and hands out the front of
 * m_answerQueue once the pacing timer has run down.
 */
#include "comm/DemoConnection.h"

#include <algorithm>
#include <cstring>

#include "services/Timer.h"

// --- Simple ---------------------------------------------------------------------------------

CKVDemoConnectionSimpleCommandProcessor::CKVDemoConnectionSimpleCommandProcessor(std::string command,
                                                                                 std::string answer)
    : m_command(std::move(command)), m_answer(std::move(answer)) {}

CDemoConnectionCommandProcessorInterface* CKVDemoConnectionSimpleCommandProcessor::setNext(
    CDemoConnectionCommandProcessorInterface* next) {
    // A null leaves the present successor in place. Otherwise the new link is returned, so calls
    // can be strung together to build a chain front to back.
    if (!next) return this;
    m_next.reset(next);
    return next;
}

bool CKVDemoConnectionSimpleCommandProcessor::stopSplitting(const TokenList& tokens, const std::string& rest) {
    return m_next ? m_next->stopSplitting(tokens, rest) : false;
}

bool CKVDemoConnectionSimpleCommandProcessor::selects(const TokenList& tokens) const {
    return m_command.empty() || (!tokens.empty() && tokens.front() == m_command);
}

bool CKVDemoConnectionSimpleCommandProcessor::process(const TokenList& tokens, AnswerQueue& answers) {
    bool handled = false;
    if (selects(tokens)) handled = respond(tokens, answers);
    // A link that declines may already have queued an answer; the links after it then add theirs
    // behind it.
    if (!handled && m_next) return m_next->process(tokens, answers);
    return handled;
}

bool CKVDemoConnectionSimpleCommandProcessor::respond(const TokenList&, AnswerQueue& answers) {
    if (!m_answer.empty()) answers.push_back(m_answer);
    return true;
}

std::string CKVDemoConnectionSimpleCommandProcessor::answerTail() const {
    // For "OK\r\n" the last other character is at 1, so the tail is "\r\n".
    auto last = m_answer.find_last_not_of("\r\n");
    return last == std::string::npos ? std::string() : m_answer.substr(last + 1);
}

// --- WithPlaceholder ------------------------------------------------------------------------

bool CKVDemoConnectionSimpleCommandWithPlaceholderProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    auto dollar = m_answer.find('$');
    if (dollar == std::string::npos) return false;
    std::string text = m_answer;
    text.replace(dollar, 1, getPlaceholderValue(tokens));
    answers.push_back(std::move(text));
    return true;
}

// --- WithDelay ------------------------------------------------------------------------------

CKVDemoConnectionSimpleCommandWithDelayProcessor::CKVDemoConnectionSimpleCommandWithDelayProcessor(
    std::string trigger, std::string answer, CTimerInterface* timer, int delayMs)
    : CKVDemoConnectionSimpleCommandProcessor("", std::move(answer)),
      m_timer(timer),
      m_delayMs(delayMs),
      m_trigger(std::move(trigger)) {}

// Defined here because unique_ptr needs the complete CTimerInterface to delete it, and the header
// only declares that class.
CKVDemoConnectionSimpleCommandWithDelayProcessor::~CKVDemoConnectionSimpleCommandWithDelayProcessor() = default;

bool CKVDemoConnectionSimpleCommandWithDelayProcessor::respond(const TokenList& tokens, AnswerQueue& answers) {
    if (!tokens.empty() && tokens.front() == m_trigger) {
        if (m_timer) {
            // A negative delay counts as 0, since the cast would turn it into a huge one. A
            // repeated trigger restarts the countdown and still yields a single answer.
            m_timer->startCountdown(static_cast<std::uint32_t>(std::max(m_delayMs, 0)));
            m_armed = true;
        } else {
            answers.push_back(m_answer);
        }
        return true;
    }
    if (m_timer && m_armed && m_timer->getRemaining() == 0) {
        answers.push_back(m_answer);
        m_armed = false;
        // A command that meets the due answer is answered after it, not lost.
        return tokens.empty();
    }
    return false;
}

// --- Connection -----------------------------------------------------------------------------

CKVDemoConnection::CKVDemoConnection(CTimerInterface* timer) : m_timer(timer) {}

CKVDemoConnection::~CKVDemoConnection() {
    // Processors can hold raw pointers into m_parameterMemory, so both chains go while it still
    // exists.
    m_delayedChain.reset();
    m_commandChain.reset();
}

bool CKVDemoConnection::open(const std::string& connectionText) {
    m_answerQueue.clear();
    return connectionText.find("name:DEMO") != std::string::npos;
}

void CKVDemoConnection::close() { m_answerQueue.clear(); }

CDemoConnectionCommandProcessorInterface* CKVDemoConnection::setCommandProcessor(
    CDemoConnectionCommandProcessorInterface* head) {
    m_commandChain.reset(head);
    return head;
}

CDemoConnectionCommandProcessorInterface* CKVDemoConnection::setDelayedCommandProcessor(
    CDemoConnectionCommandProcessorInterface* head) {
    m_delayedChain.reset(head);
    return head;
}

void CKVDemoConnection::setParameterMemory(std::unique_ptr<unsigned char[]> memory, std::size_t) {
    // The previous block is freed here, so no processor that still points into it may be used
    // afterwards.
    m_parameterMemory = std::move(memory);
}

TokenList CKVDemoConnection::splitCommand(std::string line) {
    auto first = line.find_first_not_of("\t\r\n");
    if (first != std::string::npos) line.erase(0, first);
    auto last = line.find_last_not_of("\r\n");
    if (last != std::string::npos) line.erase(last + 1);
    auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    std::size_t n = line.size();
    // "101 5 P3F" has 9 characters, so the test looks at positions 5 to 8 and leaves "101 5".
    // Lower-case hex digits do not match.
    if (n > 4 && line[n - 4] == ' ' && line[n - 3] == 'P' && isHex(line[n - 2]) && isHex(line[n - 1]))
        line.erase(n - 4);
    TokenList tokens;
    for (auto blank = line.find(' '); blank != std::string::npos; blank = line.find(' ')) {
        tokens.push_back(line.substr(0, blank));
        // A run of blanks counts as one separator, and trailing blanks empty the line instead of
        // adding an empty token.
        auto next = line.find_first_not_of(' ', blank);
        line.erase(0, next == std::string::npos ? line.size() : next);
        if (m_commandChain && m_commandChain->stopSplitting(tokens, line)) break;
    }
    if (!line.empty()) tokens.push_back(line);
    return tokens;
}

int CKVDemoConnection::write(const char* data, std::int32_t count, int) {
    if (!data || count <= 0) return count;
    std::string text(data, static_cast<std::size_t>(count));
    TokenList tokens = splitCommand(text);
    if (tokens.empty()) return count;
    // True from the delayed chain ends the matter. A due answer queued with false lets the command
    // chain reply behind it.
    if (m_delayedChain && m_delayedChain->process(tokens, m_answerQueue)) return count;
    if (m_commandChain && !m_commandChain->process(tokens, m_answerQueue)) m_pendingQueue.push_back(text);
    return count;
}

int CKVDemoConnection::read(char* buffer, std::uint32_t count, int) {
    std::uint32_t remaining = m_timer ? m_timer->getRemaining() : 0;
    while (!m_pendingQueue.empty()) {
        TokenList tokens = splitCommand(m_pendingQueue.front());
        m_pendingQueue.pop_front();
        if (m_delayedChain) (void)m_delayedChain->process(tokens, m_answerQueue);
    }
    // The empty list is the poll that lets delayed answers come out. Skipping it while answers are
    // queued keeps the processors from producing lines faster than they are read.
    if (m_answerQueue.empty() && m_delayedChain) (void)m_delayedChain->process(TokenList(), m_answerQueue);
    if (remaining != 0 || m_answerQueue.empty() || !buffer || count == 0) return 0;
    std::string& line = m_answerQueue.front();
    // A line longer than the buffer stays at the front with its rest: 10 characters read with
    // count 4 arrive as 4, 4 and 2.
    std::size_t n = std::min<std::size_t>(line.size(), count);
    std::memcpy(buffer, line.data(), n);
    if (line.size() > n)
        line.erase(0, n);
    else
        m_answerQueue.pop_front();
    // The wait is set by what comes next: 30 characters left at the front hold the next read back
    // for 20 ms.
    if (m_timer && !m_answerQueue.empty())
        m_timer->startCountdown(static_cast<std::uint32_t>(m_answerQueue.front().size() * 2 / 3));
    return static_cast<int>(n);
}
