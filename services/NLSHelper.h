#pragma once
// Character sets and date values.
//
// Text inside the program is UTF-8; instruments, kvf files and older settings files bring
// text in the Windows-1252 code page ("ANSI"). Date values are OLE dates: days since
// 1899-12-30 00:00, the fraction being the time of day.

#include <ctime>
#include <string>

class CNLSHelperInterface {
public:
    virtual ~CNLSHelperInterface() = default;
    // Windows-1252 to UTF-8.
    virtual std::string acpToUtf8(const std::string& text) = 0;
    // UTF-8 to Windows-1252; characters the code page lacks (and broken UTF-8) become "?".
    virtual std::string utf8ToAcp(const std::string& text) = 0;
    // strftime-style formatting of a date value; values below 2.0 are taken as 2.0.
    virtual std::string formatDate(double date, const std::string& format) = 0;
};

class CWinNLSHelper : public CNLSHelperInterface {
public:
    std::string acpToUtf8(const std::string& text) override;
    std::string utf8ToAcp(const std::string& text) override;
    std::string formatDate(double date, const std::string& format) override;
};

// The local time now as an OLE date (days since 1899-12-30), whole seconds.
double localOleNow();
// Formats an OLE date with strftime codes ("%H:%M:%S", "%d.%m.%Y", ...); "" for a value
// outside the date range (years 100 to 9999) or not a number.
std::string formatOleDate(double date, const std::string& format);
// The language whose short date and time forms "%x", "%X" and "%c" take, one form per
// language and the same in every view: "Deutsch" gives "31.12.2024", "Chinese" "2024/12/31",
// any other language "12/31/2024"; the time is "23:59:58" in each, "%c" is date and time.
void setDateLanguage(const std::string& language);
// The language's short date form in strftime codes: "%d.%m.%Y" in German.
std::string shortDateForm();
// The same in the letters of a date field's display format: "dd.MM.yyyy" in German.
std::string shortDateFieldForm();
// strftime with the language's forms of "%x", "%X" and "%c".
std::string formatDateTime(const std::tm& t, const std::string& format);
// Reads a date in the language's short form ("%x": "31.12.2024" in German) into the year,
// month and day of `date`; false for any other text.
bool parseShortDate(const std::string& text, std::tm& date);

// A date value whose formatting also works for a pure time of day: a value below 2.0 is
// formatted two days later (same time of day), the stored value unchanged.
class COleDateTimeSafe {
public:
    COleDateTimeSafe() = default;
    explicit COleDateTimeSafe(double value) : m_value(value) {}
    virtual ~COleDateTimeSafe() = default;
    double getValue() const { return m_value; }
    std::string format(const std::string& fmt) const;

private:
    double m_value = 0.0;
};
