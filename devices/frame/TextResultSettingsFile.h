#pragma once
// The daily text results of a device control in its settings file: "textresultpath",
// "textresultview" and "textresultmaxage", and the role that hands them to the main frame.

#include <algorithm>
#include <functional>
#include <utility>

#include "comm/SerCheck.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "services/ZynDeviceSetting.h"

// The settings found in the file (defaults for the keys it lacks).
inline TextResultSettings readTextResultSettings(ZynDeviceSetting& file) {
    TextResultSettings s;
    if (!file.isFileLoaded()) return s;
    if (file.hasSingleParameter("textresultpath")) s.path = file.getSingleParameter("textresultpath").getAsString("");
    if (file.hasSingleParameter("textresultview")) s.view = file.getSingleParameter("textresultview").getAsString("");
    if (file.hasSingleParameter("textresultmaxage")) s.maxAge = file.getSingleParameter("textresultmaxage").getAsInt(0);
    return s;
}

// Writes and saves them; the result of saving.
inline bool writeTextResultSettings(ZynDeviceSetting& file, const TextResultSettings& settings) {
    file.setSingleParameter("textresultpath", Variant(settings.path));
    file.setSingleParameter("textresultview", Variant(settings.view));
    file.setSingleParameter("textresultmaxage", Variant(settings.maxAge));
    return file.save();
}

// The text-results role over the control's settings file.
class SettingsFileTextResults final : public DeviceTextResultsRole {
public:
    struct Rules {
        // A file that could not be read is not written.
        bool needsLoadedFile = true;
        // A negative age reads and writes as 0.
        bool ageAtLeastZero = false;
    };
    // `file`: the settings file, null while there is none.
    explicit SettingsFileTextResults(std::function<ZynDeviceSetting*()> file)
        : SettingsFileTextResults(std::move(file), Rules{true, false}) {}
    SettingsFileTextResults(std::function<ZynDeviceSetting*()> file, Rules rules)
        : m_file(std::move(file)), m_rules(rules) {}

    TextResultSettings getTextResultSettings() override {
        ZynDeviceSetting* file = m_file();
        TextResultSettings s = file ? readTextResultSettings(*file) : TextResultSettings{};
        if (m_rules.ageAtLeastZero) s.maxAge = std::max(s.maxAge, 0);
        return s;
    }
    bool setTextResultSettings(const TextResultSettings& settings) override {
        ZynDeviceSetting* file = m_file();
        if (!file || (m_rules.needsLoadedFile && !file->isFileLoaded())) return false;
        TextResultSettings s = settings;
        if (m_rules.ageAtLeastZero) s.maxAge = std::max(s.maxAge, 0);
        return writeTextResultSettings(*file, s);
    }

private:
    std::function<ZynDeviceSetting*()> m_file;
    Rules m_rules;
};
