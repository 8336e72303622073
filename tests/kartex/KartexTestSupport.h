/*
 * Feeds an exporter from a table held in memory and reads the finished archive back for
 * comparison. A test fills TableContainer with columns and rows and hands it to the export. It
 * then calls readZip on the same path and compares the entries in archive order. The file path is
 * the one link between the two halves. A cell outside the table or without a value is answered by
 * a false return with the out parameter left as it was, so gaps in the data can be written
 * straight into the rows.
 */
#pragma once
// An export container over a table written in the test, and the entries of a KMZ file read
// back with minizip.

#include <unzip.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/ExportContainerInterface.h"

namespace kartextest {

// The tests fill this with brace lists, so the order of the three strings matters: {"turb",
// "Turbidity", "FTU"} is key, caption, unit.
struct Column {
    std::string tec, title, dimension;
};

class TableContainer : public CExportContainerInterface {
public:
    // Each row needs one cell per column, because a column index is checked against the column
    // list and not against the row's own length.
    TableContainer(std::string path, std::string unitType, std::vector<Column> columns,
                   std::vector<std::vector<std::optional<double>>> rows = {})
        : m_path(std::move(path)), m_unitType(std::move(unitType)), m_columns(std::move(columns)),
          m_rows(std::move(rows)) {}

    std::string getFilePath() const override { return m_path; }
    unsigned getColCount() const override { return static_cast<unsigned>(m_columns.size()); }
    unsigned getRowCount() const override { return static_cast<unsigned>(m_rows.size()); }
    bool getTecColTitle(unsigned col, std::string& out) const override { return text(col, &Column::tec, out); }
    bool getColTitle(unsigned col, std::string& out) const override { return text(col, &Column::title, out); }
    bool getColDimension(unsigned col, std::string& out) const override {
        return text(col, &Column::dimension, out);
    }
    std::string getDeviceType() const override { return m_unitType; }
    // The forms of the unit types with a KMZ export (resources/units/<code>/kmz.txt).
    std::string getExportForm() const override {
        // The comparison is case sensitive: "WD" falls through to the empty form, which a test
        // uses as its unknown unit.
        if (m_unitType == "wd") return "wendrik";
        if (m_unitType == "gw") return "gowrin";
        if (m_unitType == "kv") return "kavrelscope";
        return {};
    }
    std::string getDeviceTypeText() const override { return deviceText; }
    std::string getUnitName() const override { return unitName; }
    // The return value tells whether the cell exists, out whether it is empty. An empty cell is
    // therefore a success here but a failure in the getters below.
    bool isFieldNull(unsigned row, unsigned col, bool& out) const override {
        if (!inRange(row, col)) return false;
        out = !m_rows[row][col].has_value();
        return true;
    }
    bool getAsDbl(unsigned row, unsigned col, double& out) const override {
        if (!inRange(row, col) || !m_rows[row][col]) return false;
        out = *m_rows[row][col];
        return true;
    }
    bool getAsStr(unsigned row, unsigned col, std::string& out) const override {
        double d = 0;
        if (!getAsDbl(row, col, d)) return false;
        // std::to_string writes six decimals, so 0.5 comes out as "0.500000".
        out = std::to_string(d);
        return true;
    }
    bool getAsDateString(unsigned row, unsigned col, std::string& out, std::string) const override {
        if (!inRange(row, col) || !m_rows[row][col]) return false;
        // The cast cuts the fraction, so 45001.0 gives "day 45001". The unnamed last argument has
        // no influence.
        out = "day " + std::to_string(static_cast<long>(*m_rows[row][col]));
        return true;
    }

    // Public so that a test can replace the texts between construction and export.
    std::string deviceText = "Wendrik";
    std::string unitName = "WD-1";

private:
    bool inRange(unsigned row, unsigned col) const { return row < m_rows.size() && col < m_columns.size(); }
    // The member pointer picks one of the three strings, so a single range check serves all the
    // caption getters.
    bool text(unsigned col, std::string Column::*field, std::string& out) const {
        if (col >= m_columns.size()) return false;
        out = m_columns[col].*field;
        return true;
    }

    std::string m_path, m_unitType;
    std::vector<Column> m_columns;
    std::vector<std::vector<std::optional<double>>> m_rows;
};

struct Entry {
    std::string name;
    std::string bytes;
    int method = 0;
    tm_unz date{};
};

// The entries of the archive in their order; empty when it does not open.
inline std::vector<Entry> readZip(const std::string& path) {
    std::vector<Entry> entries;
    unzFile zip = unzOpen(path.c_str());
    if (!zip) return entries;
    // The end of the list and an error both stop the loop, so what was read up to then is
    // returned.
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info info{};
        char name[512] = {};
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry e{name, {}, static_cast<int>(info.compression_method), info.tmu_date};
        // An entry that does not open is still listed, with empty bytes, so names and order stay
        // complete.
        if (unzOpenCurrentFile(zip) == UNZ_OK) {
            e.bytes.resize(info.uncompressed_size);
            unzReadCurrentFile(zip, e.bytes.data(), static_cast<unsigned>(e.bytes.size()));
            unzCloseCurrentFile(zip);
        }
        entries.push_back(std::move(e));
    }
    unzClose(zip);
    return entries;
}

inline std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// The pointer leads into the caller's vector and lasts only as long as that stays unchanged. With
// equal names the first one wins.
inline const Entry* find(const std::vector<Entry>& entries, const std::string& name) {
    for (const auto& e : entries)
        if (e.name == name) return &e;
    return nullptr;
}

}  // namespace kartextest
