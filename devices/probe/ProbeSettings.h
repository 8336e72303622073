#pragma once
// The probe page's settings file "kv.xml": the remembered port and the options of the page
// (import all stored data, air pressure from the first data set, comments at the start).

#include <memory>
#include <string>

class ParamSet;
class ZynDeviceSetting;

class ProbeSettings {
public:
    // The map of the options and the import's external parameters.
    static constexpr const char* kExternalMap = "ExternalKVParameters";

    // Opens "kv.xml" and brings an older file up to date.
    ProbeSettings();
    ~ProbeSettings();
    ProbeSettings(const ProbeSettings&) = delete;
    ProbeSettings& operator=(const ProbeSettings&) = delete;

    ZynDeviceSetting& file() { return *m_file; }
    // The port stored as "COM" ("" when none).
    std::string savedPort();
    // Stores the port as "COM" (never "DEMO"); the result of saving.
    bool rememberPort(const std::string& port);

    // The options; the last two are kept in the file.
    bool allData() const { return m_allData; }
    void setAllData(bool on) { m_allData = on; }
    bool airpressureFromFirstData() const { return m_airpressureFromFirstData; }
    void setAirpressureFromFirstData(bool on);
    bool commentOnStart() const { return m_commentOnStart; }
    void setCommentOnStart(bool on);

private:
    void migrate();
    static void addDefaultExternalParameters(ParamSet& map, bool airpressureDefault, bool commentDefault, bool& changed);
    void storeExternalParameter(const std::string& key, bool value);

    std::unique_ptr<ZynDeviceSetting> m_file;
    bool m_allData = false;
    bool m_airpressureFromFirstData = false;
    bool m_commentOnStart = false;
};
