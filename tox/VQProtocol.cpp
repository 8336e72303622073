/*
 * Builds the header line and the data line of the tox-test protocol from one shared column list,
 * which keeps titles and values aligned. Both builders open their own export model for the
 * requested time, then walk the columns and branch on the kind. The header uses a column's key to
 * find its title, while the data line reads type values through a warehouse and results and
 * parameters from the model's tables. A failed lookup of a title or parameter row discards the
 * whole line, whereas a missing type value merely leaves its cell empty.
 */
#include "tox/VQProtocol.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "services/ZynLanguageFormatter.h"
#include "tox/VQMeasDataWarehouse.h"
#include "tox/VeqtalExportModel.h"
#include "tox/process/VqCommands.h"

namespace {

// Each entry adds one pair of 13 columns, so the nine dilutions give 117 of the 187; changing the
// list changes the protocol's layout.
constexpr int kDilutions[] = {1, 2, 3, 4, 6, 8, 12, 16, 24};
constexpr std::uint32_t kDeviceTitle = 40206;
constexpr int kComments = 20;

// The order of the calls is the order of the cells. The sum is 1 date, 8 for std_init, 3 and 5 for
// std_ctr, 2 x 12 for the references, 5 for probe_init, 117 for the dilutions, 1 result, 2
// parameters, 20 comments and 1 device: 187.
std::vector<VQProtocolColumn> buildColumns() {
    std::vector<VQProtocolColumn> c;
    auto t = [&](const std::string& type, const std::string& key, const std::string& cell) {
        c.push_back({'T', type, key, cell});
    };
    // The cell name stays empty because the data line reads these columns from the result table by
    // their key.
    auto r = [&](const std::string& type, const std::string& key) { c.push_back({'R', type, key, {}}); };
    t("probe_init1", "DateTime", "UntersuchungsdatumVQ");
    for (const std::string init : {"std_init1", "std_init2"}) {
        t(init, init + "_conc", "Conc");
        t(init, init + "_trans", "Trans");
        t(init, init + "_genty", "Genty");
        t(init, init + "_algaevolume", "AlgenVolumen");
    }
    t("std_ctr1", "std_ctr1_conc", "Conc");
    t("std_ctr1", "std_ctr1_genty", "Genty");
    r("std_ctr1", "std_ctr1_incub");
    t("std_ctr2", "std_ctr2_conc", "Conc");
    t("std_ctr2", "std_ctr2_genty", "Genty");
    t("std_ctr2", "std_ctrresult_genty_average", "Genty_mittel");
    t("std_ctr2", "std_ctrresult_genty_diff", "Genty_diff");
    r("std_ctr2", "std_ctr2_incub");
    // A pair of inhibition measurements: A, then B with the pair's results.
    auto pair = [&](const std::string& family, bool gValue) {
        const std::string a = family + "_0", b = family + "_1";
        t(a, a + "_conc", "Conc");
        t(a, a + "_genty", "Genty");
        t(a, a + "_trans", "Trans");
        t(a, a + "_inhib", "Hemmung");
        r(a, a + "_incub");
        t(b, b + "_conc", "Conc");
        t(b, b + "_genty", "Genty");
        t(b, b + "_trans", "Trans");
        t(b, b + "_inhib", "Hemmung");
        // The pair's results are read from B's data object but titled under the family: for
        // "probe_verd4" the type is "probe_verd4_1" and the key "probe_verd4result_inhib_average".
        t(b, family + "result_inhib_average", "Hemmung_mittel");
        t(b, family + "result_genty_diff", "Genty_diff");
        // Only the dilutions have this column, so a reference pair has 12 columns and a dilution
        // pair 13.
        if (gValue) t(b, family + "result_gvalue", "GWert");
        r(b, b + "_incub");
    };
    pair("std_ref1", false);
    pair("std_ref2", false);
    t("probe_init1", "probe_init1_conc", "Conc");
    t("probe_init1", "probe_init1_trans", "Trans");
    t("probe_init1", "probe_init1_genty", "Genty");
    t("probe_init2", "probe_init2_conc", "Conc");
    t("probe_init2", "probe_init2_trans", "Trans");
    for (int n : kDilutions) pair("probe_verd" + std::to_string(n), true);
    r("", "probe_gvalue");
    c.push_back({'P', "", "hmax", "Value"});
    c.push_back({'P', "", "hmaxdate", "Value"});
    for (int i = 0; i < kComments; ++i) {
        c.push_back({'C', "probe_init1", "comment" + std::to_string(i), "Comment" + std::to_string(i)});
    }
    // Must stay last: the header skips this kind in its loop and adds the device title after it.
    c.push_back({'D', "", "", ""});
    return c;
}

// A value as a protocol cell: numbers in the classic format; null, NaN and infinities empty.
std::string cellText(const Variant& value) { return Variant(value).getAsString(std::string()); }

void warn(const char* function, const std::string& text) { ZYN_LOG(LoggerInterface::WARN, function, text); }

// A model loaded to the measurement; null when the unit has no measurement or a level fails.
std::unique_ptr<VeqtalExportModel> openExportModel(const VQProtocolSource& source, double dateTime) {
    if (!source.connection) return nullptr;
    auto model = std::make_unique<VeqtalExportModel>(source.connection);
    // A document that follows the analyser shows its unit: the tox-test unit is its pair.
    const std::string& unit = source.unitName;
    // The order matters: the unit is loaded first, then checked for measurements, and only then is
    // the one at dateTime loaded.
    if (!model->load(unit.starts_with("MND-") ? vqcmd::veqtalNameOfAnalyser(unit) : unit)) return nullptr;
    if (model->getMessungDaten().empty()) return nullptr;
    if (!model->loadMessung(dateTime)) return nullptr;
    return model;
}

}  // namespace

const std::vector<VQProtocolColumn>& vqProtocolColumns() {
    // Built on the first call and shared afterwards, so header and data line walk the very same
    // list.
    static const std::vector<VQProtocolColumn> columns = buildColumns();
    return columns;
}

std::string vqProtocolDevice(const std::string& unitName) {
    // Drops the two letters and keeps the hyphen: "VQ-12" gives "-12" and then "MND-12". Other
    // names pass unchanged, including those that already start with "MND-".
    return unitName.starts_with("VQ-") ? "MND" + unitName.substr(2) : unitName;
}

std::string vqProtocolHeader(const VQProtocolSource& source, double dateTime) {
    const char* fn = "CZyntharDoc::getVQExportHeaderData";
    auto model = openExportModel(source, dateTime);
    if (!model) return {};
    auto results = model->getDaObVQResultList();
    auto parameters = model->getDaObParameterValue();
    auto catalogue = model->getDaObVQCommentList();
    auto types = model->getDaObVQMeasurmentTypeList();
    if (!results || !parameters || !catalogue || !types) {
        warn(fn, "Es konnten nicht alle Datenobjekte aus dem VQModel zur Verfügung gestellt werden.");
        return {};
    }
    // Appends the catalogue title of a key and a TAB; for an unknown key it returns false and
    // leaves the line untouched. Without a formatTitle the catalogue text is used as it is.
    auto title = [&](const std::string& key, std::string& line) {
        const int row = catalogue->findRow("Name", Variant(key), 0);
        if (row == DataTable::notFound) return false;
        const std::string text = catalogue->getAsString(row, "Name_short", "null");
        line += source.formatTitle ? source.formatTitle(text, -1, model->getMeasurementDateTime()) : text;
        line += '\t';
        return true;
    };
    std::string line;
    for (const VQProtocolColumn& c : vqProtocolColumns()) {
        if (c.kind == 'T' || c.kind == 'R') {
            if (!title(c.key, line)) {
                warn(fn, "Feld konnte in 'ViewPropertyList' nicht gefunden werden." + c.key);
                return {};
            }
        } else if (c.kind == 'P') {
            const int row = parameters->findRow("Name_CO_ParameterValue", Variant(c.key), 0);
            if (row == DataTable::notFound) {
                warn(fn, c.key == "hmax" ? "Parameter 'hmax' konnte nicht gefunden werden.'"
                                         : "Parameter 'hmaxdatetime' konnte nicht gefunden werden.'");
                return {};
            }
            line += parameters->getValue(row, "Name_Extern_Co_ParameterValue").getAsString(std::string()) + '\t';
        } else if (c.kind == 'C') {
            if (!title(c.key, line)) {
                // Cuts off the seven letters of "comment", so "comment12" is logged as "12".
                warn(fn, "Eintrag in 'ViewPropertyList' konnte nicht gefunden werden:" + c.key.substr(7));
                return {};
            }
        }
    }
    // The 186 titles before this one each end with a TAB, so the device title closes the line
    // without one, matching the data line's 186 TABs.
    return line + ZynLanguageFormatter::getInstance()->getString(kDeviceTitle);
}

std::string vqProtocolDataLine(const VQProtocolSource& source, double dateTime) {
    const char* fn = "CZyntharDoc::OnExportVq";
    auto model = openExportModel(source, dateTime);
    if (!model) return {};
    // Declared after the model it borrows, so it is destroyed first.
    VQMeasDataWarehouse warehouse;
    warehouse.setExportModel(model.get());
    auto results = model->getDaObVQResultList();
    auto parameters = model->getDaObParameterValue();
    if (!results || !parameters) return {};

    std::string line;
    bool first = true;
    auto append = [&](const std::string& text) {
        // The flag, not an empty line, decides about the TAB: if the first cell is empty,
        // line.empty() would still hold at the second cell and a separator would be lost.
        if (!first) line += '\t';
        line += text;
        first = false;
    };
    for (const VQProtocolColumn& c : vqProtocolColumns()) {
        switch (c.kind) {
            case 'T':
            // The first column of a type makes the warehouse fetch its data object; later columns
            // of that type reuse it. A null value still appends an empty cell.
            case 'C': append(cellText(warehouse.getAsVar(c.measurementType, c.cell))); break;
            // Without a result row an empty cell is appended, so the following cells keep their
            // positions.
            case 'R': append(results->getRowCount() > 0 ? cellText(results->getValue(0, c.key)) : std::string()); break;
            case 'P': {
                const int row = parameters->findRow("Name_CO_ParameterValue", Variant(c.key), 0);
                if (row == DataTable::notFound) {
                    warn(fn, c.key == "hmax" ? "Parameter 'hmax' konnte nicht gefunden werden.'"
                                             : "Parameter 'hmaxdatetime' konnte nicht gefunden werden.'");
                    return {};
                }
                // The last argument is the fallback for a row without a usable number: 0.0 for
                // hmax, 25569.0 for hmaxdate.
                append(cellText(Variant(parameters->getAsDouble(row, "Value", c.key == "hmax" ? 0.0 : 25569.0))));
                break;
            }
            case 'D': append(vqProtocolDevice(source.unitName)); break;
            default: break;
        }
    }
    return line;
}
