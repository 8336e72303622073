#pragma once
// Text helpers shared by the library and the application.

#include <string>
#include <string_view>
#include <vector>

#include "DBCommon/Variant.h"

std::string trimLeft(const std::string& text);
std::string trimRight(const std::string& text);
// Removes blanks and tabs at both ends (not line ends).
std::string trim(const std::string& text);

// Splits after each separator, keeping the separator at the end of each piece;
// maxCount -1 means no limit, the rest beyond maxCount pieces is dropped.
std::vector<std::string> split(const std::string& text, int maxCount, char separator);

// Splits at the separator into trimmed text values; a trailing separator adds an empty value.
std::vector<Variant> splitToVariants(const std::string& text, char separator);

// The whole file up to its first zero byte; empty when it cannot be read.
std::string readFile(const std::string& path);

// Rounds to `digits` significant digits (decimal places below 0.1), half away from zero.
double roundSignificant(double x, int digits);
int roundSignificant(int x, int digits);

// Replaces every occurrence of `from` in `text`.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

class FileHelper {
public:
    static std::string getFullPath(const std::string& path);
    // Whether two names (links followed, also of files not made yet) name one file.
    static bool sameFile(const std::string& a, const std::string& b);
};

// Numbers in the user's number format, for input and display of values.
class UserLocaleConverter {
public:
    static std::string doubleToString(double v);
    static double stringToDouble(const std::string& text);
    static bool isNumeric(const std::string& text);
    static bool isInteger(const std::string& text);
    static int stringToInteger(const std::string& text);
    static std::string normalizeNumber(const std::string& text);
    static std::string formatNumber(const std::string& text);
    static char decimalSeparator();
};
