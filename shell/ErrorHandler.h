#pragma once
// The process-wide mailbox of one error code and one error text.
//
// Work that runs deep inside an event (calculators, importers) stores a code here instead
// of showing a message; the command that started the work resets the handler before and
// reads the code after. The first code after a reset wins.

#include <cstdint>
#include <string>

#include "services/Singleton.h"

class ErrorHandleInterface {
public:
    virtual ~ErrorHandleInterface() = default;
    virtual void reset() = 0;
    virtual void setErrorText(const std::string& text) = 0;
    virtual void setErrorCode(std::int32_t code) = 0;
    virtual std::int32_t getErrorCode() = 0;
    virtual std::string getErrorText() = 0;
};

class CZyntharErrorHandler : public ErrorHandleInterface, public Singleton<CZyntharErrorHandler> {
public:
    CZyntharErrorHandler() { reset(); }
    ~CZyntharErrorHandler() override = default;

    void reset() override {
        m_code = 0;
        m_text.clear();
    }
    void setErrorText(const std::string& text) override { m_text = text; }
    // Stored only while no code is stored; 0 changes nothing.
    void setErrorCode(std::int32_t code) override {
        if (m_code == 0) m_code = code;
    }
    std::int32_t getErrorCode() override { return m_code; }
    std::string getErrorText() override { return m_text; }

private:
    std::int32_t m_code = 0;
    std::string m_text;
};
