/*
 * Copies the result rows of the model's unit and time range into memory and serves them by row and
 * column. The constructor does all the loading; afterwards the getters read only the copies and
 * the table of KMZ exports. That table is read from the unit resources once and decides which unit
 * types can be exported and with which columns. A getter that fails returns false and leaves its
 * output argument untouched.
 */
#include "model/ZynExportContainer.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "model/ZynModel.h"
#include "resources/UnitFiles.h"
#include "services/NLSHelper.h"

namespace {
void outOfRange(const char* operation, const std::string& text) {
    ZYN_LOG(LoggerInterface::WARN, std::string("ZynExportContainer::") + operation, text);
}
}  // namespace

ZynExportContainer::ZynExportContainer(const std::string& filePath, CZynModelInterface* model, int deviceType,
                                       CNLSHelperInterface* converter)
    : m_filePath(filePath), m_deviceType(deviceType), m_converter(converter) {
    if (model) buildContainerFromZynModel(model);
}

namespace {

// A unit type's KMZ export as its resources give it.
struct KmzExport {
    std::string code;
    std::string form;
    // Above 0 once read, because deviceTypeOf answers 0 for a unit type without an export.
    int deviceType = 0;
    std::vector<std::string> columns;
};

constexpr const char* kKmzFile = "kmz.txt";

std::vector<KmzExport> readKmzExports() {
    std::vector<KmzExport> out;
    for (const std::string& code : resources::unitCodesWith(kKmzFile)) {
        KmzExport e{code, {}, 0, {}};
        for (const resources::UnitRecord& r : resources::unitRecords(code, kKmzFile)) {
            const std::string& key = r.fields[0];
            if (r.fields.size() != 2) YXO_THROW("ZynExportContainer", r.where + ": expected one value for " + key);
            if (key == "form") {
                e.form = r.fields[1];
            } else if (key == "devicetype") {
                // Text that is no number becomes 0 here, which the check after the loop rejects.
                e.deviceType = std::atoi(r.fields[1].c_str());
            } else if (key == "columns") {
                // Names are separated by white space, and their order becomes the column order of
                // the container.
                std::istringstream names(r.fields[1]);
                for (std::string name; names >> name;) e.columns.push_back(name);
            } else {
                YXO_THROW("ZynExportContainer", r.where + ": unknown line " + key);
            }
        }
        if (e.form.empty() || e.deviceType <= 0 || e.columns.empty())
            YXO_THROW("ZynExportContainer", code + "/" + kKmzFile + ": form, device type and columns are needed");
        out.push_back(std::move(e));
    }
    return out;
}

const std::vector<KmzExport>& kmzExports() {
    // Read on the first call and kept until the process ends, so pointers from kmzExportOf stay
    // valid. If reading throws, nothing is kept and the next call reads again.
    static const std::vector<KmzExport> exports = readKmzExports();
    return exports;
}

const KmzExport* kmzExportOf(const std::string& unitType) {
    for (const KmzExport& e : kmzExports()) {
        if (e.code == unitType) return &e;
    }
    return nullptr;
}

}  // namespace

std::vector<std::string> ZynExportContainer::columnsOf(int deviceType) {
    // The requested type is searched first, then type 1. If no export has number 7, for example,
    // the second pass returns the columns of type 1; without that one too the result is empty.
    for (int type : {deviceType, 1}) {
        for (const KmzExport& e : kmzExports()) {
            if (e.deviceType == type) return e.columns;
        }
    }
    return {};
}

int ZynExportContainer::deviceTypeOf(const std::string& unitType) {
    const KmzExport* e = kmzExportOf(unitType);
    return e ? e->deviceType : 0;
}

std::string ZynExportContainer::exportFormOf(const std::string& unitType) {
    const KmzExport* e = kmzExportOf(unitType);
    return e ? e->form : std::string();
}

void ZynExportContainer::buildContainerFromZynModel(CZynModelInterface* model) {
    const char* fn = "ZynExportContainer::buildContainerFromZynModel";
    const double from = model->getSelectFrom();
    const double to = model->getSelectTo();
    m_unitName = model->getUnitName();
    m_unitType = model->getUnitTypeOfUnit("");
    m_unitTypeText = model->getUnitTypeText();
    SQLiteDBConnection* connection = model->getConnection();
    // The model's unit type decides whether there is anything to export, while m_deviceType only
    // picks the columns below. The names read above stay set on the early returns, so such a
    // container has texts but no rows or columns.
    if (deviceTypeOf(m_unitType) == 0) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Funktion z.Zt. nur für den Gerätetyp 'wd' implementiert. Aktueller Gerätetyp : " + m_unitType);
        return;
    }
    if (!connection) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Es konnte keine gültige DBConnection vom verwendeten Model ermittelt werden. ");
        return;
    }
    const std::string listName = "Result" + CZynModel::unitListCode(m_unitType) + "List";
    auto table = SQLiteDBFacade::getInstance()->getDataTable(
        listName, {Variant(m_unitName), Variant(from), Variant(to), Variant(true)});
    if (!table->load(connection)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Es konnte keine gültige Datenbankverbindung aufgebaut werden. ");
        return;
    }
    const std::vector<std::string> columns = columnsOf(m_deviceType);
    std::vector<int> indexes;
    // A column the list lacks gets a negative index and becomes a null cell in each row, which
    // keeps cells and titles at the same positions.
    for (const auto& c : columns) indexes.push_back(table->getColIndex(c, true));
    m_rows.reserve(static_cast<std::size_t>(table->getRowCount()));
    for (int r = 0; r < table->getRowCount(); ++r) {
        std::vector<Variant> row;
        row.reserve(columns.size());
        for (int index : indexes) row.push_back(index < 0 ? Variant() : table->getValue(r, index));
        m_rows.push_back(std::move(row));
    }
    // The three lists grow together, one entry per column, so one column number fits them and the
    // cells of a row. getColCount relies on this.
    for (const auto& c : columns) {
        DataColumnDesc desc = model->getDataDesc(c, 7, m_unitType);
        m_colTitles.push_back(desc.shortName);
        m_tecColTitles.push_back(c);
        m_colDimensions.push_back(desc.unitText);
    }
}

std::string ZynExportContainer::display(const std::string& text) const {
    // Texts are stored as the model gave them and converted at each read; without a converter they
    // pass unchanged.
    return m_converter ? m_converter->acpToUtf8(text) : text;
}

bool ZynExportContainer::column(unsigned col, const char* operation) const {
    if (col < getColCount()) return true;
    outOfRange(operation, "Out of Range: col=" + std::to_string(col));
    return false;
}

const Variant* ZynExportContainer::cell(unsigned row, unsigned col, const char* operation, bool nullAllowed) const {
    if (row < getRowCount() && col < getColCount()) {
        const Variant& v = m_rows[row][col];
        // A null cell inside the range also falls through to the "Out of Range" line below unless
        // the caller allows nulls.
        if (nullAllowed || !v.isNull()) return &v;
    }
    outOfRange(operation, "Out of Range: raw=" + std::to_string(row) + ", col=" + std::to_string(col));
    return nullptr;
}

bool ZynExportContainer::getTecColTitle(unsigned col, std::string& out) const {
    if (!column(col, "getTecColTitle")) return false;
    out = m_tecColTitles[col];
    return true;
}

bool ZynExportContainer::getColTitle(unsigned col, std::string& out) const {
    if (!column(col, "getColTitle")) return false;
    out = display(m_colTitles[col]);
    return true;
}

bool ZynExportContainer::getColDimension(unsigned col, std::string& out) const {
    if (!column(col, "getColDimension")) return false;
    out = display(m_colDimensions[col]);
    return true;
}

bool ZynExportContainer::isFieldNull(unsigned row, unsigned col, bool& out) const {
    const Variant* v = cell(row, col, "isFieldNull", true);
    if (!v) return false;
    out = v->isNull();
    return true;
}

bool ZynExportContainer::getAsDbl(unsigned row, unsigned col, double& out) const {
    const Variant* v = cell(row, col, "getAsDbl", false);
    if (!v) return false;
    // A value that cannot be read as a number throws; the caller gets false and a WARN line
    // instead.
    try {
        out = v->getAsDouble();
        return true;
    } catch (const YXOLiteException& e) {
        outOfRange("getAsDbl", e.what());
        return false;
    }
}

bool ZynExportContainer::getAsStr(unsigned row, unsigned col, std::string& out) const {
    const Variant* v = cell(row, col, "getAsStr", false);
    if (!v) return false;
    out = v->getAsString("null");
    return true;
}

bool ZynExportContainer::getAsDateString(unsigned row, unsigned col, std::string& out, std::string format) const {
    const Variant* v = cell(row, col, "getAsDateString", false);
    if (!v) return false;
    // NAN as the default marks a value that is no number, which no real day count can be confused
    // with.
    double d = v->getAsDouble(NAN);
    if (std::isnan(d)) {
        outOfRange("getAsDateString", "Kein Datum: raw=" + std::to_string(row) + ", col=" + std::to_string(col));
        return false;
    }
    // The value counts days, with 25569 as 1 January 1970. Values outside are moved to the nearer
    // bound, not refused. The upper bound gives 50406 - 25569 = 24837 days or 2145916800 seconds,
    // 1 January 2038, which still fits a signed 32-bit time.
    d = std::min(std::max(d, 25569.0), 50406.0);
    // Adding 0.5 rounds to the nearest second: a fraction of 0.333333 gives 28799.97 seconds and
    // so 28800, where plain truncation would give 28799.
    const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>((d - 25569.0) * 86400.0 + 0.5));
    struct tm t {};
    if (!gmtime_r(&seconds, &t)) return false;
    char buffer[400];
    // The time is written as UTC. strftime returns 0 when the text does not fit the buffer, and
    // then the output is empty although the result is true.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format.empty() ? "%c" : format.c_str(), &t);
    out.assign(buffer, n);
    return true;
}
