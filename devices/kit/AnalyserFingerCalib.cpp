/*
 * Drives a calibration run as a table of dialogue rows and turns the answer lines into new factors
 * per LED and detector. init() has to come first, since it creates the dialogue and reads the
 * class and LED data; selectClass() then fixes unit, offset names and old factors, and start()
 * checks the input and builds the rows. The timer or the notify button feeds answers in, and the
 * rows' callbacks add up signals and choose the next row. A run that reaches done() enables Apply,
 * and apply() writes the factors under the names of the selected class.
 */
#include "devices/kit/AnalyserFingerCalib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DBCommon/Logger.h"
#include "devices/frame/ResultRecorder.h"
#include "devices/kit/CalibrationSupport.h"
#include "devices/kit/FingerCalibration.h"
#include "devices/kit/InstrumentCommands.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "devices/kit/LegacyConnectionAdapter.h"
#include "devices/kit/InstrumentTexts.h"
#include "import/KVFParameterModel.h"
#include "devices/kit/AnalyserRecord.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelSessionHandler.h"
#include "platform/Tick.h"
#include "services/ImportTransferFlag.h"
#include "services/NLSHelper.h"

namespace {

constexpr std::uint32_t kStrSelectClass = 40116;
constexpr std::uint32_t kStrEnterConcentration = 40117;
constexpr std::uint32_t kStrInsertCuvette = 33372;
constexpr std::uint32_t kStrInProgress = 33373;
// "UV LED" and "LED %u", the LED captions of the fingerprint dialog (template 359).
constexpr std::uint32_t kStrUvLed = 1035922;
constexpr std::uint32_t kStrLed = 1035923;
constexpr std::uint32_t kStrTimeout = 40119;
constexpr std::uint32_t kStrCalibrationComment = 33628;
constexpr std::size_t kMaxRows = 10;

// Eight numbers after `key` in the user's number format (the line's "." already as "," when
// that format has a decimal comma); how many were read.
int readEight(const std::string& line, const char* key, double* out) {
    // The blanks around a key matter: " C4 " is not found inside " C104 ". Without the key the
    // result is 0 and `out` is untouched, so callers compare the count with 8 before they use the
    // values as a full set.
    const auto at = line.find(key);
    if (at == std::string::npos) return 0;
    std::string rest = line.substr(at + std::strlen(key));
    std::replace(rest.begin(), rest.end(), ',', '.');
    const std::vector<double> values = instrcmd::fieldNumbers<double>(rest, 8);
    std::copy(values.begin(), values.end(), out);
    return static_cast<int>(values.size());
}

// Prints 1.3 in the current C locale and looks for the dot; "1,3" means a decimal comma. The
// constructor asks once, so a later change of locale does not reach an existing object.
bool decimalCommaFormat() {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1.3);
    return std::strchr(text, '.') == nullptr;
}

}  // namespace

using namespace instrcmd;

MNDFingerCalib::MNDFingerCalib(int dialogId, int variant, TickSource tick)
    : m_tick(tick ? tick : &platform::tickCount),
      m_variant(variant >= 0 ? variant : dialogId == 393 ? 1 : dialogId == 397 ? 2 : 0),
      m_decimalComma(decimalCommaFormat()) {}

MNDFingerCalib::~MNDFingerCalib() = default;

double MNDFingerCalib::param(const std::string& name) const {
    if (!m_model) return 0.0;
    // A missing parameter is logged by the model; its empty value counts as 0.
    return m_model->getParam(name, false).getAsDouble(0.0);
}

// For variant 1, index 10 and class 3 the name is "fingerprint_led2_class3_det1_m0"; variant 0 has
// no detector part, so index 2 gives "fingerprint_led2_class3". Index 10 would give that same name
// there, which is why callers stay below factorCount().
std::string MNDFingerCalib::fingerprintName(int index, int cls) const {
    std::string name = "fingerprint_led" + std::to_string(index % 8) + "_class" + std::to_string(cls);
    if (m_variant != 0) name += "_det" + std::to_string(index / 8) + "_m0";
    return name;
}

// The offset type comes from selectClass() and may be changed by setOffsetType() until the next
// selection. In variant 0 the indices 8 to 15 give the same names as 0 to 7.
std::string MNDFingerCalib::offsetName(int index) const {
    std::string name = std::string(m_offsetType == 1 ? "offset_ys_led" : "offset_led") + std::to_string(index % 8);
    if (m_variant != 0) name += "_det" + std::to_string(index / 8) + "_m0";
    return name;
}

bool MNDFingerCalib::init(CLegacyConnectionAdapterInterface* channel, KVFParameterModel* model,
                          CKVFDeviceImporter* importer, Client* client) {
    m_channel = channel;
    m_model = model;
    m_importer = importer;
    m_client = client;
    // The dialogue is created before the checks below, so it exists even when this method returns
    // false.
    m_dialogue = std::make_unique<calib::CalibrationDialogue>(
        channel, m_tick, calib::Reading{.dropLimit = 0, .dropAfterEnd = false, .linesPerStep = 0});
    if (!model) return false;
    const auto capabilities = static_cast<unsigned>(param("capabilities"));
    m_hasUvLed = (capabilities & 0x80u) != 0;
    // The second source is asked only when the first lacks the bit, and only when the device has
    // the value, which spares a log entry for a missing parameter.
    if (!m_hasUvLed && model->deviceValues().count("dataflags"))
        m_hasUvLed = (static_cast<unsigned>(param("dataflags")) & 0x10u) != 0;
    if (!(capabilities & 0x1u)) {
        ZYN_LOG(LoggerInterface::WARN, "MNDFingerCalibDlg::OnInitDialog", "Dialog nur für Sensorgeräte zugelassen");
        return false;
    }
    m_classNames.clear();
    for (int c = 0; c < classCount(); ++c)
        m_classNames.push_back(model->getFormattedTitle(model->getParam("algaename" + std::to_string(c), true).getAsString(""), c));
    // m_700nmLeds is handed over here and read again in resultLine(), where it decides which
    // factors are set to zero.
    m_ledLabels = KVFFingerCalibModel::ledWavelengths(model, m_700nmLeds);
    m_turbidityClasses = KVFFingerCalibModel::readSysClassList(model);
    return true;
}

// Variant 0 shows the indices 2, 3, 4, 6 and 7, and 5 with a UV LED. Variant 1 adds the same LEDs
// of the second detector (10 to 15), and variant 2 also shows LEDs 0 and 1 of both detectors.
bool MNDFingerCalib::isShown(int index) const {
    const int led = index % 8;
    return (m_variant >= 2 || (led != 0 && led != 1)) && (index < 8 || m_variant != 0) && (led != 5 || m_hasUvLed);
}

std::string MNDFingerCalib::ledLabel(int led) const {
    if (led < 0 || led > 7) return {};
    // The wavelength label; 370 nm (and a missing LED 5) keeps the label "UV LED".
    const std::string& nm = m_ledLabels[static_cast<std::size_t>(led)];
    // The caption counts from 1, so LED 0 without a wavelength is shown with the number 1.
    if (nm.empty() || nm == "0") return led == 5 ? instrumentText(kStrUvLed) : instrumentTextWith(kStrLed, {static_cast<unsigned>(led + 1)});
    return nm + " nm";
}

std::string MNDFingerCalib::title(const std::string& base) const {
    return m_inProgress && !base.empty() ? base + " - " + instrumentText(kStrInProgress) : base;
}

void MNDFingerCalib::changed() {
    if (m_client) m_client->changed();
}

void MNDFingerCalib::selectClass(int index) {
    // The new factors belong to the class they were measured for, and apply() writes them under
    // the selected class. Another selection therefore withdraws Apply; selecting the same class
    // again keeps it.
    if (index != m_selectedClass) m_applyEnabled = false;
    const bool valid = index >= 0 && index < classCount();
    m_selectedClass = valid ? index : -1;
    // The substance type also steers the run: type 1 is measured ten times, and type 2 keeps only
    // the factors of the 700 nm LEDs when turbidity classes are known.
    m_substanceType = valid && m_model ? static_cast<int>(param("isys" + std::to_string(index))) : 0;
    m_offsetType = valid && m_substanceType != 0 ? 1 : 0;
    switch (m_substanceType) {
        case 1: m_shownUnit = "r.u."; break;
        case 2: m_shownUnit = "FTU"; break;
        case 3: m_shownUnit.clear(); break;
        default: m_shownUnit = "\xC2\xB5g/l"; break;
    }
    // Cleared first, so that an invalid class, or the upper eight places in variant 0, do not show
    // the values of the class before.
    std::fill(std::begin(m_oldFactors), std::end(m_oldFactors), 0.0);
    if (valid)
        for (int i = 0; i < factorCount(); ++i) m_oldFactors[i] = param(fingerprintName(i, index));
    changed();
}

void MNDFingerCalib::start() {
    if (m_dialogue) m_dialogue->stop();
    if (m_selectedClass < 0) {
        if (m_client) m_client->showMessage(instrumentText(kStrSelectClass));
        return;
    }
    if (m_knownConcentration.refused) {
        if (m_client) m_client->showMessage(m_knownConcentration.refusal());
        return;
    }
    // The concentration is the divisor in resultLine(), so zero and negative values must not get
    // past this point; the negated comparison turns away NaN as well.
    if (!(m_knownConcentration.entered() > 0)) {
        if (m_client) m_client->showMessage(instrumentText(kStrEnterConcentration));
        return;
    }
    const std::string text = instrumentTextWith(kStrInsertCuvette, {calib::shown(m_knownConcentration.value, 2), m_shownUnit,
                                                                    m_classNames[static_cast<std::size_t>(m_selectedClass)]});
    if (m_client && !m_client->confirm(text)) return;
    m_measurementIndex = 0;
    m_applyEnabled = false;
    m_repetitions = m_substanceType == 1 ? 10 : 1;
    m_transSeconds = tenths(param("mtime_trans")) + 10L;
    // The adaptation in seconds is added to the measuring time in tenths.
    m_measureSeconds = tenths(param("mtime_f"), Tenths::WholeSeconds) + calib::whole(param("fadaptation")) + 10;
    if (!m_dialogue) return;
    // rows() turns the two limits computed above into milliseconds while it builds the table, so
    // they must be set before this call.
    m_dialogue->setRows(rows(), [this] {
        if (m_client) m_client->showMessage(instrumentText(kStrTimeout));
    });
    // When the dialogue does not start, the flags below stay as they were and the window keeps its
    // Start button.
    if (!m_dialogue->start()) {
        changed();
        return;
    }
    m_cancelEnabled = false;
    m_startShown = false;
    m_inProgress = true;
    changed();
}

// The order of the rows gives the step numbers, while the jumps go by row name. A row with an
// empty successor has its callback choose the next one. The callbacks hold `this`, which works
// because the object owns the dialogue and cannot be copied.
std::vector<DialogueRow> MNDFingerCalib::rows() {
    using calib::commandRow;
    std::vector<DialogueRow> rows = calib::preparationRows("time");
    DialogueRow time = commandRow("time", [this] { return setMeasurementTime(tenths(param("mtime_f"))); }, 30000, "results");
    // Clears the sums once per run. Repeated measurements return to "results" and not to this row,
    // so their signals add up.
    time.onAnswer = [this](const std::string&) {
        std::fill(std::begin(m_sums), std::end(m_sums), 0.0);
        m_repetition = 0;
        return DialogueNext();
    };
    DialogueRow results = commandRow("results", [] { return anyLine(measure(Measurement::CorrectedSignals)); },
                                     static_cast<std::uint32_t>(m_measureSeconds) * 1000u, "");
    // The end of a measurement, or a line that belongs to none: the run ends.
    results.expect = [](const std::string& line) {
        return line.starts_with(MeasurementEnd) || (!line.starts_with(ResultCode) && !isInterimLine(line));
    };
    results.onAnswer = [this](const std::string& line) { return measurementEnd(line); };
    // Result and interim lines do not meet `expect` and come here, so the row stays open until the
    // end line arrives.
    results.onOther = [this](const std::string& line) { resultLine(line); };
    DialogueRow capabilities = commandRow("capabilities", [] { return anyAnswer(readParameter(Capabilities)); }, 3000, "");
    capabilities.onAnswer = [this](const std::string& line) { return transmissionDecision(line); };
    DialogueRow transmission = commandRow("transmission", [] { return anyAnswer(measure(Measurement::Transmission)); },
                                          static_cast<std::uint32_t>(m_transSeconds) * 1000u, "");
    transmission.onAnswer = [this](const std::string& line) { return transmissionResult(line); };
    rows.push_back(std::move(time));
    rows.push_back(std::move(results));
    rows.push_back(std::move(capabilities));
    rows.push_back(commandRow("transmissionTime", [this] { return setMeasurementTime(tenths(param("mtime_trans"))); }, 3000,
                              "transmission"));
    rows.push_back(std::move(transmission));
    return rows;
}

void MNDFingerCalib::onSerNotify() { runStep(false); }

void MNDFingerCalib::onTimer() { runStep(true); }

void MNDFingerCalib::runStep(bool timer) {
    const int before = step();
    // step() is 0 without a dialogue too, so m_dialogue is not null after this line.
    if (before == 0 || !m_channel) return;
    m_changed = false;
    if (timer)
        m_dialogue->tick(m_decimalComma);
    else
        m_dialogue->takeAnswers();
    // A further measurement returns to the same row and leaves the step number unchanged;
    // m_changed, set by the callbacks, reports that case. The window is told once per call,
    // however many lines were taken.
    if (m_changed || step() != before) changed();
}

DialogueNext MNDFingerCalib::measurementEnd(const std::string& line) {
    m_changed = true;
    m_measurementIndex = m_repetition;
    if (!line.starts_with(MeasurementEnd)) {
        m_inProgress = false;
        return DialogueTable::kEnd;
    }
    // resultLine() has already counted the result. With ten repetitions, the end line after the
    // ninth result leads to another measurement and the one after the tenth to the capabilities.
    return m_repetition < m_repetitions ? "results" : "capabilities";
}

void MNDFingerCalib::resultLine(const std::string& line) {
    // A line of the measurement: its result is coming, the time-out runs out no more.
    m_dialogue->holdOffTimeout();
    m_measurementIndex = m_repetition;
    if (!line.starts_with(ResultCode)) return;  // 553, 551: accepted, the run waits on
    m_changed = true;
    storeMeasurement(line);
    double row[16] = {};
    double values[8] = {};
    if (readEight(line, " C104 ", values) == 8)
        for (int k = 0; k < 8; ++k) row[8 + k] = -values[k] - param(offsetName(8 + k));
    else
        std::copy(values, values + 8, row + 8);
    if (readEight(line, " C4 ", values) == 8) {
        // The signals come with a negative sign: a value of -120 with an offset of 20 gives 120 -
        // 20 = 100.
        for (int k = 0; k < 8; ++k) row[k] = -values[k] - param(offsetName(k));
        for (int i = 0; i < 16; ++i) {
            m_sums[i] += row[i];
            // The mean so far over the concentration: signals of 100 and 110 at a concentration of
            // 50 give 100 / 1 / 50 = 2, then 210 / 2 / 50 = 2.1. A result that is zero, infinite
            // or NaN is stored as 0 by the next line.
            const double f = m_sums[i] / (m_repetition + 1) / m_knownConcentration.value;
            m_newFactors[i] = std::isnormal(f) ? f : 0.0;
        }
        if (!m_turbidityClasses.empty()) {
            const bool turbidity = m_substanceType == 2;
            for (int i = 0; i < 16; ++i) {
                const bool at700 = std::find(m_700nmLeds.begin(), m_700nmLeds.end(), i % 8) != m_700nmLeds.end();
                // Type 2 keeps only the 700 nm LEDs and the other types lose them. With LED 6 as
                // the only one at 700 nm, type 2 keeps the indices 6 and 14. The sums are not
                // touched, so the next result starts from complete values.
                if (turbidity != at700) m_newFactors[i] = 0.0;
            }
        }
    }
    if (static_cast<std::size_t>(++m_repetition) > kMaxRows) m_repetition = static_cast<int>(kMaxRows);
}

DialogueNext MNDFingerCalib::transmissionDecision(const std::string& line) {
    const std::vector<int> v = fieldNumbers<int>(line, 3);
    // The transmission is measured only in variant 0 and with bit 0x20 set. In the other cases 100
    // percent is entered and the factors stay as they are, just as the correction below would give
    // exp(0) = 1.
    if (v.size() == 3 && v[1] == Capabilities && (v[2] & 0x20) && m_variant == 0) return "transmissionTime";
    std::fill(std::begin(s_transmission), std::end(s_transmission), 100.0);
    return done();
}

// Shared by all instances; transmissionResult() uses the values kept here when its line does not
// bring eight numbers.
double MNDFingerCalib::s_transmission[8] = {100, 0, 0, 0, 0, 0, 0, 0};

DialogueNext MNDFingerCalib::transmissionResult(const std::string& line) {
    double values[8] = {};
    if (readEight(line, " C9 ", values) == 8)
        for (int l = 0; l < 8; ++l)
            s_transmission[l] = param("transgradient_led" + std::to_string(l)) * (-values[l] - param("transoffset_led" + std::to_string(l)));
    const double coeff = param("transcoeff");
    // Multiplies in place, so it may run only once per run, after the last measurement. With a
    // coefficient of 0.01 and a transmission of 80 the factor grows by exp(0.2), about 1.22. Both
    // detectors take the value of the same LED.
    for (int i = 0; i < 16; ++i) m_newFactors[i] *= std::exp(coeff * (100.0 - s_transmission[i % 8]));
    double sum = 0;
    int n = 0;
    // The mean covers the five LEDs 2, 3, 4, 6 and 7, the ones variant 0 shows whether or not
    // there is a UV LED.
    for (int l = 2; l < 8; ++l) {
        if (l == 5) continue;
        sum += s_transmission[l];
        ++n;
    }
    m_meanTransmission = calib::shown(n ? sum / n : 0.0, 3);
    return done();
}

void MNDFingerCalib::storeMeasurement(const std::string& line) {
    // Storing is optional: without an importer or a database the calibration runs on and only the
    // measurement is not kept.
    if (!m_importer || m_databasePath.empty()) return;
    std::string copy = line;
    std::replace(copy.begin(), copy.end(), ',', '.');
    ImportTransferFlag goAhead;
    CZynImportModel model;
    if (!model.connect(m_databasePath)) return;
    char comment[256];
    // The text from the resources is the format, so it must take a string and then a
    // floating-point number. A longer comment is cut to 255 characters.
    std::snprintf(comment, sizeof comment, instrumentText(kStrCalibrationComment).c_str(),
                  m_classNames[static_cast<std::size_t>(m_selectedClass)].c_str(), m_knownConcentration.value);
    // The measurement goes the devices' one road, with this calibration as the session whose
    // events do not come back to it; a failed import leaves no row and the calibration goes on.
    struct Registration {
        MNDFingerCalib& calib;
        explicit Registration(MNDFingerCalib& c) : calib(c) {
            // The name is set before registering and cleared only after unregistering, so the
            // session has its name for the whole time it is registered. The recorder is declared
            // later and so is destroyed before the session is unregistered.
            calib.m_sessionName = calib.m_databasePath;
            ZynModelSessionHandler::getInstance()->registerSession(&calib);
        }
        ~Registration() {
            ZynModelSessionHandler::getInstance()->unregisterSession(&calib);
            calib.m_sessionName.clear();
        }
    } registration(*this);
    ResultRecorder recorder;
    recorder.setSession(this);
    const ResultRecorder::RunOutcome outcome = recorder.run(model, 1, [&] {
        return m_importer->importFromDeviceToModel(nullptr, &model, copy, localOleNow(),
                                                   {{"comment0", Variant(std::string(comment))}}, true);
    });
    // A line not stored leaves no trace in the reader (its count of equal times).
    m_importer->settleResultLines(outcome == ResultRecorder::RunOutcome::Published);
}

void MNDFingerCalib::stop() {
    // Set before finish(), which notifies the window; the window then reads the new button states.
    m_startShown = true;
    m_cancelEnabled = true;
    finish();
}

void MNDFingerCalib::finish() {
    if (m_dialogue) m_dialogue->stop();
    m_inProgress = false;
    changed();
}

// Called from within a row's callback, so it does not notify the window itself; runStep() does so
// once the dialogue has moved on.
DialogueNext MNDFingerCalib::done() {
    m_inProgress = false;
    m_cancelEnabled = true;
    m_startShown = true;
    m_applyEnabled = true;
    return DialogueTable::kEnd;
}

MNDFingerCalib::Result MNDFingerCalib::apply() {
    if (!m_model || m_selectedClass < 0) return NotApplied;
    std::unique_ptr<DataTable> table = m_model->getDaObParameterValueList("", 0);
    if (!table) return NotApplied;
    const int nameCol = table->getColIndex("Name_CO_ParameterValue", true);
    const int valueCol = table->getColIndex("Value", true);
    if (nameCol < 0 || valueCol < 0) return NotApplied;
    // Covers every factor of the variant, including those of LEDs without a column. Only the first
    // row with the name is written, and a name without a row is passed over.
    for (int i = 0; i < factorCount(); ++i) {
        const std::string name = fingerprintName(i, m_selectedClass);
        for (int r = 0; r < table->getRowCount(); ++r) {
            if (table->getValue(r, nameCol).getAsString("") != name) continue;
            table->setValue(r, valueCol, Variant(m_newFactors[i]));
            break;
        }
    }
    return m_model->save(table.get()) ? Applied : NotApplied;
}
