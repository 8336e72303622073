#pragma once
// One named list loaded from or saved to a database: columns, rows of cells (Variants
// packed into 8 bytes) and
// one change mark per row ('s' unchanged, 'u' updated, 'i' inserted, 'd' deleted,
// 'x' inserted and deleted again).

#include <string>
#include <unordered_map>
#include <vector>

#include "DBCommon/PackedCell.h"
#include "DBCommon/Variant.h"

class DataTable;
class DBConnection;

// The part of the facade that a table calls back into.
class DBFacade;

class DataTable {
public:
    static constexpr int notFound = -1;

    DataTable() = default;
    virtual ~DataTable() = default;
    DataTable(const DataTable&) = default;
    DataTable& operator=(const DataTable&) = default;

    // Definition.
    void setTableName(const std::string& name) { m_listName = name; }
    std::string getTableName() const { return m_listName; }
    const std::string& tableName() const { return m_listName; }
    void setSQL(const std::string& sql) { m_sql = sql; }
    std::string getSQL() const { return m_sql; }
    // Values bound to the "?" placeholders of the SELECT text, in order.
    void setSQLParams(VariantList params) { m_sqlParams = std::move(params); }
    const VariantList& getSQLParams() const { return m_sqlParams; }
    void setLimit(int n) { m_limit = n; }
    int getLimit() const { return m_limit; }
    DBConnection* getConnection() const { return m_connection; }
    void setConnection(DBConnection* c) { m_connection = c; }
    DBFacade* getFacade() const { return m_facade; }

    void setColCount(int n);
    void setColName(int col, const std::string& name, int type);
    void setColAttributRO(int col, bool readOnly);
    bool getColAttributRO(int col) const;
    int getColCount() const { return m_colCount; }
    int getColType(int col) const { return m_columns[static_cast<std::size_t>(col)].type; }
    std::string getColName(int col) const { return m_columns[static_cast<std::size_t>(col)].name; }
    bool isNumericCol(int col) const;
    int getColIndex(const std::string& colName, bool quiet = false) const;
    void clearColumns();
    void setColumnsDefined() { m_columnsDefined = true; }
    bool columnsDefined() const { return m_columnsDefined; }

    // Rows and marks.
    int getRowCount() const { return static_cast<int>(m_marks.size()); }
    int addDataSet();
    // addDataSet for a query that fills the new row in place: its column-count cells.
    PackedCell* addDataSetCells();
    int insertDataSet();
    void removeDataSet(int row);
    bool eraseDataSet(int row);
    // Erases the first or the last `count` rows; the rows between keep their cells.
    void eraseFirstRows(int count);
    void eraseLastRows(int count);
    // Appends copies of the rows of `other`, which has the same columns, with their marks;
    // false (nothing appended) for another shape.
    bool appendRowsOf(const DataTable& other);
    char getTrans(int row) const;
    void remarkDatas(char mark);
    void clearRows();
    void clear();
    void reserveRows(std::size_t n) { m_marks.reserve(n); }

    // Cells.
    Variant getValue(int row, int col) const;
    Variant getValue(int row, const std::string& colName) const;
    // The cell of a row and column inside the table.
    Variant cell(int row, int col) const {
        return at(static_cast<std::size_t>(row), static_cast<std::size_t>(col)).value();
    }
    double getAsDouble(int row, int col) const;
    double getAsDouble(int row, const std::string& colName) const;
    double getAsDouble(int row, int col, double dflt) const;
    double getAsDouble(int row, const std::string& colName, double dflt) const;
    int getAsInt(int row, const std::string& colName) const;
    int getAsInt(int row, int col) const;
    unsigned int getAsUInt(int row, int col) const;
    unsigned int getAsUInt(int row, const std::string& colName) const;
    bool getAsBool(int row, const std::string& colName) const;
    bool getAsBool(int row, int col, bool dflt) const;
    bool getAsBool(int row, const std::string& colName, bool dflt) const;
    std::string getAsString(int row, int col) const;
    std::string getAsString(int row, const std::string& colName) const;
    std::string getAsString(int row, int col, const std::string& dflt) const;
    std::string getAsString(int row, const std::string& colName, const std::string& dflt) const;
    bool isNull(int row, int col) const;
    bool isNull(int row, const std::string& colName) const;
    bool isNumeric(int row, int col) const;
    bool isNumeric(int row, const std::string& colName) const;

    virtual std::string getAsSQLString(int row, const std::string& colName) const;
    virtual std::string getAsSQLString(int row, int col) const;
    virtual std::string getAsSQLString(int row, const std::string& colName, const std::string& dflt) const;
    virtual std::string getAsSQLString(int row, int col, const std::string& dflt) const;
    void setValue(int row, const std::string& colName, const Variant& value);
    virtual void setValue(int row, int col, const Variant& value);
    void setValueUnmarked(int row, int col, const Variant& value);
    void setValueUnmarked(int row, int col, Variant&& value);

    int findRow(int col, const Variant& value, int startRow) const;
    int findRow(const std::string& colName, const Variant& value, int startRow) const;

    // Database.
    virtual bool load(DBConnection* connection);
    virtual bool save(DBConnection* connection);
    void setLastDBErrorCode(int code) { m_lastErrorCode = code; }
    int getLastDBErrorCode() const;
    void setLastDBError(const std::string& text) { m_lastError = text; }
    std::string getLastDBError() const { return m_lastError; }

    std::string toText() const;
    std::string dump() const;

protected:
    DBFacade* m_facade = nullptr;

private:
    struct Column {
        std::string name;
        int type = 3;
    };
    [[noreturn]] void raiseColIndex(const char* function, int col) const;
    const PackedCell* cellPtr(int row, int col) const;
    Variant valueAt(int row, int col) const;
    // Rows live in blocks of up to kBlockRows rows of m_width cells each, so a load allocates
    // per block, not per row; the last block grows with its rows, so a table of one row holds
    // one row of cells. A full block of a wide list fills whole huge pages. Rows erased at the
    // front leave their slots in the first block (`m_front` of them) until the block goes.
    static constexpr std::size_t kBlockRows = 8192;
    using Block = std::vector<PackedCell, CellBlockAllocator<PackedCell>>;
    const PackedCell& at(std::size_t row, std::size_t col) const {
        const std::size_t slot = row + m_front;
        return m_blocks[slot / kBlockRows][(slot % kBlockRows) * m_width + col];
    }
    PackedCell& at(std::size_t row, std::size_t col) {
        const std::size_t slot = row + m_front;
        return m_blocks[slot / kBlockRows][(slot % kBlockRows) * m_width + col];
    }
    // The last block holding `slots` slots from the start of the first block.
    void trimBlocksTo(std::size_t slots);
    int appendRow(char mark);
    void setWidth(std::size_t width);

    std::vector<Column> m_columns;
    std::vector<char> m_marks;
    std::vector<bool> m_readOnly;
    std::unordered_map<std::string, int> m_nameIndex;
    int m_colCount = -1;
    bool m_columnsDefined = false;
    std::string m_lastError;
    int m_lastErrorCode = 0;
    DBConnection* m_connection = nullptr;
    int m_limit = -1;
    std::vector<Block> m_blocks;
    std::size_t m_width = 0;  // cells per row
    std::size_t m_front = 0;  // erased slots before the first row, in the first block
    std::string m_listName;
    std::string m_sql;
    VariantList m_sqlParams;
};

// The table the facade's loaders create; renders text cells for SQL with apostrophes doubled.
class SQLiteDataTable : public DataTable {
public:
    explicit SQLiteDataTable(DBFacade* facade) { m_facade = facade; }
    using DataTable::getAsSQLString;
    std::string getAsSQLString(int row, int col) const override;
    std::string getAsSQLString(int row, int col, const std::string& dflt) const override;
    static std::string doubleApostrophes(const std::string& text);
};
