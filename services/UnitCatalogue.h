#pragma once
// The unit types the program knows, one row each: the code stored as "unittype", the device
// family whose control serves it, and what the program offers for it (its measurement panel,
// how F5 starts it, the panels and commands of the main window, its simulated instrument). It
// is the one list of unit codes: whoever asks "which unit types" or "what does this one get"
// reads it instead of naming codes. The rows stand in the order the program lists the unit
// types (the default views follow it).

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace units {

// How F5 (and the automatic start) starts the measurement of a unit type.
enum class StartRoad {
    Measure,       // the control measures
    BatchMeasure,  // the control measures, with the batch panel's two options while that panel shows
    Window,        // the control's window runs the measurements: F5 and the program's start show it
};

// The main window's device panels a unit type offers besides its measurement panel.
enum Panels : unsigned {
    NoPanels = 0,
    BatchPanel = 1,  // "ToolBar_batch"
    ModePanel = 2,   // "ToolBar_mmode"
};

// Which of the turbidity corrections of the parameter memory a unit's instrument keeps.
enum class Turbidity {
    None,
    Probe,         // one detector with LED mitigation ("kv")
    TwoDetector,   // reflection and mitigation per detector ("hdr")
    Online,        // reflection a/b and mitigation per LED ("mnd", "yxo")
    Compensation,  // offset, gradient and compensation per detector
};

// The IO outputs' options sheet of a unit type.
enum class IoSheet {
    Plain,
    Yxolind,       // the online analyser's sources, relays on the MCU port on a sheet of their own
    Wezzit,        // the two-detector analyser's sources, alike
    TwoChannel,    // the two-detector analyser's sources, one sheet for every output
    FishTank,      // the fish-tank monitor's sources
};

// Which measurements of a unit type get their result rows computed when a document lacks them.
enum class MissingResults {
    None,
    Every,             // every measurement
    WithParameterSet,  // a measurement without a parameter set gets no result row
};

// Which of the analysers' result calculators computes a unit type's results.
enum class AnalyserResults {
    None,
    OneDetector,  // the Mendalor's: fits over the LEDs of one detector
    TwoDetector,  // the Nequira's: fits over sixteen LED rows of two detectors
};

struct UnitType {
    std::string_view code{};     // "kv"
    std::string_view family{};   // the device family that makes its control ("probe")
    std::string_view product{};  // "Kavrelscope"
    std::string_view listCode{};  // names its lists: "ResultKVList"
    // The unit type whose control F5 makes: a probe's is "kv" for both probes.
    std::string_view controlCode{};
    // The measurement panel: the main window's toolbar "ToolBar_<panel>".
    std::string_view panel{};
    std::string_view settingsFile{};    // "kv.xml"
    std::string_view demoConnection{};  // the connection text of the simulated instrument ("DEMO")
    StartRoad start = StartRoad::Measure;
    unsigned panels = NoPanels;
    // The command that shows the control's window ("Tools > Kavrelscope Panel"); 0: none.
    int connectCommand = 0;
    // The Window menu's entries while the unit type is configured (0: none).
    std::array<int, 2> windowCommands{};
    // The progress of a measurement shows on the analyser panel ("ToolBar_mnd"); false for a
    // control that shows it on a panel of its own.
    bool panelProgress = true;
    // An instrument of the unit type can answer the device search (and the program then offers
    // to switch to its unit type).
    bool searchable = true;
    // The control's session lives in the document it measures into: closing that document asks
    // the control and ends it (made again for the next document).
    bool sessionInDocument = false;
    // The unit keeps parameter sets in the database.
    bool parameterSets = true;
    // "measurementinterval" written at the program's first start.
    int firstMeasurementInterval = 5;
    // A unit named after the instrument it runs on: a name that starts with `instrumentPrefix`
    // is the unit `unitPrefix` + the rest ("MND-03-07" is "VQ-03-07"); empty: the name as found.
    std::string_view instrumentPrefix{};
    std::string_view unitPrefix{};
    // Its measurements keep raw data ("RawData<listCode>List").
    bool rawData = true;
    // Its data files (".kvf") are imported by File > Import.
    bool kvfFiles = false;
    // Its documents offer the depth filter.
    bool depthFilter = false;
    // The user can calculate its results again with other parameters.
    bool recalculation = false;
    // Its lists are split by the result's sample channel.
    bool resultChannels = false;
    // The analysers' result calculator of its measurements.
    AnalyserResults analyserResults = AnalyserResults::None;
    // Its results carry the alarms of its "<code>_alarm" parameter set.
    bool alarmSet = false;
    // Its concentrations and cell counts take their units from its "<code>_dimension" set.
    bool dimensionSets = false;
    // The instrument measures with two detectors.
    bool twoDetectors = false;
    Turbidity turbidity = Turbidity::None;
    IoSheet ioSheet = IoSheet::Plain;
    MissingResults missingResults = MissingResults::None;
    // The analyser whose parameter sets an analyser fit of the unit reads; empty: the
    // catalogue's `kAnalyserFitCode`.
    std::string_view fitSets{};
    // The resource id of its parameter-memory layout ("PARAMCONFIG"); 0: none.
    int layoutId = 0;
    // The unit type whose layout file it shares (resources/units/<code>/paramconfig.txt);
    // empty: its own.
    std::string_view layoutOf{};
    // The depth filter also thins its fittings.
    bool depthFilterFittings = false;
    // The import model hands its raw data to a calculator (`getRawDataDaOb`).
    bool rawDataToCalculators = false;
    // Its parameter sets are the instrument's and only shown: the parameter manager offers no
    // instrument, no templates and no editing of their values.
    bool shownParameterSets = false;
    // The parameter manager offers the parameter matrix (to the two highest access levels).
    bool parameterMatrix = false;
    // The Recalc page offers a copy of a set to the administrator only.
    bool recalcCopyForDevelopers = false;
    // Its measurements are tied to measurements of the analyser it runs on and are deleted
    // with their ties.
    bool measurementTies = false;
    // The list view's popup offers the tox-test export.
    bool toxExport = false;
    // The unit type of the analyser its measurements are tied to ("mnd"): archived with them;
    // empty: none.
    std::string_view tiedTo{};
    // Its own data files, with this extension, are imported by File > Import of its files;
    // empty: none.
    std::string_view dataFiles{};
    // The refit's parameter sheet offers a copy of a set.
    bool refitCopy = false;
    // File > Export (KMZ) is offered for its loaded measurements.
    bool kmzExport = false;

    // "ToolBar_kv".
    std::string panelName() const { return "ToolBar_" + std::string(panel); }
    // The unit's name for the name an instrument reported.
    std::string unitNameOf(const std::string& reported) const {
        if (instrumentPrefix.empty() || !reported.starts_with(instrumentPrefix)) return reported;
        return std::string(unitPrefix) + reported.substr(instrumentPrefix.size());
    }
    // The instrument's name for the unit's name: the reverse of `unitNameOf`.
    std::string instrumentNameOf(const std::string& unitName) const {
        if (unitPrefix.empty() || !unitName.starts_with(unitPrefix)) return unitName;
        return std::string(instrumentPrefix) + unitName.substr(unitPrefix.size());
    }
};

inline constexpr std::string_view kDemo = "name:DEMO;baudrate:19200";

// The catalogue.
inline constexpr auto kUnitTypes = std::to_array<UnitType>({
    {.code = "wd", .family = "handheld", .product = "Wendrik", .listCode = "WD", .controlCode = "wd", .panel = "wd",
     .settingsFile = "wd.xml", .demoConnection = kDemo, .connectCommand = 33110,
     .missingResults = MissingResults::Every, .layoutId = 329,
     .rawDataToCalculators = true, .shownParameterSets = true, .dataFiles = "wd", .kmzExport = true},
    {.code = "gw", .family = "handheld", .product = "Gowrin", .listCode = "GW", .controlCode = "gw", .panel = "wd",
     .settingsFile = "gw.xml", .demoConnection = kDemo, .connectCommand = 33394, .recalculation = true,
     .missingResults = MissingResults::Every, .layoutId = 233,
     .rawDataToCalculators = true, .shownParameterSets = true, .recalcCopyForDevelopers = true, .kmzExport = true},
    {.code = "kv", .family = "probe", .product = "Kavrelscope", .listCode = "KV", .controlCode = "kv", .panel = "kv",
     .settingsFile = "kv.xml", .demoConnection = kDemo, .connectCommand = 33272, .kvfFiles = true, .depthFilter = true, .recalculation = true,
     .dimensionSets = true, .turbidity = Turbidity::Probe, .missingResults = MissingResults::WithParameterSet, .layoutId = 352,
     .depthFilterFittings = true, .rawDataToCalculators = true, .parameterMatrix = true, .refitCopy = true},
    {.code = "hdr", .family = "probe", .product = "Hadrell", .listCode = "HDR", .controlCode = "kv", .panel = "kv",
     .settingsFile = "kv.xml", .demoConnection = kDemo, .connectCommand = 33272, .kvfFiles = true, .depthFilter = true, .recalculation = true,
     .dimensionSets = true, .twoDetectors = true, .turbidity = Turbidity::TwoDetector,
     .missingResults = MissingResults::WithParameterSet, .layoutId = 391, .refitCopy = true},
    {.code = "mnd", .family = "labanalyser", .product = "Mendalor", .listCode = "MND", .controlCode = "mnd",
     .panel = "mnd", .settingsFile = "mnd.xml", .demoConnection = kDemo, .panels = ModePanel,
     .connectCommand = 33341, .firstMeasurementInterval = 720, .recalculation = true,
     .analyserResults = AnalyserResults::OneDetector, .dimensionSets = true,
     .turbidity = Turbidity::Online, .missingResults = MissingResults::WithParameterSet, .fitSets = "mnd", .layoutId = 196, .parameterMatrix = true,
     .refitCopy = true},
    {.code = "nqu", .family = "labanalyser", .product = "Nequira", .listCode = "NQU", .controlCode = "nqu",
     .panel = "mnd", .settingsFile = "mnd.xml", .demoConnection = kDemo, .panels = ModePanel,
     .firstMeasurementInterval = 720, .recalculation = true, .analyserResults = AnalyserResults::TwoDetector,
     .dimensionSets = true, .twoDetectors = true,
     .turbidity = Turbidity::Compensation, .missingResults = MissingResults::WithParameterSet, .fitSets = "nqu", .layoutId = 395,
     .refitCopy = true},
    {.code = "yxo", .family = "online", .product = "Yxolind", .listCode = "YXO", .controlCode = "yxo", .panel = "mnd",
     .settingsFile = "yxo.xml", .demoConnection = kDemo, .start = StartRoad::BatchMeasure,
     .panels = BatchPanel | ModePanel, .recalculation = true, .resultChannels = true,
     .analyserResults = AnalyserResults::OneDetector, .alarmSet = true, .dimensionSets = true,
     .turbidity = Turbidity::Online, .ioSheet = IoSheet::Yxolind, .missingResults = MissingResults::WithParameterSet, .layoutId = 220},
    {.code = "wz", .family = "online", .product = "Wezzit", .listCode = "WZ", .controlCode = "wz", .panel = "mnd",
     .settingsFile = "yxo.xml", .demoConnection = kDemo, .start = StartRoad::BatchMeasure, .panels = ModePanel,
     .recalculation = true, .resultChannels = true, .analyserResults = AnalyserResults::TwoDetector,
     .alarmSet = true, .dimensionSets = true, .twoDetectors = true,
     .turbidity = Turbidity::Compensation, .ioSheet = IoSheet::Wezzit, .missingResults = MissingResults::WithParameterSet, .layoutId = 399, .layoutOf = "nqu"},
    {.code = "brund", .family = "online", .product = "Brundel", .listCode = "BRUND", .controlCode = "brund",
     .panel = "mnd", .settingsFile = "yxo.xml", .demoConnection = kDemo, .start = StartRoad::BatchMeasure,
     .panels = ModePanel, .recalculation = true, .resultChannels = true,
     .analyserResults = AnalyserResults::TwoDetector, .twoDetectors = true,
     .turbidity = Turbidity::Compensation, .ioSheet = IoSheet::TwoChannel,
     .missingResults = MissingResults::WithParameterSet, .layoutId = 399, .layoutOf = "nqu"},
    {.code = "jx", .family = "fishtank", .product = "Jaxtern", .listCode = "JX", .controlCode = "jx", .panel = "jx",
     .settingsFile = "jx.xml", .demoConnection = kDemo, .windowCommands = {33674, 33675}, .panelProgress = false,
     .ioSheet = IoSheet::FishTank, .missingResults = MissingResults::WithParameterSet},
    {.code = "vq", .family = "tox", .product = "Veqtal", .listCode = "VEQTAL", .controlCode = "vq", .panel = "vq",
     .settingsFile = "vq.xml", .demoConnection = kDemo, .start = StartRoad::Window, .connectCommand = 33368,
     .searchable = false, .sessionInDocument = true, .parameterSets = false, .instrumentPrefix = "MND-",
     .unitPrefix = "VQ-", .rawData = false, .fitSets = "mnd", .measurementTies = true, .toxExport = true,
     .tiedTo = "mnd"},
});

// Every row, in the program's order.
constexpr std::span<const UnitType> all() { return kUnitTypes; }

// The row of a code, or null for a code that is none ("null", "").
constexpr const UnitType* find(std::string_view code) {
    for (const UnitType& unit : kUnitTypes) {
        if (unit.code == code) return &unit;
    }
    return nullptr;
}

// The unit type whose measurements are tied to those of the analyser `analyserCode`, or null.
constexpr const UnitType* tiedUnitOf(std::string_view analyserCode) {
    for (const UnitType& unit : kUnitTypes) {
        if (!unit.tiedTo.empty() && unit.tiedTo == analyserCode) return &unit;
    }
    return nullptr;
}

constexpr bool isUnitCode(std::string_view code) { return find(code) != nullptr; }

// Whether the measurements of another unit type are tied to those of `code`.
constexpr bool holdsTies(std::string_view code) { return tiedUnitOf(code) != nullptr; }

// The unit type whose own data files File > Import reads, or null.
constexpr const UnitType* dataFilesUnit() {
    for (const UnitType& unit : kUnitTypes) {
        if (!unit.dataFiles.empty()) return &unit;
    }
    return nullptr;
}

// The parameter sets an analyser fit reads for a unit type without its own (`fitSets`).
inline constexpr std::string_view kAnalyserFitCode = "mnd";

// The analyser whose parameter sets a fit of the unit type reads.
constexpr std::string_view fitSetsOf(std::string_view code) {
    const UnitType* unit = find(code);
    return unit && !unit->fitSets.empty() ? unit->fitSets : kAnalyserFitCode;
}

constexpr Turbidity turbidityOf(std::string_view code) {
    const UnitType* unit = find(code);
    return unit ? unit->turbidity : Turbidity::None;
}

// The unit type a program without settings starts with.
inline constexpr std::string_view kDefaultCode = "kv";

}  // namespace units
