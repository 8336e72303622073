/*
 * Trims, cuts, rounds and replaces text, resolves file names, and converts numbers between the
 * user's format and the classic one. The number methods of UserLocaleConverter rest on one reader
 * that accepts a text only if the whole of it is a number; the checks return false where
 * stringToDouble throws. They use the locale held by NumberFormats at the time of the call, so
 * calls made before it is set work in the classic format.
 */
#include "DBCommon/TextHelpers.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"

namespace {
bool isBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::string trimLeft(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    return text.substr(i);
}

std::string trimRight(const std::string& text) {
    std::size_t n = text.size();
    while (n > 0 && isBlank(text[n - 1])) --n;
    return text.substr(0, n);
}

std::string trim(const std::string& text) { return trimRight(trimLeft(text)); }

std::vector<std::string> split(const std::string& input, int maxCount, char separator) {
    std::vector<std::string> out;
    std::string text = trim(input);
    // Each round removes at least the separator, so the text length is a limit that never cuts
    // anything off.
    long limit = maxCount == -1 ? static_cast<long>(text.size()) : maxCount;
    long count = 0;
    std::size_t pos;
    while ((pos = text.find(separator)) != std::string::npos && count < limit) {
        out.push_back(trim(text.substr(0, pos + 1)));
        text = trim(text.substr(pos + 1));
        ++count;
    }
    // The last piece has no separator of its own. "a;b;c" without a limit gives "a;", "b;" and
    // "c"; with maxCount 2 the count is used up after "b;".
    if (text.find(separator) == std::string::npos && !text.empty() && count < limit) {
        out.push_back(text);
    }
    return out;
}

std::vector<Variant> splitToVariants(const std::string& input, char separator) {
    std::vector<Variant> out;
    // Taken before the loop, which uses up the last separator and leaves an empty text. "a;;b;"
    // gives "a", "" and "b" from the loop and the final "" through this flag.
    bool trailing = !input.empty() && input.back() == separator;
    std::string text = input;
    std::size_t pos;
    while ((pos = text.find(separator)) != std::string::npos) {
        out.emplace_back(trim(text.substr(0, pos)));
        text = trim(text.substr(pos + 1));
    }
    if (!text.empty()) out.emplace_back(text);
    if (trailing) out.emplace_back(std::string());
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // An unreadable file and an empty one give the same result, so the caller cannot tell them
    // apart.
    if (!in) return {};
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto zero = content.find('\0');
    if (zero != std::string::npos) content.resize(zero);
    return content;
}

double roundSignificant(double x, int digits) {
    double c = std::fabs(x);
    int n = 0;
    // Counts the divisions by ten needed to get below 0.1. 1234 takes five, so for two digits the
    // scale is 10^(2+1-5) = 0.01: 12.34 rounds to 12 and comes back as 1200.
    do {
        c /= 10.0;
        ++n;
    } while (c >= 0.1);
    double s = std::pow(10.0, digits + 1 - n);
    double y = x * s;
    y = y >= 0 ? std::floor(y + 0.5) : std::ceil(y - 0.5);
    return y / s;
}

int roundSignificant(int x, int digits) {
    return static_cast<int>(roundSignificant(static_cast<double>(x), digits));
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    if (from.empty()) return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Going on behind the inserted text keeps the loop finite when `to` contains `from`: "a"
        // to "aa" turns "aba" into "aabaa".
        pos += to.size();
    }
    return text;
}

std::string FileHelper::getFullPath(const std::string& path) {
    // A name with a colon anywhere in it is returned as given, neither made absolute nor
    // normalized.
    if (path.find(':') != std::string::npos) return path;
    std::error_code ec;
    auto full = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec || path.empty()) {
        YXO_THROW("FileHelper::getFullPath", "ungültiger Pfad:" + path);
    }
    return full.lexically_normal().string();
}

bool FileHelper::sameFile(const std::string& a, const std::string& b) {
    if (a == b) return !a.empty();
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    // Fails for files that do not exist; the comparison of resolved names below then decides.
    if (std::filesystem::equivalent(a, b, ec) && !ec) return true;
    std::error_code ea, eb;
    const auto ca = std::filesystem::weakly_canonical(a, ea);
    const auto cb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

// --- UserLocaleConverter -----------------------------------------------------------------

char UserLocaleConverter::decimalSeparator() {
    return std::use_facet<std::numpunct<char>>(NumberFormats::userLocale()).decimal_point();
}

std::string UserLocaleConverter::doubleToString(double v) {
    if (!std::isfinite(v)) YXO_THROW("UserLocaleConverter::doubleToString", "NaN");
    std::ostringstream out;
    out.imbue(NumberFormats::userLocale());
    out.precision(15);
    out << v;
    return out.str();
}

namespace {
bool readUserDouble(const std::string& text, double& v) {
    std::istringstream in(text);
    in.imbue(NumberFormats::userLocale());
    in.precision(15);
    in >> v;
    // Must come before peek(), which sets the fail bit itself once the end is reached. Anything
    // left over, even a blank, rejects the text.
    if (in.fail()) return false;
    return in.peek() == std::char_traits<char>::eof();
}
}  // namespace

double UserLocaleConverter::stringToDouble(const std::string& text) {
    double v = 0;
    if (!readUserDouble(text, v)) {
        YXO_THROW("Variant::strToDblIntern",
                  "Nicht numerische Zeichen in '" + text + "': konvertierung zum Double nicht möglich");
    }
    return v;
}

bool UserLocaleConverter::isNumeric(const std::string& text) {
    double v = 0;
    return readUserDouble(text, v);
}

bool UserLocaleConverter::isInteger(const std::string& text) {
    double v = 0;
    if (!readUserDouble(text, v)) return false;
    // The range is that of int, so stringToInteger does not clamp a text accepted here.
    return v >= -2147483648.0 && v <= 2147483647.0 && v == std::floor(v);
}

int UserLocaleConverter::stringToInteger(const std::string& text) {
    std::string allowed = "0123456789-+e";
    allowed += decimalSeparator();
    // Other characters only cause a warning; whether the text converts is decided by
    // stringToDouble, which throws.
    if (text.find_first_not_of(allowed) != std::string::npos) {
        ZYN_LOG(LoggerInterface::WARN, "UserLocaleConverter::integerToString",
                "nicht numerische Zeichen in '" + text + "': konvertierung zum Int nicht möglich");
    }
    // Cuts toward zero, 2.7 to 2 and -2.7 to -2; the limits below keep the cast defined.
    double v = std::trunc(stringToDouble(text));
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// From user format to classic: with a decimal comma "3,50" becomes "3.5". Text that is no number
// passes unchanged.
std::string UserLocaleConverter::normalizeNumber(const std::string& text) {
    if (!isNumeric(text)) return text;
    if (isInteger(text)) return Variant(stringToInteger(text)).getAsString();
    return Variant(stringToDouble(text)).getAsString();
}

// The way back: the plain Variant reads classic format, so "3.5" becomes "3,5" under a decimal
// comma.
std::string UserLocaleConverter::formatNumber(const std::string& text) {
    Variant v(text);
    if (v.isNumeric()) return doubleToString(v.getAsDouble());
    return text;
}
