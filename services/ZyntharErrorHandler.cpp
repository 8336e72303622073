/*
 * Clears the stored code and text, and keeps the first code.
 */
#include "services/ZyntharErrorHandler.h"

void CZyntharErrorHandler::reset() {
    m_code = 0;
    m_text.clear();
}

void CZyntharErrorHandler::setErrorCode(std::int32_t code) {
    if (m_code == 0) m_code = code;
}
