#pragma once
// The logic of the two options pages of the IO outputs, without widgets:
// - "IO modules": the ports of the ADAM-4000 modules ("ioport") and of the MCU ("mcuport"),
//   picked from the machine's ports or searched port by port through the IO manager's device
//   search (ticked every 100 ms by the page's timer);
// - "Text results": the active device control's text result settings (folder, "asciiexport"
//   view, maximum age of the daily files) and the serial log port ("logport").
// The options sheet hosts them through the thin widgets in ui/.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/DeviceSearch.h"
#include "comm/SerCheck.h"
#include "comm/SerialPort.h"

class CActiveDeviceInterface;
class ParameterPoolInterface;

class CIOModulesPageModel : public CZynSearchDeviceClientInterface {
public:
    static constexpr int kAnswerTicks = 22;

    // `search` is the IO manager's device search (may be null: only the ini keys are edited).
    CIOModulesPageModel(CZynSearchDeviceInterface* search, ParameterPoolInterface& ini);
    ~CIOModulesPageModel() override;

    // Becoming current: the port list afresh, the selections from the ini keys.
    void activate();
    // "(none)", then the ports.
    std::vector<std::string> entries() const;
    int moduleIndex() const { return m_index[0]; }
    int mcuIndex() const { return m_index[1]; }
    // A port picked by hand (index into entries()); it is opened at once.
    void choose(bool mcu, int index);
    void startSearch(bool mcu);
    bool canSearch() const { return m_state == 0; }
    void tick();
    const std::string& status(bool mcu) const { return m_status[mcu ? 1 : 0]; }
    bool isModified() const { return m_modified; }
    // Writes "ioport" and "mcuport" and reopens both connections; false when the ini store
    // could not be saved.
    bool apply();

private:
    void refreshPorts();
    std::string settingsText(const std::string& port, bool mcu) const;

    CZynSearchDeviceInterface* m_search;
    ParameterPoolInterface& m_ini;
    std::vector<std::string> m_ports;
    std::size_t m_position = 0;  // m_ports.size() is the end
    int m_countdown = 0;
    bool m_mcu = false;
    int m_state = 0;  // 0 idle, 1 open, 2 wait for an answer, 3 advance
    int m_index[2] = {0, 0};
    std::string m_status[2];
    bool m_modified = false;
};

class CTextResultsPageModel {
public:
    using ViewNames = std::function<std::vector<std::string>(const std::string& unitType)>;

    CTextResultsPageModel(CActiveDeviceInterface* devices, CZynSearchDeviceInterface* search,
                          ParameterPoolInterface& ini, ViewNames views);

    // Rereads everything when the ini unit type changed since the last time.
    void refresh();
    bool hasDevice() const;
    std::string folder;
    unsigned maxAge = 0;
    // The maximum age as its field ("Max. age of files") shows it: the text typed when that was
    // no whole number of days, else maxAge.
    std::string maxAgeText() const;
    // The field's text: a whole number of days (blanks around it allowed) becomes maxAge; any
    // other text ("7,5", "7.5", "-1", an empty one) is kept for apply to refuse.
    void setMaxAgeText(const std::string& text);
    // Why the last apply stored nothing, naming the field; empty when it refused nothing.
    const std::string& refusal() const { return m_refusal; }
    const std::vector<std::string>& viewNames() const { return m_views; }
    int viewIndex = -1;  // into viewNames(), -1 for none
    // "(none)", then the ports.
    std::vector<std::string> portEntries() const;
    int portIndex = 0;
    // The log port's line settings ("Settings"): the port's defaults (9600 baud, 8 data
    // bits, no parity, one stop bit) with the stored "logportdcb" laid over them; false
    // when no port is chosen.
    bool lineSettings(DCB& dcb) const;
    // Stores the line settings under "logportdcb" and saves the ini store at once.
    bool storeLineSettings(const DCB& dcb);
    // Hands the settings to the device control (when there is one) and writes "logport".
    // False when the device control refused the settings or the ini store could not be saved,
    // and false with nothing stored when the maximum age typed is refused (refusal()).
    bool apply();

private:
    void fillPorts();

    CActiveDeviceInterface* m_devices;
    CZynSearchDeviceInterface* m_search;
    ParameterPoolInterface& m_ini;
    ViewNames m_viewNames;
    std::string m_unitType;
    bool m_loaded = false;
    std::vector<std::string> m_views;
    std::vector<std::string> m_ports;
    std::optional<std::string> m_refusedAge;
    std::string m_refusal;
};
