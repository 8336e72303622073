#pragma once
// The one exception type of the program and the raising convention.

#include <exception>
#include <string>

class YXOLiteException : public std::exception {
public:
    YXOLiteException(std::string function, std::string message, std::string file, int line);
    YXOLiteException(const YXOLiteException&) = default;
    YXOLiteException& operator=(const YXOLiteException&) = default;
    ~YXOLiteException() override = default;

    const char* what() const noexcept override { return m_message.c_str(); }
    void appendMessage(const std::string& text);
    std::string getLineAsString() const;
    std::string getFile() const { return m_file; }
    std::string getFunction() const { return m_function; }
    int getLine() const { return m_line; }

private:
    std::string m_message;
    std::string m_file;
    int m_line = 0;
    std::string m_function;
};

// Builds the exception, logs it at ERR when that module is on, and throws a copy.
[[noreturn]] void yxoRaise(const std::string& function, const std::string& message,
                           const char* file, int line);

#define YXO_THROW(function, message) ::yxoRaise((function), (message), __FILE__, __LINE__)

// Writes an exception between the dump markers at ERR (handlers that only report).
void dumpException(const std::exception& e, const char* file, int line, const std::string& function);
#define YXO_DUMP_EXCEPTION(e, function) ::dumpException((e), __FILE__, __LINE__, (function))
