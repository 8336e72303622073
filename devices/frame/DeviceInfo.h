#pragma once
// The status values a device control reports to its observers, each with its value for
// "not given", and their one-line rendering for the status bar.

#include <memory>
#include <string>

class CZynMFCOnlineDeviceInterface;
class DeviceInfo;

class DeviceInfoRendererInterface {
public:
    virtual ~DeviceInfoRendererInterface() = default;
    virtual std::string render(const DeviceInfo& info) = 0;
};

// " 12.3 V 10:15:00 [text] 120.0 l/h (2.0 l/min) 03/10/24: note"; parts without a value are left
// out. Numbers take the decimal sign of the program's language (" 12,3 V" in German).
class MFCDeviceInfoRenderer : public DeviceInfoRendererInterface {
public:
    std::string render(const DeviceInfo& info) override;
};

class DeviceInfo : public DeviceInfoRendererInterface {
public:
    static constexpr double NoVoltage = -1.0;
    static constexpr double NoTime = 0.0;
    static constexpr double NoFlow = -9999.0;

    // The texts are referred to, not copied: they must outlive the object.
    DeviceInfo();
    explicit DeviceInfo(const std::string* statusText);
    explicit DeviceInfo(double flow);
    DeviceInfo(double voltage, double time);
    DeviceInfo(double voltage, double time, const std::string* statusText);
    DeviceInfo(double textDate, const std::string* datedText);
    DeviceInfo(const DeviceInfo& other);
    DeviceInfo& operator=(const DeviceInfo& other);
    ~DeviceInfo() override;

    double getVoltage() const { return m_voltage; }
    double getTime() const { return m_time; }
    const std::string* getStatusText() const { return m_statusText; }
    double getFlow() const { return m_flow; }
    double getTextDate() const { return m_textDate; }
    const std::string* getDatedText() const { return m_datedText; }

    std::string render(const DeviceInfo& info) override;

private:
    double m_voltage = NoVoltage;
    double m_time = NoTime;
    const std::string* m_statusText = nullptr;
    double m_flow = NoFlow;
    double m_textDate = NoTime;
    const std::string* m_datedText = nullptr;
    std::unique_ptr<DeviceInfoRendererInterface> m_renderer;
};

// The observer of device events (the main frame).
class CZynOnlineDeviceObserverInterface {
public:
    virtual ~CZynOnlineDeviceObserverInterface() = default;
    virtual void onDeviceMessage(int device, const std::string& unitType, const std::string& text) = 0;
    virtual void onDeviceInfo(DeviceInfo* info) = 0;
    virtual void onConnectionState(CZynMFCOnlineDeviceInterface* sender, int state, const std::string& unitType,
                                   const std::string& unitText) = 0;
};
