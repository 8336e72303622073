#pragma once
// The placeholders of a text of the string tables filled in: "%u", "%i", "%s", "%.2lf" and the
// like take the values in their order, "%%" stands for "%". A value given as text replaces its
// placeholder as it stands; a number is written as the placeholder says, with "." as the
// decimal point. Placeholders without a value stay as they are.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

class FillValue {
public:
    FillValue(std::string text) : m_value(std::move(text)) {}
    FillValue(const char* text) : m_value(std::string(text)) {}
    FillValue(double number) : m_value(number) {}
    FillValue(int number) : m_value(static_cast<std::int64_t>(number)) {}
    FillValue(unsigned number) : m_value(static_cast<std::int64_t>(number)) {}
    FillValue(long number) : m_value(static_cast<std::int64_t>(number)) {}
    FillValue(unsigned long number) : m_value(static_cast<std::int64_t>(number)) {}
    FillValue(long long number) : m_value(static_cast<std::int64_t>(number)) {}

    // The value written for the placeholder `spec` ("%u", "%.1lf", ...).
    std::string written(std::string_view spec) const;

private:
    std::variant<std::string, double, std::int64_t> m_value;
};

std::string fillText(std::string_view format, std::initializer_list<FillValue> values);
