#pragma once
// Where the air pressure of a kvf import comes from, chosen before the import of a probe or
// laboratory analyser file. The dialog is a client of the model.

#include <cstdint>
#include <optional>
#include <string>

class CKVFFileImportOptionsClientInterface {
public:
    virtual ~CKVFFileImportOptionsClientInterface() = default;
    virtual void updateFromModel() = 0;
};

class CKVFFileImportOptionsModelInterface {
public:
    enum AirpressureMode : std::int32_t {
        FromFile = 0,       // "Apply air pressure as given in file"
        FromFirstData = 1,  // "Apply air pressure from first data set"
        Fixed = 2,          // "Air pressure:" the fixed value in mbar
    };

    virtual ~CKVFFileImportOptionsModelInterface() = default;
    virtual void setClient(CKVFFileImportOptionsClientInterface* client) = 0;
    virtual void removeClient(CKVFFileImportOptionsClientInterface* client) = 0;
    virtual std::int32_t getAirpressureMode() const = 0;
    virtual void setAirpressureMode(std::int32_t mode) = 0;
    virtual double getAirpressure() const = 0;
    virtual void setAirpressure(double mbar) = 0;
};

// The fixed air pressure typed into its field: a number above 0 mbar, else nothing.
std::optional<double> typedAirpressure(const std::string& typed);
// What that field, which `caption` names, refuses of the text typed into it: a text that is no
// number, or a pressure at or below 0 mbar. Empty when the import can take the text.
std::string airpressureRefusal(const std::string& typed, const std::string& caption);

// The setters tell the client only when a value changed; a new client is told at once.
class CKVFFileImportOptionsModel : public CKVFFileImportOptionsModelInterface {
public:
    void setClient(CKVFFileImportOptionsClientInterface* client) override;
    void removeClient(CKVFFileImportOptionsClientInterface* client) override;
    std::int32_t getAirpressureMode() const override { return m_mode; }
    void setAirpressureMode(std::int32_t mode) override;
    double getAirpressure() const override { return m_airpressure; }
    // A pressure at or below 0 mbar, or one that is not finite, is not taken.
    void setAirpressure(double mbar) override;

private:
    void notify();

    CKVFFileImportOptionsClientInterface* m_client = nullptr;
    std::int32_t m_mode = FromFile;
    double m_airpressure = 1000.0;
};
