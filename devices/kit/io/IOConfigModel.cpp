/*
 * Gives configuration views access to the output channels held by the IO manager. A setter fetches
 * the channel's whole configuration, checks the request, changes its fields and stores it back; a
 * successful store then updates the registered clients. Which source keys and filters a setter
 * accepts depends on the lists the derived models fill in their constructors. Test and trim calls
 * go straight to the manager and touch no stored channel configuration here.
 */
#include "devices/kit/io/IOConfigModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "DBCommon/Logger.h"
#include "model/ZynModelInterface.h"
#include "services/TypedNumber.h"

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned kMaxSampleChannels = 8;

template <typename T>
bool contains(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Any negative channel becomes kNoIOChannel, so setters that must not write to it test for that id
// separately.
std::uint32_t channelId(int ch) { return ch < 0 ? kNoIOChannel : static_cast<std::uint32_t>(ch); }

// "<prefix>0<suffix>" to "<prefix>(n-1)<suffix>".
void appendRange(std::vector<std::string>& out, const std::string& prefix, int n, const std::string& suffix = {}) {
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i) + suffix);
}

}  // namespace

namespace ioconfig {

// The finite test refuses infinite limits, which the comparison alone would let through. Equal
// limits are refused too: 4 and 20 pass, 5 and 5 do not.
bool risingBounds(double lower, double upper) { return std::isfinite(lower) && std::isfinite(upper) && lower < upper; }

// Checks the lower text first, then the upper, then their order, and reports only the first
// refusal. The first flag is set when the upper text is unreadable, the second when both are
// numbers but not rising, as with 20 and 4; with neither flag set, a refusal text concerns the
// lower one.
BoundsRefusal refuseBounds(const std::string& lowerText, const std::string& upperText, const std::string& lowerCaption,
                           const std::string& upperCaption) {
    const std::optional<double> lower = typednum::userInput(lowerText);
    if (!lower) return {typednum::typedRefusal(lowerCaption, lowerText), false, false};
    const std::optional<double> upper = typednum::userInput(upperText);
    if (!upper) return {typednum::typedRefusal(upperCaption, upperText), true, false};
    if (!risingBounds(*lower, *upper)) return {typednum::notBelowText(lowerCaption, upperCaption), false, true};
    return {};
}

// The keys are grouped by suffix and then by index: "conc0_f" to "conc7_f" come before "conc0_f0".
// Setters compare against these exact texts, so a key missing here cannot be assigned.
std::vector<std::string> yxoAnalogueSources() {
    std::vector<std::string> keys;
    for (const char* suffix : {"_f", "_f0", "_fm"}) appendRange(keys, "conc", 8, suffix);
    appendRange(keys, "genty", 8);
    appendRange(keys, "trans", 8);
    keys.insert(keys.end(), {"conctotal", "concactive", "gentyaverage", "transaverage"});
    for (const char* suffix : {"_f", "_f0", "_fm"}) appendRange(keys, "cellcount", 8, suffix);
    keys.insert(keys.end(), {"cellcounttotal", "channel"});
    appendRange(keys, "alarm", 8);
    keys.push_back("alarmtotal");
    for (const char* suffix : {"_f", "_f0", "_trans"}) appendRange(keys, "led", 8, suffix);
    keys.push_back("sampletemp");
    return keys;
}

// Here the concentrations, yields, cell counts and alarms run to index 11, while the transmissions
// stay at eight. The LED keys name a detector as well, such as "led0_f_det1", and have no
// transmission variant.
std::vector<std::string> wzAnalogueSources() {
    std::vector<std::string> keys;
    for (const char* suffix : {"_f", "_f0", "_fm"}) appendRange(keys, "conc", 12, suffix);
    appendRange(keys, "genty", 12);
    appendRange(keys, "trans", 8);
    keys.insert(keys.end(), {"conctotal", "concactive", "gentyaverage", "transaverage"});
    for (const char* suffix : {"_f", "_f0", "_fm"}) appendRange(keys, "cellcount", 12, suffix);
    keys.insert(keys.end(), {"cellcounttotal", "channel"});
    appendRange(keys, "alarm", 12);
    keys.push_back("alarmtotal");
    for (const char* kind : {"_f", "_f0"}) {
        for (const char* det : {"_det0", "_det1"}) appendRange(keys, "led", 8, std::string(kind) + det);
    }
    keys.push_back("sampletemp");
    return keys;
}

// Apart from "row0" to "row7" these keys carry no index.
std::vector<std::string> jxAnalogueSources() {
    std::vector<std::string> keys = {"activity", "specificactivity", "toprowcoverage"};
    appendRange(keys, "row", 8);
    keys.insert(keys.end(), {"temperature", "flowrate", "heating", "opmode", "toxalarm", "hardwarestat", "flowalarm",
                             "dooralarm", "levelalarm", "feeding"});
    return keys;
}

}  // namespace ioconfig

CIOConfigModel::CIOConfigModel(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls)
    : m_io(io), m_data(data), m_nls(nls) {}

void CIOConfigModel::addClient(CIOConfigClientInterface* client) {
    // Null and repeated registrations are ignored, so a client is updated once per change. The
    // pointers are not owned; a client has to be removed before it is destroyed.
    if (client && !contains(m_clients, client)) m_clients.push_back(client);
}

void CIOConfigModel::removeClient(CIOConfigClientInterface* client) {
    if (client) std::erase(m_clients, client);
}

void CIOConfigModel::notify() {
    // Works on a copy, so a client may add or remove clients from inside update() without
    // disturbing the loop.
    const auto clients = m_clients;
    for (CIOConfigClientInterface* client : clients) client->update();
}

// The callers have already tested m_io. Clients hear of a change only when the manager accepted
// it.
bool CIOConfigModel::storeAOut(int ch, const AOutChannelConfig& config) {
    bool stored = m_io->setAOutChannel(channelId(ch), config);
    if (stored) notify();
    return stored;
}

bool CIOConfigModel::storeDOut(int ch, const DOutChannelConfig& config) {
    bool stored = m_io->setDOutChannel(channelId(ch), config);
    if (stored) notify();
    return stored;
}

double CIOConfigModel::getAOutLowerBound(int ch) {
    if (!m_io) return kNaN;
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    // An id other than the requested one means the manager has no configuration for this channel;
    // NaN then tells it apart from a real bound of zero.
    return c.id == channelId(ch) ? c.lowerbound : kNaN;
}

double CIOConfigModel::getAOutUpperBound(int ch) {
    if (!m_io) return kNaN;
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    return c.id == channelId(ch) ? c.upperbound : kNaN;
}

// The new value is checked against the upper bound in force. To move a range from 0..10 to 20..30,
// use setAOutBounds, because a lower bound of 20 alone is refused against 10.
bool CIOConfigModel::setAOutLowerBound(int ch, double value) {
    if (!m_io) return false;
    return setAOutBounds(ch, value, m_io->getAOutChannel(channelId(ch)).upperbound);
}

bool CIOConfigModel::setAOutUpperBound(int ch, double value) {
    if (!m_io) return false;
    return setAOutBounds(ch, m_io->getAOutChannel(channelId(ch)).lowerbound, value);
}

bool CIOConfigModel::setAOutBounds(int ch, double lower, double upper) {
    if (!m_io || !ioconfig::risingBounds(lower, upper)) return false;
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    // Bounds are changed only on a channel that already has a configuration; unlike setAOutSource,
    // this does not start one.
    if (c.id != channelId(ch)) return false;
    c.lowerbound = lower;
    c.upperbound = upper;
    return storeAOut(ch, c);
}

std::string CIOConfigModel::getSourceText(const std::string& key) {
    if (!m_data) return {};
    try {
        return m_data->getDataDesc(key, 1, m_data->getUnitType()).shortName;
    } catch (const std::exception& e) {
        // A failed lookup is logged and gives an empty text, so one unknown key does not stop a
        // view from listing the others.
        ZYN_LOG(LoggerInterface::WARN, "CIOConfigModel::getSourceText", e.what());
        return {};
    }
}

std::string CIOConfigModel::getSourceUnit(const std::string& key) {
    if (!m_data) return {};
    try {
        return m_data->getDataDesc(key, 1, m_data->getUnitType()).unitText;
    } catch (const std::exception& e) {
        ZYN_LOG(LoggerInterface::WARN, "CIOConfigModel::getSourceUnit", e.what());
        return {};
    }
}

std::string CIOConfigModel::getAOutSource(int ch) {
    if (!m_io) return {};
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    // Empty can mean either no configuration or a channel with no source assigned.
    return c.id == channelId(ch) ? c.src : std::string();
}

std::string CIOConfigModel::getDOutSource(int ch) {
    if (!m_io) return {};
    DOutChannelConfig c = m_io->getDOutChannel(channelId(ch));
    return c.id == channelId(ch) ? c.src : std::string();
}

bool CIOConfigModel::setAOutSource(int ch, const std::string& key) {
    if (!m_io) return false;
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    // A channel without a configuration gets its id here, so assigning a source is what first sets
    // it up. A negative channel other than -1 still maps to kNoIOChannel and is refused by the
    // next test.
    if (c.id == kNoIOChannel && ch != -1) c.id = channelId(ch);
    if (c.id != channelId(ch) || c.id == kNoIOChannel) return false;
    // The empty key is accepted without being listed, which is how a source is cleared.
    if (!key.empty() && !contains(m_aoutSources, key)) return false;
    c.src = key;
    return storeAOut(ch, c);
}

// Follows the same steps as setAOutSource but checks against the digital list, so a measured value
// such as "conc0_f" is refused for a relay.
bool CIOConfigModel::setDOutSource(int ch, const std::string& key) {
    if (!m_io) return false;
    DOutChannelConfig c = m_io->getDOutChannel(channelId(ch));
    if (c.id == kNoIOChannel && ch != -1) c.id = channelId(ch);
    if (c.id != channelId(ch) || c.id == kNoIOChannel) return false;
    if (!key.empty() && !contains(m_doutSources, key)) return false;
    c.src = key;
    return storeDOut(ch, c);
}

std::string CIOConfigModel::getAOutDataFilter(int ch) {
    if (!m_io) return {};
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    return c.id == channelId(ch) ? c.datafilter : std::string();
}

std::string CIOConfigModel::getDOutDataFilter(int ch) {
    if (!m_io) return {};
    DOutChannelConfig c = m_io->getDOutChannel(channelId(ch));
    return c.id == channelId(ch) ? c.datafilter : std::string();
}

bool CIOConfigModel::setAOutDataFilter(int ch, const std::string& filter) {
    if (!m_io) return false;
    AOutChannelConfig c = m_io->getAOutChannel(channelId(ch));
    // The channel must already be configured, so its source is set before its filter. Unlike a
    // source, an empty filter passes only because it is itself an entry of the list.
    if (c.id != channelId(ch) || c.id == kNoIOChannel || !contains(m_aoutFilters, filter)) return false;
    c.datafilter = filter;
    return storeAOut(ch, c);
}

bool CIOConfigModel::setDOutDataFilter(int ch, const std::string& filter) {
    if (!m_io) return false;
    DOutChannelConfig c = m_io->getDOutChannel(channelId(ch));
    if (c.id != channelId(ch) || c.id == kNoIOChannel || !contains(m_doutFilters, filter)) return false;
    c.datafilter = filter;
    return storeDOut(ch, c);
}

bool CIOConfigModel::testAOut(int ch, double milliAmps) {
    // The sign is tested before the cast, which would turn -1 into a huge channel number. The
    // output is driven without storing anything or updating clients.
    return m_io && ch >= 0 && m_io->setAOut(static_cast<unsigned>(ch), milliAmps);
}

bool CIOConfigModel::testDOut(int ch, bool on) { return m_io && ch >= 0 && m_io->setDOut(static_cast<unsigned>(ch), on, 0); }

bool CIOConfigModel::trimAOut(int ch, int step) { return m_io && ch >= 0 && m_io->trimAOut(static_cast<unsigned>(ch), step); }

bool CIOConfigModel::storeAOutTrim(int ch) { return m_io && ch >= 0 && m_io->storeAOutTrim(static_cast<unsigned>(ch)); }

CIOConfigModelYXO::CIOConfigModelYXO(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls,
                                     unsigned sampleChannels, int kind)
    : CIOConfigModel(io, data, nls), m_sampleChannels(std::min(sampleChannels, kMaxSampleChannels)) {
    // The channel count is already limited to eight at this point, and the lists below are sized
    // by it.
    buildSourceLists(kind, ioconfig::yxoAnalogueSources(), 8);
}

// Kind 2 leaves out the watchdog and the alarms, kind 1 leaves out the sample channels and their
// filters, and other values get both. With kind 0, eight alarms and two sample channels, the
// digital list has 1 + 8 + 1 + 2 = 12 keys and each filter list has the empty entry, "channel0"
// and "channel1".
void CIOConfigModelYXO::buildSourceLists(int kind, const std::vector<std::string>& analogue, int alarms) {
    m_aoutSources = analogue;
    // Lists are replaced, not extended, because a derived constructor runs this a second time on
    // the same object.
    m_doutSources.clear();
    if (kind != 2) {
        m_doutSources.push_back("watchdog");
        appendRange(m_doutSources, "alarm", alarms);
        m_doutSources.push_back("alarmtotal");
    }
    m_aoutFilters = {""};
    m_doutFilters = {""};
    if (kind != 1) {
        for (unsigned i = 0; i < m_sampleChannels; ++i) {
            m_doutSources.push_back("sample_channel" + std::to_string(i));
            m_aoutFilters.push_back("channel" + std::to_string(i));
            m_doutFilters.push_back("channel" + std::to_string(i));
        }
    }
}

CIOConfigModelWZ::CIOConfigModelWZ(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls,
                                   unsigned sampleChannels, int kind)
    : CIOConfigModelYXO(io, data, nls, sampleChannels, kind) {
    // The base constructor has already built the lists with eight alarms; this call replaces them
    // with the wider key set and twelve alarms.
    buildSourceLists(kind, ioconfig::wzAnalogueSources(), 12);
}

CIOConfigModelJX::CIOConfigModelJX(CIOManagerInterface* io, CZynModelInterface* data, CNLSHelperInterface* nls)
    : CIOConfigModel(io, data, nls) {
    // Only the analogue sources are set here; the digital sources and both filter lists stay as
    // the base class made them.
    m_aoutSources = ioconfig::jxAnalogueSources();
}
