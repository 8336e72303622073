/*
 * Keeps a query result in memory as rows of packed cells, with one mark per row that tells the
 * saver what to do with it. Cells lie row after row in fixed-size blocks, whose larger memory runs
 * come from page-aligned mappings that are kept for reuse. Loading and saving go through the
 * facade: load empties the table and lets the facade fill it, edits change the marks, and a
 * successful save sets them back to 's'. The column count must be set before rows are added. The
 * number of marks is the row count that the bounds checks go by.
 */
#include "DBCommon/DataTable.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "DBCommon/DBConnection.h"
#include "DBCommon/DBFacade.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"

namespace {
// 2 MiB. It must stay a power of two, because allocate aligns addresses with a mask built from it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// A block holds the empty cells of up to this many rows beyond its last row.
constexpr std::size_t kRunRows = 512;
}

namespace {
// Counts the mapped runs in use by their rounded size; spare runs are not included.
std::atomic<std::size_t> g_mappedBytes{0};

// Rounds up to whole huge pages: 2 MiB stays 2 MiB, one byte more gives 4 MiB.
std::size_t roundedToHugePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
}  // namespace

namespace {
// Blocks from here on are mapped in whole huge pages: a full block of a list of 30 columns
// (8192 rows of 240 bytes) falls just short of one and would otherwise take 480 page faults.
constexpr std::size_t kMappedFrom = kHugePage - kHugePage / 8;
}  // namespace

namespace {
// Runs of freed blocks kept for the next ones of their size: a reload frees its lists just
// before it reads them again, and a kept run holds its pages, so the new cells do not fault
// in and clear every page afresh. At most kSpareLimit bytes are kept.
constexpr std::size_t kSpareLimit = std::size_t{64} << 20;
// Each entry is a run's address and its rounded size; bytes is the sum of those sizes. The mutex
// guards both.
struct Spare {
    std::mutex mutex;
    std::vector<std::pair<void*, std::size_t>> runs;
    std::size_t bytes = 0;
};
Spare& spare() {
    static Spare* s = new Spare;  // never destroyed: tables may go after static destruction
    return *s;
}

// Looks from the newest run backwards and takes only an exact size match. The run still holds its
// old bytes, so the caller may not count on zeroed memory.
void* takeSpare(std::size_t rounded) {
    Spare& s = spare();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto it = s.runs.rbegin(); it != s.runs.rend(); ++it) {
        if (it->second != rounded) continue;
        void* p = it->first;
        // A reverse iterator's base lies one element further on, so the step forward makes it name
        // the entry just found.
        s.runs.erase(std::next(it).base());
        s.bytes -= rounded;
        return p;
    }
    return nullptr;
}

// On false the run still belongs to the caller, who has to unmap it.
bool keepSpare(void* p, std::size_t rounded) {
    Spare& s = spare();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.bytes + rounded > kSpareLimit) return false;
    s.runs.emplace_back(p, rounded);
    s.bytes += rounded;
    return true;
}
}  // namespace

// Requests below 1.75 MiB go to operator new, larger ones are mapped. A full block of 8192 rows of
// 240 bytes is 1,966,080 bytes, so it is mapped and rounded up to 2 MiB. deallocate picks its path
// from the byte count alone, so it must be given the same count.
void* cellstorage::allocate(std::size_t bytes) {
    if (bytes < kMappedFrom) return ::operator new(bytes);
    const std::size_t rounded = roundedToHugePages(bytes);
    if (void* kept = takeSpare(rounded)) {
        g_mappedBytes += rounded;
        return kept;
    }
    // Mapped on its own with room to cut an aligned run out of it.
    void* raw = mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<char*>(raw);
    // Moves up to the next huge page boundary, or stays put when start is already on one.
    auto* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    // Head and tail together are exactly the one extra huge page. If start lies 0.5 MiB past a
    // boundary, 1.5 MiB go in front and 0.5 MiB behind; if it is aligned, all 2 MiB go behind.
    if (aligned > start) munmap(start, static_cast<std::size_t>(aligned - start));
    const std::size_t tail = static_cast<std::size_t>(start + rounded + kHugePage - (aligned + rounded));
    if (tail > 0) munmap(aligned + rounded, tail);
    (void)madvise(aligned, rounded, MADV_HUGEPAGE);  // a hint: without it the pages are small
    g_mappedBytes += rounded;
    return aligned;
}

void cellstorage::deallocate(void* p, std::size_t bytes) noexcept {
    if (bytes < kMappedFrom) {
        ::operator delete(p);
        return;
    }
    const std::size_t rounded = roundedToHugePages(bytes);
    // Counted down even when the run is kept, since takeSpare's caller counts it up again.
    g_mappedBytes -= rounded;
    if (!keepSpare(p, rounded)) munmap(p, rounded);
}

std::size_t cellstorage::mappedBytes() noexcept { return g_mappedBytes.load(); }

void DataTable::raiseColIndex(const char* function, int col) const {
    YXO_THROW(function, "DataTable '" + m_listName + "' -> Spaltenindex zu gross: " + std::to_string(col));
}

// A negative count means the columns are not known yet and leaves no column entries. Columns added
// by a larger count start out read-only, while existing ones keep their setting.
void DataTable::setColCount(int n) {
    m_colCount = n;
    std::size_t size = n < 0 ? 0 : static_cast<std::size_t>(n);
    m_columns.resize(size);
    m_readOnly.resize(size, true);
    // Rows already present are repacked at once. An empty table takes its width with the first
    // row.
    if (!m_marks.empty()) setWidth(size);
    // Rebuilt from scratch so that names of dropped columns no longer resolve. Among columns with
    // the same name, the first one is found.
    m_nameIndex.clear();
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].name.empty()) m_nameIndex.emplace(m_columns[i].name, static_cast<int>(i));
    }
    m_columnsDefined = true;
}

// The count must be set first, because a column outside it raises. A name already in the index
// keeps pointing at its earlier column.
void DataTable::setColName(int col, const std::string& name, int type) {
    if (col < 0 || col >= m_colCount || static_cast<std::size_t>(col) >= m_columns.size()) {
        raiseColIndex("DataTable::setColName", col);
    }
    m_columns[static_cast<std::size_t>(col)] = Column{name, type};
    m_nameIndex.emplace(name, col);
    m_columnsDefined = true;
}

void DataTable::setColAttributRO(int col, bool readOnly) {
    if (col < 0 || static_cast<std::size_t>(col) >= m_readOnly.size()) {
        raiseColIndex("DataTable::setColAttributRO", col);
    }
    m_readOnly[static_cast<std::size_t>(col)] = readOnly;
}

// A column that does not exist reads as read-only, whereas the setter raises for it.
bool DataTable::getColAttributRO(int col) const {
    if (col < 0 || static_cast<std::size_t>(col) >= m_readOnly.size()) return true;
    return m_readOnly[static_cast<std::size_t>(col)];
}

// The answer decides whether findRow compares numbers or text; an unknown column counts as text.
bool DataTable::isNumericCol(int col) const {
    if (col < 0 || static_cast<std::size_t>(col) >= m_columns.size()) return false;
    int t = m_columns[static_cast<std::size_t>(col)].type;
    return t == 1 || t == 2 || t == 5;
}

// The -1 for an unknown name can be passed on to the cell accessors, which treat it as a missing
// cell.
int DataTable::getColIndex(const std::string& colName, bool quiet) const {
    auto it = m_nameIndex.find(colName);
    if (it != m_nameIndex.end()) return it->second;
    if (!quiet) {
        ZYN_LOG(LoggerInterface::WARN, "DataTable::getColIndex",
                "DataTable '" + m_listName + "' -> Spalte konnte nicht gefunden werden:" + colName);
    }
    return -1;
}

// Leaves the column count, the read-only flags and m_columnsDefined alone; load handles that flag
// itself.
void DataTable::clearColumns() {
    m_columns.clear();
    m_nameIndex.clear();
}

// A cell's place depends on the width, so a new width means moving the cells into new blocks.
// Cells beyond a smaller width are dropped, and added columns start empty.
void DataTable::setWidth(std::size_t width) {
    if (width == m_width) return;
    const std::size_t rows = m_marks.size();
    if (rows > 0) {
        std::vector<Block> blocks((rows + kBlockRows - 1) / kBlockRows);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            // The last block gets only the rows left over: 10000 rows make one block of 8192 and
            // one of 1808.
            blocks[b].resize(std::min(kBlockRows, rows - b * kBlockRows) * width);
        }
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < width && c < m_width; ++c) {
                blocks[r / kBlockRows][(r % kBlockRows) * width + c] = std::move(at(r, c));
            }
        }
        m_blocks = std::move(blocks);
    }
    // The new blocks start with row 0, so the skipped slots are gone. Both fields change only
    // after the move, because at() still reads the old layout by them.
    m_front = 0;
    m_width = width;
}

int DataTable::appendRow(char mark) {
    const std::size_t row = m_marks.size();
    // With no rows there is nothing to repack, so the current column count simply becomes the
    // width.
    if (row == 0) setWidth(static_cast<std::size_t>(m_colCount));
    // Slots erased at the front still count. With 3 of them and 8189 rows, the next slot is 8192
    // and opens a new block.
    if ((row + m_front) % kBlockRows == 0) {
        m_blocks.emplace_back();
        // Past the first block the table is a large one: whole blocks at once.
        if (m_blocks.size() > 1) m_blocks.back().reserve(kBlockRows * m_width);
    }
    Block& block = m_blocks.back();
    const std::size_t needed = ((row + m_front) % kBlockRows + 1) * m_width;
    if (block.size() < needed) {
        if (block.capacity() < needed) {
            // The first block doubles up to its full size.
            const std::size_t rowsHeld = m_width ? block.capacity() / m_width : 0;
            // Room grows over 1, 2, 4 rows and so on up to a full block, so small tables stay
            // small. Growing moves the cells, which ends pointers into the block.
            block.reserve(std::min(kBlockRows, std::max<std::size_t>(1, rowsHeld * 2)) * m_width);
        }
        // Empty cells for the rows to come are set up in runs, not row by row.
        block.resize(std::min(block.capacity(), std::max(needed, block.size() + kRunRows * m_width)));
    }
    m_marks.push_back(mark);
    return static_cast<int>(row);
}

// Adds a row that counts as already stored: its mark is 's', and a later setValue turns it into
// 'u'.
int DataTable::addDataSet() {
    if (m_colCount == -1) {
        YXO_THROW("DataTable::addDataSet", "DataTable '" + m_listName + "' -> keine Feldanzahl gesetzt.");
    }
    return appendRow('s');
}

// Gives direct access to the new row's cells, which lie side by side. Writing through the pointer
// does not change the mark. The pointer holds only until rows are added or erased or the width
// changes. A table without columns still gets the row but returns null.
PackedCell* DataTable::addDataSetCells() {
    const std::size_t row = static_cast<std::size_t>(addDataSet());
    return m_width ? &at(row, 0) : nullptr;
}

// The mark 'i' stays through later edits, so the saver still sees a new row.
int DataTable::insertDataSet() {
    if (m_colCount == -1) {
        YXO_THROW("DataTable::insertDataSet", "DataTable '" + m_listName + "' -> keine Feldanzahl gesetzt.");
    }
    return appendRow('i');
}

// Only marks the row; it keeps its index and its values. A row marked 'i' becomes 'x', any other
// becomes 'd'.
void DataTable::removeDataSet(int row) {
    if (row < 0 || row >= getRowCount()) return;
    char& m = m_marks[static_cast<std::size_t>(row)];
    m = (m == 'i') ? 'x' : 'd';
}

// Takes the row out without leaving a mark, so a later save does not learn of it. Following rows
// move up one index, which costs a move for each of their cells.
bool DataTable::eraseDataSet(int row) {
    if (row < 0 || row >= getRowCount()) return false;
    const std::size_t last = m_marks.size() - 1;
    for (std::size_t r = static_cast<std::size_t>(row); r < last; ++r) {
        for (std::size_t c = 0; c < m_width; ++c) at(r, c) = std::move(at(r + 1, c));
    }
    m_marks.erase(m_marks.begin() + row);
    // The marks have to be shortened first, because trimBlocksTo checks them for an empty table.
    // Here last is the new row count.
    trimBlocksTo(m_front + last);
    return true;
}

// slots counts from the start of the first block, including the erased ones in front. 8192 slots
// need one full block, 8193 need a second one holding a single row.
void DataTable::trimBlocksTo(std::size_t slots) {
    if (slots == 0 || m_marks.empty()) {
        m_blocks.clear();
        m_front = 0;
        return;
    }
    m_blocks.resize((slots + kBlockRows - 1) / kBlockRows);
    m_blocks.back().resize(((slots - 1) % kBlockRows + 1) * m_width);
}

// Moves no remaining rows: the erased slots are skipped through m_front, and only blocks that are
// wholly erased are freed.
void DataTable::eraseFirstRows(int count) {
    if (count <= 0) return;
    const std::size_t n = std::min(static_cast<std::size_t>(count), m_marks.size());
    if (n == m_marks.size()) {
        m_blocks.clear();
        m_marks.clear();
        m_front = 0;
        return;
    }
    // What the erased cells held goes now; their slots go with their block.
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < m_width; ++c) at(r, c) = PackedCell();
    }
    m_marks.erase(m_marks.begin(), m_marks.begin() + static_cast<std::ptrdiff_t>(n));
    // Erasing 9000 of 10000 rows first gives 9000 here. One block of 8192 then goes, and m_front
    // ends at 808 with 1000 rows left.
    m_front += n;
    const std::size_t emptyBlocks = m_front / kBlockRows;
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + static_cast<std::ptrdiff_t>(emptyBlocks));
    m_front %= kBlockRows;
}

// A count above the number of rows empties the table; zero or less does nothing.
void DataTable::eraseLastRows(int count) {
    if (count <= 0) return;
    const std::size_t n = std::min(static_cast<std::size_t>(count), m_marks.size());
    m_marks.resize(m_marks.size() - n);
    trimBlocksTo(m_front + m_marks.size());
}

// Copies the marks along with the cells, so rows waiting for an insert or update still wait here.
// An empty source succeeds whatever its columns are. A different column count returns false and
// changes nothing.
bool DataTable::appendRowsOf(const DataTable& other) {
    if (other.getRowCount() == 0) return true;
    if (other.m_colCount != m_colCount) return false;
    for (int r = 0; r < other.getRowCount(); ++r) {
        const std::size_t row = static_cast<std::size_t>(appendRow(other.m_marks[static_cast<std::size_t>(r)]));
        for (std::size_t c = 0; c < m_width; ++c) at(row, c) = other.at(static_cast<std::size_t>(r), c);
    }
    return true;
}

// Unlike the cell getters, a bad row index raises here.
char DataTable::getTrans(int row) const {
    if (row < 0 || row >= getRowCount()) {
        YXO_THROW("DataTable::getTrans",
                  "DataTable '" + m_listName + "' -> ungültiger Datensatzindex verwendet" + std::to_string(row));
    }
    return m_marks[static_cast<std::size_t>(row)];
}

// The mark 'd' is refused, so rows get it through removeDataSet or appendRowsOf. The check comes
// first, so a refused mark changes no row.
void DataTable::remarkDatas(char mark) {
    if (mark != 'i' && mark != 's' && mark != 'u' && mark != 'x') {
        YXO_THROW("DataTable::remarkDatas", std::string("unbekannter Transaktionstype: ") + mark);
    }
    for (char& m : m_marks) m = mark;
}

// Keeps the columns, the SQL and its parameters, so the table can be loaded again.
void DataTable::clearRows() {
    m_blocks.clear();
    m_marks.clear();
    m_front = 0;
    m_lastError.clear();
}

// Also forgets the definition but keeps the connection and the facade. Adding rows raises until a
// column count is set again.
void DataTable::clear() {
    m_listName.clear();
    m_sql.clear();
    m_sqlParams.clear();
    m_colCount = -1;
    m_limit = -1;
    m_readOnly.clear();
    m_columns.clear();
    m_nameIndex.clear();
    m_columnsDefined = false;
    clearRows();
}

// The bounds check that the cell getters and setters share. Columns are checked against the width
// of the stored rows, not against the column count.
const PackedCell* DataTable::cellPtr(int row, int col) const {
    if (row < 0 || col < 0 || row >= getRowCount()) return nullptr;
    if (static_cast<std::size_t>(col) >= m_width) return nullptr;
    return &at(static_cast<std::size_t>(row), static_cast<std::size_t>(col));
}

// A cell outside the table reads as an empty Variant, so a typed getter gives whatever an empty
// Variant converts to.
Variant DataTable::valueAt(int row, int col) const {
    const PackedCell* v = cellPtr(row, col);
    return v ? v->value() : Variant();
}

Variant DataTable::getValue(int row, int col) const { return valueAt(row, col); }
Variant DataTable::getValue(int row, const std::string& colName) const {
    return getValue(row, getColIndex(colName, false));
}

#define QELPP_CELL(row, col) valueAt((row), (col))

// A cell that holds a double is read directly, which saves building a Variant; other kinds go
// through the Variant's conversion.
double DataTable::getAsDouble(int row, int col) const {
    const PackedCell* v = cellPtr(row, col);
    return v && v->isDouble() ? v->doubleValue() : QELPP_CELL(row, col).getAsDouble();
}
double DataTable::getAsDouble(int row, const std::string& c) const { return getAsDouble(row, getColIndex(c)); }
// The default is not looked at when the cell holds a double.
double DataTable::getAsDouble(int row, int col, double dflt) const {
    const PackedCell* v = cellPtr(row, col);
    return v && v->isDouble() ? v->doubleValue() : QELPP_CELL(row, col).getAsDouble(dflt);
}
double DataTable::getAsDouble(int row, const std::string& c, double dflt) const {
    return getAsDouble(row, getColIndex(c), dflt);
}
int DataTable::getAsInt(int row, int col) const { return QELPP_CELL(row, col).getAsInt(); }
int DataTable::getAsInt(int row, const std::string& c) const { return getAsInt(row, getColIndex(c)); }
unsigned int DataTable::getAsUInt(int row, int col) const { return QELPP_CELL(row, col).getAsUInt(); }
unsigned int DataTable::getAsUInt(int row, const std::string& c) const { return getAsUInt(row, getColIndex(c)); }
bool DataTable::getAsBool(int row, const std::string& c) const { return QELPP_CELL(row, getColIndex(c)).getAsBool(); }
bool DataTable::getAsBool(int row, int col, bool dflt) const { return QELPP_CELL(row, col).getAsBool(dflt); }
bool DataTable::getAsBool(int row, const std::string& c, bool dflt) const { return getAsBool(row, getColIndex(c), dflt); }
std::string DataTable::getAsString(int row, int col) const { return QELPP_CELL(row, col).getAsString(); }
std::string DataTable::getAsString(int row, const std::string& c) const { return getAsString(row, getColIndex(c)); }
std::string DataTable::getAsString(int row, int col, const std::string& dflt) const {
    return QELPP_CELL(row, col).getAsString(dflt);
}
std::string DataTable::getAsString(int row, const std::string& c, const std::string& dflt) const {
    return getAsString(row, getColIndex(c), dflt);
}
// A missing cell counts as null too.
bool DataTable::isNull(int row, int col) const {
    const PackedCell* v = cellPtr(row, col);
    return !v || v->isNull();
}
bool DataTable::isNull(int row, const std::string& c) const { return isNull(row, getColIndex(c)); }
bool DataTable::isNumeric(int row, int col) const {
    const PackedCell* v = cellPtr(row, col);
    // An exception during the test counts as not numeric.
    try {
        return v && v->value().isNumeric();
    } catch (...) {
        return false;
    }
}
bool DataTable::isNumeric(int row, const std::string& c) const { return isNumeric(row, getColIndex(c)); }

#undef QELPP_CELL

std::string DataTable::getAsSQLString(int row, const std::string& c) const { return getAsSQLString(row, getColIndex(c)); }
// Gives the plain text; SQLiteDataTable has its own form that doubles apostrophes.
std::string DataTable::getAsSQLString(int row, int col) const { return getAsString(row, col); }
std::string DataTable::getAsSQLString(int row, const std::string& c, const std::string& dflt) const {
    return getAsSQLString(row, getColIndex(c), dflt);
}
std::string DataTable::getAsSQLString(int row, int col, const std::string& dflt) const {
    return getAsString(row, col, dflt);
}

// An unknown name is logged, and the value is then dropped, because index -1 matches no cell.
void DataTable::setValue(int row, const std::string& colName, const Variant& value) {
    setValue(row, getColIndex(colName, false), value);
}

// A position outside the table is ignored without an error.
void DataTable::setValue(int row, int col, const Variant& value) {
    const PackedCell* cur = cellPtr(row, col);
    if (!cur) return;
    // Writing an equal value leaves the mark alone, so an unchanged row is not saved again.
    if (!(cur->value() != value)) return;
    at(static_cast<std::size_t>(row), static_cast<std::size_t>(col)) = value;
    char& m = m_marks[static_cast<std::size_t>(row)];
    // Only a stored row becomes 'u'. An 'i' row must stay an insert, and rows marked for removal
    // stay so.
    if (m == 's') m = 'u';
}

// Writes a value without flagging the row as changed, so an 's' row stays 's'.
void DataTable::setValueUnmarked(int row, int col, const Variant& value) {
    if (!cellPtr(row, col)) return;
    at(static_cast<std::size_t>(row), static_cast<std::size_t>(col)) = value;
}

void DataTable::setValueUnmarked(int row, int col, Variant&& value) {
    if (!cellPtr(row, col)) return;
    at(static_cast<std::size_t>(row), static_cast<std::size_t>(col)) = std::move(value);
}

// Returns the first match at or after startRow; a negative start means row 0. Numbers are compared
// only if both the value and the column are numeric, and then exactly, without tolerance.
int DataTable::findRow(int col, const Variant& value, int startRow) const {
    if (startRow < 0) startRow = 0;
    int rows = getRowCount();
    if (startRow >= rows) return notFound;
    if (value.isNumeric() && isNumericCol(col)) {
        double wanted = value.getAsDouble();
        for (int r = startRow; r < rows; ++r) {
            const PackedCell* c = cellPtr(r, col);
            if (c && (c->isDouble() ? c->doubleValue() : c->value().getAsDouble()) == wanted) return r;
        }
    } else {
        // Null becomes the text "null" on both sides, so a null value finds the first null cell.
        std::string wanted = value.getAsString("null");
        for (int r = startRow; r < rows; ++r) {
            const PackedCell* c = cellPtr(r, col);
            if ((c ? c->value().getAsString("null") : std::string("null")) == wanted) return r;
        }
    }
    return notFound;
}

int DataTable::findRow(const std::string& colName, const Variant& value, int startRow) const {
    return findRow(getColIndex(colName, false), value, startRow);
}

// Discards the rows held, with any unsaved edits, before it reads. A null connection reuses the
// last one.
bool DataTable::load(DBConnection* connection) {
    if (connection) m_connection = connection;
    if (!m_connection) {
        YXO_THROW("DataTable::load", "DataTable '" + m_listName + "' -> hat keinen gültige DBConnection.");
    }
    // Remembered up front, because setting columns during the load turns the flag on.
    bool definedBefore = m_columnsDefined;
    clearRows();
    if (!definedBefore) clearColumns();
    if (m_facade && m_facade->loadData(this)) return true;
    // Rows read before the failure are dropped. Columns the caller defined stay, while those the
    // load brought in go, so the next attempt starts from the same state.
    clearRows();
    if (!definedBefore) clearColumns();
    m_columnsDefined = definedBefore;
    return false;
}

bool DataTable::save(DBConnection* connection) {
    if (connection) m_connection = connection;
    if (!m_connection) {
        YXO_THROW("DataTable::save", "DataTable '" + m_listName + "' -> hat keinen gültige DBConnection.");
    }
    // On failure the marks stay as they were, so the same changes can be saved again.
    if (!m_facade || !m_facade->saveData(this)) return false;
    for (char& m : m_marks) m = 's';
    return true;
}

// Brings the stored code into the range 20000 to 29999: 0 stays 0, 5 becomes 20000, 20003 stays
// 20003, and 30000 or more raises.
int DataTable::getLastDBErrorCode() const {
    int c = m_lastErrorCode;
    if (c == 0) return 0;
    if (c >= 30000) YXO_THROW("DataTable::getLastDBErrorCode", "ungültiger ErrorCode:" + std::to_string(c));
    if (c < 20000) return 20000;
    return c;
}

// The header follows the column count and the rows follow the stored width, both separated by
// tabs. Null cells appear as "null".
std::string DataTable::toText() const {
    std::string out = "\n";
    for (int c = 0; c < m_colCount; ++c) {
        if (c) out += "\t";
        if (static_cast<std::size_t>(c) < m_columns.size()) out += m_columns[static_cast<std::size_t>(c)].name;
    }
    out += "\n";
    for (std::size_t r = 0; r < m_marks.size(); ++r) {
        if (r) out += "\n";
        for (std::size_t c = 0; c < m_width; ++c) {
            if (c) out += "\t";
            out += at(r, c).value().getAsString("null");
        }
    }
    return out;
}

// Lists column by column, not row by row; a row's mark is therefore repeated under each column.
std::string DataTable::dump() const {
    std::string out = "Dump DataTable \"" + m_listName + " \"";
    out += "\nSQLQuery \"" + m_sql + "\"";
    out += "\nSpalten " + std::to_string(m_colCount);
    out += "\nDatansätze " + std::to_string(m_marks.size());
    for (int j = 0; j < m_colCount; ++j) {
        auto uj = static_cast<std::size_t>(j);
        out += "\n\tSPALTE:\t" + (uj < m_columns.size() ? m_columns[uj].name : std::string());
        out += std::string("\n\tReadOnly:\t'") + (getColAttributRO(j) ? "true" : "false") + "'";
        for (std::size_t i = 0; i < m_marks.size(); ++i) {
            out += "\n\t\t" + std::to_string(i) + "\tWERT:\t" + getValue(static_cast<int>(i), j).getAsString("null") +
                   " | TRANS:\t" + m_marks[i];
        }
    }
    return out;
}

// Turns O'Neil into O''Neil, as SQL text literals need. The enclosing quotes are left to the
// caller.
std::string SQLiteDataTable::doubleApostrophes(const std::string& text) {
    if (text.find('\'') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + 4);
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

// Only text values are doubled; other types take the plain conversion.
std::string SQLiteDataTable::getAsSQLString(int row, int col) const {
    Variant v = getValue(row, col);
    if (v.getType() == Variant::String) return doubleApostrophes(v.getAsString());
    return getAsString(row, col);
}

std::string SQLiteDataTable::getAsSQLString(int row, int col, const std::string& dflt) const {
    Variant v = getValue(row, col);
    if (v.getType() == Variant::String) return doubleApostrophes(v.getAsString(dflt));
    return getAsString(row, col, dflt);
}
