#pragma once
// A connection to a simulated instrument: command lines written to it are cut into tokens
// and offered to chains of command processors; their answers are queued and handed back
// by `read`, one line per call, paced like a slow serial line (2/3 ms per character).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "comm/Connection.h"

class CTimerInterface;

using TokenList = std::vector<std::string>;
using AnswerQueue = std::deque<std::string>;

// One link of a chain of responsibility; every link owns its successor.
class CDemoConnectionCommandProcessorInterface {
public:
    virtual ~CDemoConnectionCommandProcessorInterface() = default;
    // Takes over `next` (destroying the successor it replaces) and returns it, or this
    // processor when `next` is null.
    virtual CDemoConnectionCommandProcessorInterface* setNext(CDemoConnectionCommandProcessorInterface* next) = 0;
    // Asked after every token while a line is split; true would make the rest of the line
    // the last token.
    virtual bool stopSplitting(const TokenList& tokens, const std::string& rest) = 0;
    // True when the command was handled here or further down the chain.
    virtual bool process(const TokenList& tokens, AnswerQueue& answers) = 0;
};

// Selected by its command (an empty command takes every token list, a poll included);
// answers with its fixed answer.
class CKVDemoConnectionSimpleCommandProcessor : public CDemoConnectionCommandProcessorInterface {
public:
    CKVDemoConnectionSimpleCommandProcessor(std::string command, std::string answer);
    CDemoConnectionCommandProcessorInterface* setNext(CDemoConnectionCommandProcessorInterface* next) override;
    bool stopSplitting(const TokenList& tokens, const std::string& rest) override;
    bool process(const TokenList& tokens, AnswerQueue& answers) override;
    // The reaction once selected; false passes the command on down the chain.
    virtual bool respond(const TokenList& tokens, AnswerQueue& answers);

protected:
    bool selects(const TokenList& tokens) const;
    // The carriage returns and line feeds at the end of the answer.
    std::string answerTail() const;

    std::string m_command;
    std::string m_answer;
    std::unique_ptr<CDemoConnectionCommandProcessorInterface> m_next;
};

// The first "$" of the answer is replaced by a computed text; without "$" the command is
// not handled.
class CKVDemoConnectionSimpleCommandWithPlaceholderProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    using CKVDemoConnectionSimpleCommandProcessor::CKVDemoConnectionSimpleCommandProcessor;
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;
    virtual std::string getPlaceholderValue(const TokenList& tokens) = 0;
};

// Answers `delayMs` after its trigger (at once without a timer), at the first poll or command
// after that; sees every command and poll, and passes a command on to be answered.
class CKVDemoConnectionSimpleCommandWithDelayProcessor : public CKVDemoConnectionSimpleCommandProcessor {
public:
    CKVDemoConnectionSimpleCommandWithDelayProcessor(std::string trigger, std::string answer,
                                                     CTimerInterface* timer, int delayMs);
    ~CKVDemoConnectionSimpleCommandWithDelayProcessor() override;
    bool respond(const TokenList& tokens, AnswerQueue& answers) override;

private:
    std::unique_ptr<CTimerInterface> m_timer;
    int m_delayMs;
    std::string m_trigger;
    bool m_armed = false;
};

class CDemoConnectionInterface : public CConnectionInterface {
public:
    // Both take over the processor, destroy the previous head and return the new one.
    virtual CDemoConnectionCommandProcessorInterface* setCommandProcessor(CDemoConnectionCommandProcessorInterface* head) = 0;
    virtual CDemoConnectionCommandProcessorInterface* setDelayedCommandProcessor(CDemoConnectionCommandProcessorInterface* head) = 0;
    // Takes over the simulated parameter memory that the processors address.
    virtual void setParameterMemory(std::unique_ptr<unsigned char[]> memory, std::size_t size) = 0;
};

class CKVDemoConnection : public CDemoConnectionInterface {
public:
    // Takes over the timer that paces `read` (may be null: no pacing).
    explicit CKVDemoConnection(CTimerInterface* timer);
    ~CKVDemoConnection() override;
    CKVDemoConnection(const CKVDemoConnection&) = delete;
    CKVDemoConnection& operator=(const CKVDemoConnection&) = delete;

    // Empties the answer queue; true when the text contains "name:DEMO".
    bool open(const std::string& connectionText) override;
    void close() override;
    // At most one queued line (or piece of one) per call; never waits.
    int read(char* buffer, std::uint32_t count, int timeoutMs) override;
    // Lets the chains answer the `count` bytes; returns `count`.
    int write(const char* data, std::int32_t count, int timeoutMs) override;
    void flush() override {}
    ConnectionSettings getSettings() override { return ConnectionSettings("DEMO", 19200); }

    CDemoConnectionCommandProcessorInterface* setCommandProcessor(CDemoConnectionCommandProcessorInterface* head) override;
    CDemoConnectionCommandProcessorInterface* setDelayedCommandProcessor(CDemoConnectionCommandProcessorInterface* head) override;
    void setParameterMemory(std::unique_ptr<unsigned char[]> memory, std::size_t size) override;

    // Blanks separate tokens; leading TABs and line ends, trailing line ends and a
    // trailing checksum field (" P" and two hex digits) are cut off first.
    TokenList splitCommand(std::string line);

private:
    // Destroyed in reverse order: the chains before the memory they point into.
    std::unique_ptr<CTimerInterface> m_timer;
    std::unique_ptr<unsigned char[]> m_parameterMemory;
    AnswerQueue m_answerQueue;
    std::deque<std::string> m_pendingQueue;
    std::unique_ptr<CDemoConnectionCommandProcessorInterface> m_commandChain;
    std::unique_ptr<CDemoConnectionCommandProcessorInterface> m_delayedChain;
};
