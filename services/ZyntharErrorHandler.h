#pragma once
// The process-wide mailbox of one error code and one error text. Work that runs inside a
// data-change event (calculators, importers, device controls) stores a code here; the command
// that started the work resets the handler before and reads the code afterwards.
//
// The first non-zero code after a reset wins; later codes are dropped until the next reset.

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

    // Code 0 and an empty text.
    void reset() override;
    // Replaces the stored text.
    void setErrorText(const std::string& text) override { m_text = text; }
    // Stored only while no code is stored; 0 changes nothing.
    void setErrorCode(std::int32_t code) override;
    std::int32_t getErrorCode() override { return m_code; }
    std::string getErrorText() override { return m_text; }

private:
    std::int32_t m_code = 0;
    std::string m_text;
};
