#pragma once
// The model behind the IO output configuration sheet: the sources and data filters a unit
// type offers for its analogue and relay channels, the checks of every choice against them,
// the channel records handed between the pages and the IO manager (which stores every change
// in "io.xml" at once), the display text and unit of a source, and the output tests and the
// trim of the adjustment dialog. Clients are told after every change that was stored.

#include <string>
#include <vector>

#include "devices/kit/io/IOManager.h"

class CNLSHelperInterface;
class CZynModelInterface;

class CIOConfigClientInterface {
public:
    virtual ~CIOConfigClientInterface() = default;
    virtual void update() = 0;
};

class CIOConfigModelInterface {
public:
    virtual ~CIOConfigModelInterface() = default;
    virtual void addClient(CIOConfigClientInterface* client) = 0;
    virtual void removeClient(CIOConfigClientInterface* client) = 0;
    virtual double getAOutLowerBound(int ch) = 0;
    virtual bool setAOutLowerBound(int ch, double value) = 0;
    virtual double getAOutUpperBound(int ch) = 0;
    virtual bool setAOutUpperBound(int ch, double value) = 0;
    // Both values of a channel in one store.
    virtual bool setAOutBounds(int ch, double lower, double upper) = 0;
    virtual std::vector<std::string> getAOutSources() = 0;
    virtual std::vector<std::string> getDOutSources() = 0;
    virtual std::string getSourceText(const std::string& key) = 0;
    virtual std::string getSourceUnit(const std::string& key) = 0;
    virtual std::string getAOutSource(int ch) = 0;
    virtual bool setAOutSource(int ch, const std::string& key) = 0;
    virtual std::string getDOutSource(int ch) = 0;
    virtual bool setDOutSource(int ch, const std::string& key) = 0;
    virtual bool testAOut(int ch, double milliAmps) = 0;
    virtual bool testDOut(int ch, bool on) = 0;
    virtual bool trimAOut(int ch, int step) = 0;
    virtual bool storeAOutTrim(int ch) = 0;
    virtual std::string getAOutDataFilter(int ch) = 0;
    virtual bool setAOutDataFilter(int ch, const std::string& filter) = 0;
    virtual std::string getDOutDataFilter(int ch) = 0;
    virtual bool setDOutDataFilter(int ch, const std::string& filter) = 0;
};

class CIOConfigModel : public CIOConfigModelInterface {
public:
    // None owned; each may be null. Texts are UTF-8 on this platform: the NLS helper is kept
    // for the callers' sake and converts nothing.
    CIOConfigModel(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls);

    void addClient(CIOConfigClientInterface* client) override;
    void removeClient(CIOConfigClientInterface* client) override;
    // The values at 4 mA and at 20 mA of a channel the IO manager holds a record for. An output
    // is driven over a rising range only (the IO manager takes no other channel from "io.xml"):
    // a value at 4 mA that is not below the value at 20 mA, or one that is not finite, is
    // refused (false, nothing stored).
    double getAOutLowerBound(int ch) override;
    bool setAOutLowerBound(int ch, double value) override;
    double getAOutUpperBound(int ch) override;
    bool setAOutUpperBound(int ch, double value) override;
    bool setAOutBounds(int ch, double lower, double upper) override;
    std::vector<std::string> getAOutSources() override { return m_aoutSources; }
    std::vector<std::string> getDOutSources() override { return m_doutSources; }
    // The short name and unit of the key's view property; empty without data model. A key
    // the unit does not know gives empty texts (and a log line).
    std::string getSourceText(const std::string& key) override;
    std::string getSourceUnit(const std::string& key) override;
    std::string getAOutSource(int ch) override;
    bool setAOutSource(int ch, const std::string& key) override;
    std::string getDOutSource(int ch) override;
    bool setDOutSource(int ch, const std::string& key) override;
    bool testAOut(int ch, double milliAmps) override;
    bool testDOut(int ch, bool on) override;
    bool trimAOut(int ch, int step) override;
    bool storeAOutTrim(int ch) override;
    std::string getAOutDataFilter(int ch) override;
    bool setAOutDataFilter(int ch, const std::string& filter) override;
    std::string getDOutDataFilter(int ch) override;
    bool setDOutDataFilter(int ch, const std::string& filter) override;

    std::vector<std::string> getAOutDataFilters() const { return m_aoutFilters; }
    std::vector<std::string> getDOutDataFilters() const { return m_doutFilters; }

protected:
    void notify();
    bool storeAOut(int ch, const AOutChannelConfig& config);
    bool storeDOut(int ch, const DOutChannelConfig& config);

    CIOManagerInterface* m_io;
    std::vector<CIOConfigClientInterface*> m_clients;
    std::vector<std::string> m_aoutSources;
    std::vector<std::string> m_doutSources;
    std::vector<std::string> m_aoutFilters;
    std::vector<std::string> m_doutFilters;
    CZynModelInterface* m_data;
    CNLSHelperInterface* m_nls;
};

// Yxolind: list kind 0 (watchdog, alarms and sample channels), 1 (watchdog and alarms, no
// sample filter), 2 (sample channels only). At most 8 sample channels are offered.
class CIOConfigModelYXO : public CIOConfigModel {
public:
    CIOConfigModelYXO(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls,
                      unsigned sampleChannels, int kind);

protected:
    void buildSourceLists(int kind, const std::vector<std::string>& analogue, int alarms);
    unsigned m_sampleChannels;
};

// Wezzit and Brundel: the Yxolind model with the lists of twelve algae classes.
class CIOConfigModelWZ : public CIOConfigModelYXO {
public:
    CIOConfigModelWZ(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls,
                     unsigned sampleChannels, int kind);
};

// The fish-tank monitor: analogue sources only, no data filter.
class CIOConfigModelJX : public CIOConfigModel {
public:
    CIOConfigModelJX(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls);
};

namespace ioconfig {
// Whether an output can be driven from `lower` at 4 mA to `upper` at 20 mA.
bool risingBounds(double lower, double upper);

// What a page refuses of a channel's values at 4 mA and at 20 mA as typed into their two
// fields, which the captions name: a text that is no number (naming its field; `upper` tells
// which), or a value at 4 mA that is not below the value at 20 mA (naming both fields).
// An empty text: the two values can be stored.
struct BoundsRefusal {
    std::string text;
    bool upper = false;
    bool notRising = false;
};
BoundsRefusal refuseBounds(const std::string& lowerText, const std::string& upperText, const std::string& lowerCaption,
                           const std::string& upperCaption);

std::vector<std::string> yxoAnalogueSources();
std::vector<std::string> wzAnalogueSources();
std::vector<std::string> jxAnalogueSources();
}  // namespace ioconfig
