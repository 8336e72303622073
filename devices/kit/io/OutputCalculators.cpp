/*
 * Passes new measurement results on to analog outputs, relays, daily text files and the serial log
 * port. The shared reload screens the event, asks hasWork, opens a model on the event's database
 * and hands it to the derived work method, which loads the rows it needs. The handled-by mark on
 * the event keeps a calculator from processing it twice. The analog and relay calculators load
 * just the event's end time and use the last row, while the text calculator goes through the whole
 * time range. The factories registered at the end create the calculators from a session's context.
 */
#include "devices/kit/io/OutputCalculators.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <new>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "comm/SerCheck.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "devices/kit/io/IOManager.h"
#include "model/DataEvent.h"
#include "model/ImportError.h"
#include "model/ViewDefInterface.h"
#include "model/ZynModel.h"
#include "model/ZynModelSessionHandler.h"
#include "services/ImportTransferFlag.h"
#include "services/FileMatcher.h"
#include "services/ZynLanguageFormatter.h"

namespace fs = std::filesystem;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kFlags = DataEvent::DeviceData | DataEvent::TimeRange;
constexpr std::uint32_t kDateText = 40205;
constexpr std::uint32_t kTimeText = 40215;

// "channel0" to "channel7" give the channel values 1 to 8; anything else no restriction.
int filterChannel(const std::string& datafilter) {
    if (datafilter.size() == 8 && datafilter.compare(0, 7, "channel") == 0 && datafilter[7] >= '0' &&
        datafilter[7] <= '7') {
        // "channel3" gives 4, because the filter names count from 0 and the channel column from 1.
        // "channel8" and "channel10" fail the test above and give 0.
        return datafilter[7] - '0' + 1;
    }
    return 0;
}

// A unit name that names a file in the folder and nothing else.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Relay `i` follows a result; the watchdog and the sample valves are driven elsewhere.
bool followsAResult(const DOutChannelConfig& config, unsigned i) {
    // The 14 is the length of "sample_channel", so every source beginning with it is excluded,
    // whatever follows. An entry whose id differs from its index counts as not configured.
    return config.id == i && !config.src.empty() && config.src != "watchdog" && config.src.compare(0, 14, "sample_channel") != 0;
}

// Owns one file descriptor, with -1 for closed. The lock belongs to the open file, so closing it
// also lets the next writer in.
class DailyFile {
public:
    ~DailyFile() { close(); }
    // Opens for appending, other writers refused; false (and the reason) when it cannot.
    bool open(const std::string& path, std::string& reason) {
        // Lets go of the previous day's file first. After a failed open the object is therefore
        // closed, and no record can land in the wrong day.
        close();
        // O_APPEND puts each write at the current end of the file, so records of earlier runs
        // stay.
        m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            reason = std::strerror(errno);
            return false;
        }
        // LOCK_NB makes this fail at once instead of holding up the calculation until the other
        // writer is done. The lock is advisory and stops only programs that use flock too.
        if (flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            reason = "another writer holds it";
            close();
            return false;
        }
        return true;
    }
    bool isOpen() const { return m_fd >= 0; }
    bool isEmpty() const {
        struct stat st {};
        return m_fd >= 0 && fstat(m_fd, &st) == 0 && st.st_size == 0;
    }
    void write(const std::string& text) {
        std::size_t done = 0;
        // The system may take only part of the data per call, so the loop goes on from the first
        // byte not yet written. An error ends it and the rest of the text is dropped.
        while (m_fd >= 0 && done < text.size()) {
            ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        // Makes a second close, such as the one in the destructor, do nothing.
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

}  // namespace

// The function name is built from the member m_className, because the parameter has been moved
// from by then. This needs m_className to be declared before m_function.
ZynResultModelCalculatorOutput::ZynResultModelCalculatorOutput(std::string name, std::string className,
                                                               bool needsIOManager, CIOManagerInterface* io,
                                                               CActiveDeviceInterface* devices)
    : m_io(io),
      m_devices(devices),
      m_name(std::move(name)),
      m_className(std::move(className)),
      m_function(m_className + "::reload"),
      m_needsIOManager(needsIOManager) {}

void ZynResultModelCalculatorOutput::logLine(std::uint32_t module, const std::string& text) {
    LoggerInterface* log = LoggerInterface::getInstance();
    if (log->isEnabled(module)) log->log(m_className, 0, module, m_function, text);
}

// Runs the checks from cheap to costly and opens the database only when there is work. Early
// returns for events that do not concern this calculator leave the event unmarked; an abort, a
// lack of work and a failed connection mark it as handled.
void ZynResultModelCalculatorOutput::reload(DataEvent* event) {
    if (!event) return;
    if (event->isHandledBy(m_name)) return;
    // From here on, calculators that asked for the IO manager may use m_io without a null check,
    // as hasWork and work do.
    if (m_needsIOManager && !m_io) return;
    if (!event->hasFlags(kFlags)) return;
    // A cleared flag means the user has aborted the calculation. The event carries the error back
    // and is marked, so this calculator does not report it again.
    if (!ImportTransferFlag::isSet()) {
        logLine(LoggerInterface::STD, "Berechnung vom Benutzer abgebrochen.");
        event->reportError(errorCode(ImportError::CalculationAborted));
        event->addHandledBy(m_name);
        return;
    }
    if (!hasWork()) {
        event->addHandledBy(m_name);
        return;
    }
    std::unique_ptr<CZynModel> model;
    try {
        model = std::make_unique<CZynModel>();
    } catch (const std::bad_alloc&) {
        // Unlike a failed connection, this leaves the event unmarked.
        logLine(LoggerInterface::WARN, "Out of memory");
        return;
    }
    if (!model->connect(event->getDBPath())) {
        logLine(LoggerInterface::WARN, "Kann Datenbank nicht öffenen: " + event->getDBPath());
        event->addHandledBy(m_name);
        return;
    }
    work(*model, *event);
    // Reached only when work returns normally; an exception from it leaves the event unmarked.
    event->addHandledBy(m_name);
}

// Reads the last loaded row, so the caller must have loaded the model first. NaN stands for an
// unknown column, no rows or no value; known is false only for the unknown column.
double ZynResultModelCalculatorOutput::newestValue(CZynModel& model, const std::string& unitType,
                                                   const std::string& column, bool& known) {
    known = true;
    DataColumnDesc desc;
    try {
        desc = model.getDataDesc(column, 1, unitType);
    } catch (const YXOLiteException& e) {
        known = false;
        // insert reports true only for a new pair, so a wrong source is logged once per unit type
        // and column and not again with every event.
        if (m_reported.insert(unitType + "\t" + column).second) {
            logLine(LoggerInterface::ERR, "Unbekannte Ausgangsquelle '" + column + "' (" + unitType + "): " + e.what());
        }
        return kNaN;
    }
    int n = model.getNumMeasurements();
    if (n <= 0) return kNaN;
    return model.getDataAsDouble(static_cast<unsigned>(n - 1), desc.daObName, column, false, kNaN);
}

unsigned ZynResultModelCalculatorOutput::channelCount() {
    if (!m_devices) return 0;
    CZynMFCOnlineDeviceInterface* device = m_devices->getActiveDevice();
    return device ? device->getChannelCount() : 0;
}

// Lets an output follow one channel of a device with several. With "channel2" and four channels, a
// newest row of channel 3 passes and one of channel 1 does not.
bool ZynResultModelCalculatorOutput::passesFilter(CZynModel& model, const std::string& unitType,
                                                  const std::string& datafilter, unsigned count) {
    // With one channel or no known device there is nothing to tell apart, so the filter is
    // ignored.
    if (count <= 1 || datafilter.empty()) return true;
    int wanted = filterChannel(datafilter);
    if (wanted == 0) return true;
    bool known = true;
    double channel = newestValue(model, unitType, "channel", known);
    // A row without a channel value passes, so results that carry no channel still reach the
    // output.
    return std::isnan(channel) || channel == wanted;
}

ZynResultModelCalculatorAOut::ZynResultModelCalculatorAOut(CIOManagerInterface* io, CActiveDeviceInterface* devices)
    : ZynResultModelCalculatorOutput("AOutResultCalculator", "ZynResultModelCalculatorAOut", true, io, devices) {}

// Maps the bounds linearly to 4 and 20 and clamps what lies outside. With bounds 0 and 200, a
// value of 50 gives 50 / 200 * 16 + 4 = 8, and 250 gives 24, which becomes 20.
double ZynResultModelCalculatorAOut::currentFor(double value, double lower, double upper) {
    double span = upper - lower;
    // Written as a negated comparison so that NaN bounds fail too, along with equal or reversed
    // ones.
    if (!(span > 0.0) || std::isnan(value)) return kNaN;
    double current = (value - lower) / span * 16.0 + 4.0;
    if (current < 4.0) return 4.0;
    if (current > 20.0) return 20.0;
    return current;
}

bool ZynResultModelCalculatorAOut::hasWork() {
    for (unsigned i = 0; i < m_io->getAOutCount(); ++i) {
        const AOutChannelConfig config = m_io->getAOutChannel(i);
        if (config.id == i && !config.src.empty()) return true;
    }
    return false;
}

void ZynResultModelCalculatorAOut::work(CZynModel& model, DataEvent& event) {
    const std::string unitType = event.getUnitType();
    // The end time serves as both limits, so only rows at the very end of the event's range are
    // loaded.
    model.load(unitType, event.getUnitName(), event.getEndTime(), event.getEndTime(), false);
    if (model.getNumMeasurements() == 0) return;
    const unsigned count = channelCount();
    for (unsigned i = 0; i < m_io->getAOutCount(); ++i) {
        AOutChannelConfig config = m_io->getAOutChannel(i);
        if (config.id != i || config.src.empty()) continue;
        if (!passesFilter(model, unitType, config.datafilter, count)) continue;
        bool known = true;
        double current = currentFor(newestValue(model, unitType, config.src, known), config.lowerbound,
                                    config.upperbound);
        // Without a usable value the output is not touched, rather than being driven to the bottom
        // of its range.
        if (std::isnan(current)) continue;
        m_io->setAOut(i, current);
    }
}

ZynResultModelCalculatorDOut::ZynResultModelCalculatorDOut(CIOManagerInterface* io, CActiveDeviceInterface* devices)
    : ZynResultModelCalculatorOutput("DOutResultCalculator", "ZynResultModelCalculatorDOut", true, io, devices) {}

bool ZynResultModelCalculatorDOut::hasWork() {
    for (unsigned i = 0; i < m_io->getDOutCount(); ++i) {
        if (followsAResult(m_io->getDOutChannel(i), i)) return true;
    }
    return false;
}

// Same course as for the analog outputs, but any value other than zero, negative ones included,
// switches the relay on.
void ZynResultModelCalculatorDOut::work(CZynModel& model, DataEvent& event) {
    const std::string unitType = event.getUnitType();
    model.load(unitType, event.getUnitName(), event.getEndTime(), event.getEndTime(), false);
    if (model.getNumMeasurements() == 0) return;
    const unsigned count = channelCount();
    for (unsigned i = 0; i < m_io->getDOutCount(); ++i) {
        DOutChannelConfig config = m_io->getDOutChannel(i);
        if (!followsAResult(config, i)) continue;
        if (!passesFilter(model, unitType, config.datafilter, count)) continue;
        bool known = true;
        double value = newestValue(model, unitType, config.src, known);
        // NaN compares unequal to zero and would switch the relay on, so it has to be sorted out
        // first.
        if (std::isnan(value)) continue;
        m_io->setDOut(i, value != 0.0, 0);
    }
}

// Asks for no IO manager, so text results are also written where none exists.
ZynResultModelCalculatorTextOut::ZynResultModelCalculatorTextOut(CActiveDeviceInterface* devices,
                                                                 CFileMatcherInterface* files, ViewDefFactory views)
    : ZynResultModelCalculatorOutput("TextOutResultCalculator", "ZynResultModelCalculatorTextOut", false, nullptr,
                                     devices),
      m_files(files),
      m_views(std::move(views)) {}

// The suffix has 13 characters: an underscore, eight digits and ".txt". deleteOldTextResultFiles
// recognizes the files by exactly this form, so the two must change together.
std::string ZynResultModelCalculatorTextOut::dayFileName(const std::string& unitName, double oleDate) {
    std::tm tm = CSerCheck::oleDateToTm(oleDate);
    char suffix[32];
    if (std::strftime(suffix, sizeof suffix, "_%Y%m%d.txt", &tm) == 0) suffix[0] = 0;
    return unitName + suffix;
}

std::string ZynResultModelCalculatorTextOut::formatTextResultRecord(double oleDate, const std::string& line,
                                                                    const std::string& sep) {
    return CSerCheck::buildRecord(oleDate, line, sep);
}

// Without a folder in the settings, the files go next to the database: "/data/a.db" gives "/data".
std::string ZynResultModelCalculatorTextOut::resultFolder(const std::string& settingsPath, const std::string& dbPath) {
    if (!settingsPath.empty()) return settingsPath;
    return fs::path(dbPath).parent_path().string();
}

// Returns the number of files removed. An age of 0 keeps everything, and a unit name with a slash
// is refused because the pattern would then reach outside the folder.
int ZynResultModelCalculatorTextOut::deleteOldTextResultFiles(CFileMatcherInterface* files, const std::string& folder,
                                                             const std::string& unitName, unsigned maxAge) {
    if (!files || maxAge == 0 || !isPlainFileName(unitName)) return 0;
    // Whole days since the epoch in UTC, counted like the file days below so that the two can be
    // subtracted.
    const long long today = static_cast<long long>(std::time(nullptr)) / 86400;
    int deleted = 0;
    for (const std::string& candidate : files->match((fs::path(folder) / (unitName + "_????????.txt")).string())) {
        const std::string name = fs::path(candidate).filename().string();
        // The matcher's wildcards may match more than the unit's own day files.
        if (name.size() != unitName.size() + 13 || name.compare(0, unitName.size(), unitName) != 0) continue;
        // For a unit name of two characters the underscore is at index 2, the digits at 3 to 10
        // and ".txt" at the end.
        bool digits = name[unitName.size()] == '_' && name.compare(name.size() - 4, 4, ".txt") == 0;
        for (std::size_t i = unitName.size() + 1; digits && i < unitName.size() + 9; ++i) {
            digits = name[i] >= '0' && name[i] <= '9';
        }
        if (!digits) continue;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0) continue;
        // The age comes from the last modification, not from the date in the name, so a file that
        // was written to recently stays.
        const long long day = static_cast<long long>(st.st_mtime) / 86400;
        // With a maximum age of 7, a file last changed on day 100 is kept on day 107 and removed
        // on day 108. Times in the future or on the epoch's first day never count as old.
        if (day > 0 && today > day && today - day > static_cast<long long>(maxAge)) {
            // The error code form keeps a failed removal from throwing; such a file is just not
            // counted.
            std::error_code ec;
            if (fs::remove(candidate, ec)) ++deleted;
        }
    }
    return deleted;
}

// Serves the log port when text results are off. It asks the model for the newest time alone, and
// sends nothing when that is NaN or no log port exists.
void ZynResultModelCalculatorTextOut::sendNewestTime(CZynModel& model, const DataEvent& event) {
    CSerCheckInterface* logPort = m_devices ? m_devices->getLogPort() : nullptr;
    if (!logPort) return;
    const double time = model.getNewestMeasurementTimeIn(event.getUnitName(), event.getBeginTime(), event.getEndTime());
    if (std::isnan(time)) return;
    const ExportUnit format;
    const std::string record = formatTextResultRecord(time, std::string(), format.getSeparator()) + format.getEol();
    logPort->setDataLine(record, 0);
    logPort->setHeaderLine(record);
}

// Returns null when the view cannot be used, and the caller then goes on without values. format
// may already hold the view's separators even so, since it is set before the columns are counted.
// m_views must not be empty here, which work ensures.
std::unique_ptr<CViewDefInterface> ZynResultModelCalculatorTextOut::exportView(CZynModel& model, const std::string& name,
                                                                               ExportUnit& format) {
    std::unique_ptr<CViewDefInterface> view = m_views(&model);
    if (!view) return view;
    try {
        view->setViewDescription("asciiexport", name);
        format = view->getExportUnit();
        // A view without columns would give records with nothing but date and time, so it is
        // logged and dropped.
        if (view->getColumnCount() == 0) {
            logLine(LoggerInterface::ERR,
                    "Textergebnis-Ansicht '" + name + "' hat keine Spalten oder ist keine Exportansicht der Einheit");
            view.reset();
        }
    } catch (const std::exception& e) {
        logLine(LoggerInterface::ERR, std::string("Textergebnis-Ansicht '") + name + "': " + e.what());
        view.reset();
    }
    return view;
}

void ZynResultModelCalculatorTextOut::work(CZynModel& model, DataEvent& event) {
    const std::string unitType = event.getUnitType();
    const std::string unitName = event.getUnitName();
    TextResultSettings settings;
    CZynMFCOnlineDeviceInterface* device = m_devices ? m_devices->getActiveDevice() : nullptr;
    if (device) settings = device->getTextResultSettings();
    const std::string folder = resultFolder(settings.path, event.getDBPath());
    const bool plainName = isPlainFileName(unitName);
    // Only the files are given up for such a name; the log port is still served.
    if (!plainName) logLine(LoggerInterface::ERR, "Kein gültiger Dateiname für die Einheit '" + unitName + "'");
    // Text results are on for the device when it names their view: then the daily files get
    // the view's values. Without one (the default) no file is written; the log port still gets
    // the newest record, with the date and time only, for which no row is loaded.
    const bool textResults = m_views && !settings.view.empty();
    if (!textResults) sendNewestTime(model, event);
    int n = 0;
    if (textResults) {
        // The whole range is loaded because every row becomes a record, not just the newest.
        model.load(unitType, unitName, event.getBeginTime(), event.getEndTime(), false);
        n = model.getNumMeasurements();
    }
    if (n > 0) {
        const DataColumnDesc dateTime = model.getDataDesc("DateTime", 7, unitType);
        ExportUnit format;
        const std::unique_ptr<CViewDefInterface> view = exportView(model, settings.view, format);
        const std::string sep = format.getSeparator();
        const std::string eol = format.getEol();
        // Fetched once, as the same column names head each new file and the log port's header
        // line.
        const std::string names = view ? model.getAsciiExport(view.get(), false, 0x31) : std::string();
        auto* texts = ZynLanguageFormatter::getInstance();
        DailyFile file;
        std::string lastName;
        for (int i = 0; i < n; ++i) {
            const double time = model.getDataAsDouble(static_cast<unsigned>(i), dateTime.daObName, "DateTime", false, 0.0);
            const std::string name = dayFileName(unitName, time);
            // A new file is opened only when the day changes. For rows on both sides of midnight,
            // the first day's file is closed and the second one opened at the first row after it.
            if (view && plainName && name != lastName) {
                const std::string path = (fs::path(folder) / name).string();
                std::string reason;
                if (file.open(path, reason)) {
                    // Only a new or empty file gets the column header, so appending to a day
                    // already begun does not repeat it.
                    if (file.isEmpty()) {
                        const std::string header =
                            texts->getString(kDateText, false) + sep + texts->getString(kTimeText, false) + sep + names;
                        file.write(formatTextResultRecord(0.0, header, sep) + eol);
                    }
                } else {
                    logLine(LoggerInterface::ERR, "Kann Textergebnisdatei nicht öffnen: " + path + " (" + reason + ")");
                }
                // Set even when opening failed, so the error is logged once for the day and its
                // other rows do not try again.
                lastName = name;
            }
            // The export below works on the selection, so the row has to be selected before its
            // values are fetched.
            model.setSelection({static_cast<unsigned>(i)}, false);
            const std::string values = view ? model.getAsciiExport(view.get(), true, 0x34) : std::string();
            const std::string record = formatTextResultRecord(time, values, sep) + eol;
            // Closed when there is no usable view, the unit name is unfit or the day's file could
            // not be opened; the record is still built for the log port.
            if (file.isOpen()) file.write(record);
            // The log port gets just the last row of the range, however many rows went to the
            // files.
            if (i == n - 1 && m_devices) {
                if (CSerCheckInterface* logPort = m_devices->getLogPort()) {
                    unsigned channel = 0;
                    if (view) {
                        int column = view->getChannelColumn();
                        if (column != -1) {
                            double value = view->getDoubleValue(i, column);
                            // Negative or NaN values leave the channel at 0; converting them to
                            // unsigned would be undefined.
                            if (value > 0.0) channel = static_cast<unsigned>(value);
                        }
                    }
                    logPort->setDataLine(record, channel);
                    logPort->setHeaderLine(formatTextResultRecord(time, names, sep) + eol);
                }
            }
        }
    }
    // Runs even when no row was loaded or text results are off, so old files also go while nothing
    // new is written.
    deleteOldTextResultFiles(m_files, folder, unitName, settings.maxAge > 0 ? static_cast<unsigned>(settings.maxAge) : 0);
}

// The view factory is copied into the third lambda, because that lambda is called after this
// function has returned. Each factory hands out a plain new object, whose ownership passes to its
// caller.
void registerOutputCalculators(ZynResultModelCalculatorTextOut::ViewDefFactory views) {
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Outputs, 10}, [](const CalculatorContext& c) {
        return new ZynResultModelCalculatorAOut(c.ioManager, c.activeDevice);
    });
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Outputs, 20}, [](const CalculatorContext& c) {
        return new ZynResultModelCalculatorDOut(c.ioManager, c.activeDevice);
    });
    ZynModelSessionHandler::setCalculatorFactory({CalculatorStage::Outputs, 30}, [views](const CalculatorContext& c) {
        return new ZynResultModelCalculatorTextOut(c.activeDevice, c.fileMatcher, views);
    });
}
