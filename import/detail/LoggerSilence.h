#pragma once
// Switches the process logger off for a scope when asked, and on again however the scope ends.

#include "DBCommon/Logger.h"

namespace importdetail {

class LoggerSilence {
public:
    explicit LoggerSilence(bool silent) : m_silent(silent) {
        if (m_silent) LoggerInterface::getInstance()->setEnabled(false);
    }
    ~LoggerSilence() {
        if (m_silent) LoggerInterface::getInstance()->setEnabled(true);
    }
    LoggerSilence(const LoggerSilence&) = delete;
    LoggerSilence& operator=(const LoggerSilence&) = delete;

private:
    bool m_silent;
};

}  // namespace importdetail
