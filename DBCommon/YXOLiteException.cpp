/*
 * Builds, raises and logs the library's exception. yxoRaise writes the error to the log before
 * throwing, so it appears there even if a caller catches the exception and carries on;
 * dumpException logs one that was caught.
 */
#include "DBCommon/YXOLiteException.h"

#include "DBCommon/Logger.h"

YXOLiteException::YXOLiteException(std::string function, std::string message, std::string file,
                                   int line)
    : m_message(std::move(message)), m_file(std::move(file)), m_line(line),
      m_function(std::move(function)) {}

// The new text goes on its own line after the existing message.
void YXOLiteException::appendMessage(const std::string& text) {
    m_message += "\n";
    m_message += text;
}

std::string YXOLiteException::getLineAsString() const { return std::to_string(m_line); }

void yxoRaise(const std::string& function, const std::string& message, const char* file, int line) {
    YXOLiteException e(function, message, file, line);
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(LoggerInterface::ERR)) {
        log->log(file, line, LoggerInterface::ERR, function, message);
    }
    throw e;
}

void dumpException(const std::exception& e, const char* file, int line, const std::string& function) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (!log->isEnabled(LoggerInterface::ERR)) return;
    std::string text = "DUMP_EXCEPTION_BEGIN ";
    // Only the library's own type carries its origin; other exceptions contribute just what(). The
    // file and line passed to log() are the arguments, not the place of the throw.
    if (auto* y = dynamic_cast<const YXOLiteException*>(&e)) {
        text += "Fkt: " + y->getFunction() + " File: " + y->getFile() + " Line: " +
                y->getLineAsString() + " Msg: " + y->what();
    } else {
        text += e.what();
    }
    text += " DUMP_EXCEPTION_END";
    log->log(file, line, LoggerInterface::ERR, function, text);
}
