#pragma once
// A frozen copy of everything the XY graph draws, taken on the GUI thread.
//
// Column names, units, formats, colours and axes, the scaled axis ranges, every cell value,
// the info-bar colours and limit values of every row, and the model's row count, selected
// range and first-data marks. The render thread reads only this copy, so it never touches
// the live view definition, the model or the database. The copy is filled completely before
// it is handed over and only read afterwards.
//
// The rows lie in blocks of kBlockRows. A full block never changes again, so a later copy of
// the same source shares the full blocks of the rows the model kept instead of copying them;
// only the partly filled last block is copied. Copies that continue one another without a
// change of their rows belong to one series: row `r` of a copy is row `seriesStart() + r` of
// its series, the same row in every copy of the series that holds it.

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "views/graph/GraphSource.h"
#include "views/graph/GraphTypes.h"

namespace graph {

class ZynViewDefDataSnapshot;

// The snapshot seen as a model: row count, selected range and first-data marks.
class SnapshotModel : public GraphModelInterface {
public:
    explicit SnapshotModel(const ZynViewDefDataSnapshot& owner) : m_owner(owner) {}
    int getNumMeasurements() override;
    double getSelectFrom() override;
    double getSelectTo() override;
    bool isFirstData(unsigned row, bool sorted) override;
    std::string getUnitType() override { return {}; }
    std::string getUnitName() override { return {}; }
    std::string getUnitTypeOfUnit(const std::string&) override { return {}; }
    int load(const std::string&, const std::string&, double, double, bool) override { return 0; }

private:
    const ZynViewDefDataSnapshot& m_owner;
};

class ZynViewDefDataSnapshot {
public:
    ZynViewDefDataSnapshot() : m_model(*this) {}
    ZynViewDefDataSnapshot(const ZynViewDefDataSnapshot&) = delete;
    ZynViewDefDataSnapshot& operator=(const ZynViewDefDataSnapshot&) = delete;

    // Replaces the whole copy; nothing changes when the source or its model is null. The rows
    // of `previous` (a copy of the same source) that the model kept since are taken from it.
    void takeSnapshot(GraphViewDefInterface* source, const ZynViewDefDataSnapshot* previous = nullptr);
    // Rows taken from the previous copy (tests, benchmarks).
    int reusedRows() const { return m_reused; }
    // Row blocks shared with the previous copy (tests, benchmarks).
    int sharedBlocks() const { return m_sharedBlocks; }
    static constexpr int kBlockRows = 512;

    // The series of the rows and the place of row 0 in it (see above).
    std::uint64_t series() const { return m_series; }
    std::int64_t seriesStart() const { return m_seriesStart; }
    // Whether everything but the rows, the scaled ranges and the selected range equals `o`'s.
    bool sameLayout(const ZynViewDefDataSnapshot& o) const;
    // Takes that part of `o`, without rows.
    void copyLayout(const ZynViewDefDataSnapshot& o);

    // Whether a copy of a view definition with a model was taken.
    bool hasModel() const { return m_hasModel; }
    GraphModelInterface* getModel() { return &m_model; }

    int getColumnCount() const { return m_columnCount; }
    std::string getColumnName(int col) const { return valid(col) ? m_columns[idx(col)].name : std::string(); }
    std::string getColumnUnit(int col) const { return valid(col) ? m_columns[idx(col)].unit : std::string(); }
    bool isColumnDateTime(int col) const { return valid(col) && m_columns[idx(col)].dateTime; }
    std::string getColumnFormat(int col) const { return valid(col) ? m_columns[idx(col)].format : std::string(); }
    int getColumnRgb(int col) const { return valid(col) ? m_columns[idx(col)].rgb : 0; }
    bool getDrawConnected(int col) const { return valid(col) && m_columns[idx(col)].drawConnected; }
    int getColumnAxis(int col) const { return valid(col) ? m_columns[idx(col)].axis : AxisUndef; }
    int getIndependentColumn() const { return m_independent; }
    int getFirstDependentColumn() const { return m_firstDependent; }

    // The copied value; the caller's default outside the copied rows and columns. A value the
    // source did not have is not-a-number.
    double getDoubleValue(int row, int col, bool /*sorted*/, double dflt) const {
        if (row < 0 || col < 0 || row >= m_rowCount || col >= m_columnCount) return dflt;
        std::size_t i = 0;
        const RowBlock& b = block(row, i);
        return b.values[i * static_cast<std::size_t>(m_columnCount) + static_cast<std::size_t>(col)];
    }

    bool isDateTimeAxis(int axis) const { return axisValid(axis) && m_axes[axisIdx(axis)].dateTime; }
    // The scaled range: the autoscaled data range when the axis autoscales, else the set range.
    double getAxisMinimum(int axis) const { return axisValid(axis) ? m_axes[axisIdx(axis)].minimum : 0.0; }
    double getAxisMaximum(int axis) const { return axisValid(axis) ? m_axes[axisIdx(axis)].maximum : 0.0; }
    bool getAxisAutoscale(int axis) const { return axisValid(axis) && m_axes[axisIdx(axis)].autoscale; }
    void getColumnRange(int axis, double& min, double& max) const;
    bool getAxisInvDir(int axis) const { return axisValid(axis) && m_axes[axisIdx(axis)].invDir; }
    bool getAxisInvPos(int axis) const { return axisValid(axis) && m_axes[axisIdx(axis)].invPos; }

    std::string getTitle() const { return m_title; }
    // The decimal sign of the program's language when the copy was taken.
    char getDecimalSign() const { return m_decimalSign; }
    int getScalePixel() const { return m_scalePixel; }
    int getBgColor() const { return m_bgColor; }

    bool hasInfoBar() const { return m_infoBar; }
    int getInfoBarPixel() const { return m_infoBarPixel; }
    int getInfoBarColour(int row, bool /*sorted*/) const {
        if (!m_infoBar || row < 0 || row >= m_rowCount) return -1;
        std::size_t i = 0;
        return block(row, i).infoColours[i];
    }
    std::vector<int> getInfoBarColours() const { return m_infoMapping; }

    bool hasLimit() const { return m_limit; }
    int getLimitRgb() const { return m_limitRgb; }
    double getLimitValue(int row, double dflt) const {
        if (!m_limit || row < 0 || row >= m_rowCount) return dflt;
        std::size_t i = 0;
        return block(row, i).limitValues[i];
    }
    std::string getLimitText() const { return m_limitText; }

    // The model part.
    int getNumMeasurements() const { return m_rowCount; }
    double getSelectFrom() const { return m_selectFrom; }
    double getSelectTo() const { return m_selectTo; }
    bool isFirstData(int row) const {
        if (row < 0 || row >= m_rowCount) return false;
        std::size_t i = 0;
        return block(row, i).firstData[i] != 0;
    }

private:
    // What the view shows besides its rows: columns, axes, scale and title.
    void takeLayout(GraphViewDefInterface* source);
    // The rows' values, first-data marks, info-bar colours and limits; rows the model kept since
    // `previous` are copied from it.
    void takeRows(GraphViewDefInterface* source, GraphModelInterface* model, const ZynViewDefDataSnapshot* previous);
    // Up to kBlockRows rows: values row after row (column count each), first-data marks, and
    // info-bar colours and limit values when the copy has them.
    struct RowBlock {
        std::vector<double> values;
        std::vector<std::uint8_t> firstData;
        std::vector<int> infoColours;
        std::vector<double> limitValues;
        int rows() const { return static_cast<int>(firstData.size()); }
    };
    // The block of `row` and the row's index in it.
    const RowBlock& block(int row, std::size_t& i) const {
        const std::size_t at = m_firstInBlock + static_cast<std::size_t>(row);
        i = at % kBlockRows;
        return *m_blocks[at / kBlockRows];
    }
    struct Column {
        bool drawConnected = false;
        std::string name;
        int rgb = 0;
        std::string unit;
        int axis = AxisUndef;
        std::string format;
        bool dateTime = false;
        bool sameData(const Column& o) const { return name == o.name && unit == o.unit && dateTime == o.dateTime; }
        bool operator==(const Column&) const = default;
    };
    struct Axis {
        double minimum = 0.0;
        double maximum = 0.0;
        bool autoscale = false;
        bool dateTime = false;
        bool invDir = false;
        bool invPos = false;
    };
    bool valid(int col) const { return col >= 0 && col < m_columnCount; }
    static std::size_t idx(int col) { return static_cast<std::size_t>(col); }
    static bool axisValid(int axis) { return axis >= AxisX && axis <= AxisSecY; }
    static std::size_t axisIdx(int axis) { return static_cast<std::size_t>(axis - AxisX); }

    // The layout's fields besides the axes (see sameLayout), to compare and copy at once.
    auto layoutFields() {
        return std::tie(m_hasModel, m_bgColor, m_columns, m_firstDependent, m_independent, m_scalePixel, m_title,
                        m_decimalSign, m_infoBar, m_infoBarPixel, m_infoMapping, m_limit, m_limitRgb, m_limitText);
    }
    auto layoutFields() const { return const_cast<ZynViewDefDataSnapshot*>(this)->layoutFields(); }

    // The first rows of `previous` that hold this copy's first `kept` rows; 0 when none do.
    int keptRows(GraphModelInterface& model, const ZynViewDefDataSnapshot* previous, int& left) const;

    SnapshotModel m_model;
    bool m_hasModel = false;
    unsigned m_loadNumber = 0;
    int m_reused = 0;
    int m_sharedBlocks = 0;
    std::uint64_t m_series = 0;
    std::int64_t m_seriesStart = 0;
    int m_bgColor = 0;
    int m_columnCount = 0;
    std::vector<Column> m_columns;
    int m_firstDependent = 0;
    int m_independent = 0;
    Axis m_axes[3];
    int m_scalePixel = 0;
    std::string m_title;
    char m_decimalSign = '.';
    double m_selectFrom = 0.0;
    double m_selectTo = 0.0;
    int m_rowCount = 0;
    std::vector<std::shared_ptr<const RowBlock>> m_blocks;
    std::size_t m_firstInBlock = 0;  // index of row 0 in the first block
    bool m_infoBar = false;
    int m_infoBarPixel = 0;
    std::vector<int> m_infoMapping;
    bool m_limit = false;
    int m_limitRgb = 0;
    std::string m_limitText;
};

}  // namespace graph
