#pragma once
// The serial log port: a device on a serial line polls the newest results with single
// request bytes (H header, U units, D newest record, 1 to 8 stored records) and starts (S)
// or stops (P) the measurement of the active device control.
//
// Every answer is a text-result record: "P<checksum>", "02.00", the field count, for a
// time-stamped record the date and the time, then the fields, all separated by the view's
// separator and ended by its line end. The checksum is the XOR of the bytes from "02.00"
// to the last field.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The daily text result settings ("textresultpath", "textresultview", "textresultmaxage").
struct TextResultSettings {
    std::string path;
    std::string view;
    std::int32_t maxAge = 0;
};

// What the log port needs of the active device control.
class CLogPortDeviceInterface {
public:
    virtual ~CLogPortDeviceInterface() = default;
    virtual void startMeasurement(int mode) = 0;
    virtual void stopMeasurement() = 0;
    virtual TextResultSettings getTextResultSettings() = 0;
};

// What the log port needs of a text-result view (the views implement it).
struct TextResultColumns {
    std::string separator = "\t";
    std::string eol = "\r\n";
    std::string titles;  // the column titles as one export line, without line end
    std::string units;   // the column units likewise
};

class CTextResultViewSourceInterface {
public:
    virtual ~CTextResultViewSourceInterface() = default;
    // The export settings and the titles and units of the named "asciiexport" view of the
    // unit, the first column left out when it holds date and time. Throws
    // YXOLiteException when the unit has no view properties or none for "DateTime".
    virtual TextResultColumns getTextResultColumns(const std::string& unitType, const std::string& viewName) = 0;
};

class CSerCheckInterface {
public:
    virtual ~CSerCheckInterface() = default;
    virtual void setUnitType(const std::string& unitType) = 0;
    // The active device control (not owned; null when there is none, which resets the
    // header, units and data lines). Call it with null before the control goes away.
    virtual void setDevice(CLogPortDeviceInterface* device) = 0;
    virtual void setHeaderLine(const std::string& line) = 0;
    virtual void setUnitsLine(const std::string& line) = 0;
    // The newest record; with n from 1 to 8 also the stored record n.
    virtual void setDataLine(const std::string& line, unsigned n) = 0;
};

class CSerCheck : public CSerCheckInterface {
public:
    // Request bytes handled per call of processRequests.
    static constexpr int kMaxRequestsPerCall = 256;
    static constexpr unsigned kStoredLines = 8;

    explicit CSerCheck(CTextResultViewSourceInterface* views = nullptr);
    ~CSerCheck() override;
    CSerCheck(const CSerCheck&) = delete;
    CSerCheck& operator=(const CSerCheck&) = delete;

    // Opens the port with the line settings of the ini key "logportdcb" laid over the
    // port's own; false when the port does not open (it stays closed) or refuses the
    // settings (it stays open and is served). `settingsText` is not used.
    bool open(const std::string& portName, const std::string& settingsText = {});
    bool isOpen() const { return m_port >= 0; }
    // Answers the request bytes queued on the port.
    void processRequests();

    void setUnitType(const std::string& unitType) override { m_unitType = unitType; }
    void setDevice(CLogPortDeviceInterface* device) override;
    void setHeaderLine(const std::string& line) override { m_headerLine = line; }
    void setUnitsLine(const std::string& line) override { m_unitsLine = line; }
    void setDataLine(const std::string& line, unsigned n) override;
    void setViewSource(CTextResultViewSourceInterface* views) { m_views = views; }

    const std::string& getHeaderLine() const { return m_headerLine; }
    const std::string& getUnitsLine() const { return m_unitsLine; }
    const std::string& getDataLine() const { return m_dataLine; }

    // A record without its line end; `oleDate` 0.0 means no time stamp.
    static std::string buildRecord(double oleDate, const std::string& fields, const std::string& sep);
    static unsigned char computeChecksum(const std::string& text);
    // The OLE date clamped to 1970-01-01 .. 2038-01-01, as calendar time.
    static std::tm oleDateToTm(double oleDate);

private:
    void rebuildLines();
    void close();
    void send(const std::string& line);

    int m_port = -1;
    CLogPortDeviceInterface* m_device = nullptr;
    std::string m_unitType;
    std::string m_headerLine;
    std::string m_unitsLine;
    std::string m_dataLine;
    std::vector<std::string> m_storedLines;
    CTextResultViewSourceInterface* m_views;
};
