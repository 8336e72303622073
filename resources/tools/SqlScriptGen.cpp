// Build-time tool: assembles the database creation script from the data files in resources/sql
// and resources/units
// and writes it as an SQL file and as a C++ source that holds the text.
//
//   sqlscript_gen <resources folder> <output .sql> <output .cpp>
//
// The layout of the script comes from sql/schema.txt, the table definitions from the files named
// in its [tablefiles] section and the rows from the files of its [content] section (see
// resources/README.md). A unit type's folder brings its own lines in units/<code>/schema.txt:
// they take the places of the slot lines ("@tables") of sql/schema.txt and of the catalogue
// files, the unit types in the order of the keys their sections give. Any inconsistency in the
// data ends the tool with a message naming the file and line, so a broken data file fails the
// build.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CppSource.h"

namespace fs = std::filesystem;

namespace {

// Thrown for every inconsistency in the data; main() catches it as std::exception and turns it
// into exit code 1.
struct DataError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw DataError(where + ": " + what);
}

// Keeps empty fields: "a,,b" gives three parts and an empty string gives one empty part. The
// result therefore has at least one element, and callers may read the first without a check.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        auto pos = s.find(sep, start);
        out.push_back(s.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
        if (pos == std::string::npos) return out;
        start = pos + 1;
    }
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
    return out;
}

// One line of an input file with its origin as "path:number", which travels with the text so that
// later stages can still name the source in an error.
struct Line {
    std::string text;
    std::string where;
};

// Returns blank and "#" lines too: the content files use some "#" lines as directives, so each
// caller decides what to skip. Carriage returns are removed, so files with either line ending give
// the same script.
std::vector<Line> readLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path.string(), "cannot be read");
    std::vector<Line> lines;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back({line, path.string() + ":" + std::to_string(n)});
    }
    return lines;
}

// ---------------------------------------------------------------- table definitions

struct Column {
    std::string name;
    std::string definition;  // the whole line, "name TYPE ..."
    // Decides in sqlValue() whether a value is checked as a number and written bare, or written as
    // quoted text.
    bool numeric = false;
};

struct ForeignKey {
    std::string column, parent, parentColumn;
    // True when writeSchema() is to write triggers and indexes for the key; false for a line
    // flagged "declared", which then appears only as a constraint in the table definition.
    bool emulated = true;
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    // This is what createTable() prints; columns and foreignKeys are the parsed view of the same
    // lines.
    std::vector<std::string> lines;  // column and constraint lines in file order
    std::vector<ForeignKey> foreignKeys;
    std::string where;

    // The pointer goes into the columns vector, so it holds only as long as no column is added.
    // Null means that the table has no such column.
    const Column* column(const std::string& c) const {
        for (const auto& col : columns)
            if (col.name == c) return &col;
        return nullptr;
    }
};

// Looks at the start of what follows the first space: "Id INTEGER NOT NULL" is numeric, "Name
// TEXT" is not. The comparison is case-sensitive, and a definition without a type counts as text.
bool isNumericType(const std::string& definition) {
    auto sp = definition.find(' ');
    std::string type = sp == std::string::npos ? "" : definition.substr(sp + 1);
    return type.rfind("INTEGER", 0) == 0 || type.rfind("DOUBLE", 0) == 0;
}

void parseForeignKey(Table& t, const std::string& def, bool emulated, const std::string& where) {
    // FOREIGN KEY (c) REFERENCES P(p)
    auto open1 = def.find('('), close1 = def.find(')');
    auto ref = def.find("REFERENCES ");
    if (open1 == std::string::npos || close1 == std::string::npos || ref == std::string::npos)
        fail(where, "malformed foreign key");
    // 11 is the length of "REFERENCES ". For "FOREIGN KEY (a) REFERENCES P(b)" the rest is "P(b)",
    // which gives column a, parent P and parent column b.
    auto rest = def.substr(ref + 11);
    auto open2 = rest.find('('), close2 = rest.find(')');
    if (open2 == std::string::npos || close2 == std::string::npos) fail(where, "malformed foreign key");
    ForeignKey fk{def.substr(open1 + 1, close1 - open1 - 1), rest.substr(0, open2),
                  rest.substr(open2 + 1, close2 - open2 - 1), emulated};
    // The column must stand above its foreign key line in the file. The parent is not checked here
    // because its table may be read later; writeSchema() does that.
    if (!t.column(fk.column)) fail(where, "foreign key on unknown column " + fk.column);
    t.foreignKeys.push_back(fk);
}

// Adds one file's tables to the shared map. A line without a leading tab starts a table, and the
// tabbed lines below it are its columns and constraints. Since the map is shared by all table
// files, a name repeated in another file is caught as well.
void readTables(const fs::path& path, std::map<std::string, Table>& tables) {
    Table* cur = nullptr;
    for (const auto& l : readLines(path)) {
        if (l.text.empty() || l.text[0] == '#') continue;
        if (l.text[0] != '\t') {
            if (tables.count(l.text)) fail(l.where, "table " + l.text + " defined twice");
            // Map elements keep their address when others are inserted, so this pointer stays
            // valid.
            cur = &tables[l.text];
            cur->name = l.text;
            cur->where = l.where;
            continue;
        }
        if (!cur) fail(l.where, "column line before a table name");
        auto fields = split(l.text.substr(1), '\t');
        const std::string& def = fields[0];
        // The only flag allowed after the definition; anything else stops the tool, so a typing
        // error cannot silently change how a key is enforced.
        bool declaredOnly = fields.size() > 1 && fields[1] == "declared";
        if (fields.size() > 2 || (fields.size() == 2 && !declaredOnly)) fail(l.where, "unknown flag after the definition");
        cur->lines.push_back(def);
        if (def.rfind("FOREIGN KEY", 0) == 0) {
            parseForeignKey(*cur, def, !declaredOnly, l.where);
        } else {
            Column c;
            c.name = def.substr(0, def.find(' '));
            c.definition = def;
            c.numeric = isNumericType(def);
            cur->columns.push_back(c);
        }
    }
}

// ---------------------------------------------------------------- schema.txt

using Sections = std::map<std::string, std::vector<Line>>;

// A section header that occurs again continues the earlier section, so its lines are appended.
Sections readSections(const fs::path& path) {
    Sections s;
    std::string current;
    for (const auto& l : readLines(path)) {
        if (l.text.empty() || l.text[0] == '#') continue;
        if (l.text.front() == '[' && l.text.back() == ']') {
            current = l.text.substr(1, l.text.size() - 2);
            // Creates the entry even if no lines follow, so that section() can tell an empty
            // section from a missing one.
            s[current];
            continue;
        }
        if (current.empty()) fail(l.where, "line outside a section");
        s[current].push_back(l);
    }
    return s;
}

const std::vector<Line>& section(const Sections& s, const std::string& name) {
    auto it = s.find(name);
    if (it == s.end()) throw DataError("schema.txt: section [" + name + "] missing");
    return it->second;
}

// The lines the unit types' folders bring, by slot: units/<code>/schema.txt has sections
// "[slot key]"; a slot takes the sections of that name in the order of their keys (equal keys
// in the order of the folders' names). A line of a file list names a file of the unit's folder.
class UnitSlots {
public:
    explicit UnitSlots(const fs::path& dir) {
        std::vector<fs::path> folders;
        if (fs::is_directory(dir / "units"))
            for (const auto& entry : fs::directory_iterator(dir / "units"))
                if (fs::exists(entry.path() / "schema.txt")) folders.push_back(entry.path());
        // Directory iteration has no defined order; sorting makes the generated script the same on
        // every machine.
        std::sort(folders.begin(), folders.end());
        for (const auto& folder : folders) read(folder, "units/" + folder.filename().string() + "/");
        // The sort has to be stable, because parts with equal keys must keep the folder order set
        // above.
        for (auto& [slot, parts] : m_slots)
            std::stable_sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.key < b.key; });
    }

    // The lines with every slot line replaced by the units' lines of that slot; `files` when the
    // lines name files (relative to the resources folder).
    std::vector<Line> expand(const std::vector<Line>& lines, bool files) {
        std::vector<Line> out;
        for (const auto& l : lines) {
            if (l.text.empty() || l.text[0] != '@') {
                out.push_back(l);
                continue;
            }
            const std::string slot = l.text.substr(1);
            // Recorded even when no unit fills the slot; checkUsed() later compares the units'
            // sections with this set.
            m_used.insert(slot);
            auto it = m_slots.find(slot);
            // A slot that no unit fills simply disappears from the output.
            if (it == m_slots.end()) continue;
            // The inserted lines are not searched for slots again. Each keeps its own origin, so
            // an error points into the unit's file and not at the slot line.
            for (const auto& part : it->second)
                for (const auto& unitLine : part.lines)
                    out.push_back({files ? part.folder + unitLine.text : unitLine.text, unitLine.where});
        }
        return out;
    }

    // Fails on a unit's section whose slot no file has.
    void checkUsed() const {
        // Valid only after all sections and content files have gone through expand(), since the
        // slots of the catalogue files become known only there.
        for (const auto& [slot, parts] : m_slots)
            if (!m_used.count(slot)) fail(parts.front().where, "no slot @" + slot + " in sql/schema.txt or the catalogues");
    }

private:
    struct Part {
        long key;
        std::string folder;
        std::string where;
        std::vector<Line> lines;
    };

    void read(const fs::path& folder, const std::string& name) {
        Part* cur = nullptr;
        for (const auto& l : readLines(folder / "schema.txt")) {
            if (l.text.empty() || l.text[0] == '#') continue;
            if (l.text.front() == '[' && l.text.back() == ']') {
                const auto f = split(l.text.substr(1, l.text.size() - 2), ' ');
                char* end = nullptr;
                // The key is parsed only when there are exactly two words, as in "[tables 20]".
                // Otherwise end stays null, and the check below must fail on the word count before
                // it reads *end.
                const long key = f.size() == 2 ? std::strtol(f[1].c_str(), &end, 10) : 0;
                if (f.size() != 2 || f[0].empty() || f[1].empty() || *end) fail(l.where, "expected [slot key]");
                auto& parts = m_slots[f[0]];
                parts.push_back({key, name, l.where, {}});
                // Points into a vector that may move when it grows, but it is set anew after each
                // push, so it always refers to the latest part.
                cur = &parts.back();
                continue;
            }
            if (!cur) fail(l.where, "line outside a section");
            cur->lines.push_back(l);
        }
    }

    std::map<std::string, std::vector<Part>> m_slots;
    std::set<std::string> m_used;
};

// ---------------------------------------------------------------- SQL text helpers

std::string quoteText(const std::string& v) {
    std::string out = "'";
    for (char ch : v) {
        out += ch;
        if (ch == '\'') out += '\'';
    }
    return out + "'";
}

// Accepts signed and exponent forms and simple sums such as "2 + 3", since the text goes into the
// SQL unchanged. Only the characters are checked, and the last one must be a digit, so "5-" and
// "1e" are refused.
bool isNumberExpression(const std::string& v) {
    if (v.empty()) return false;
    for (char ch : v)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.' || ch == ' ' ||
              ch == 'e' || ch == 'E'))
            return false;
    return std::isdigit(static_cast<unsigned char>(v.back())) != 0;
}

// The field \N stands for NULL in columns of either kind. An empty field becomes an empty text in
// a text column but is an error in a numeric one.
std::string sqlValue(const Column& c, const std::string& v, const std::string& where) {
    if (v == "\\N") return "NULL";
    if (!c.numeric) return quoteText(v);
    if (!isNumberExpression(v)) fail(where, "column " + c.name + " needs a number, not '" + v + "'");
    return v;
}

class Script {
public:
    void line(const std::string& s) { m_text += s + "\n"; }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// ---------------------------------------------------------------- the generator

class Generator {
public:
    explicit Generator(fs::path dir) : m_dir(std::move(dir)) {}

    // The order of steps matters. Slots are expanded before the sections are used, and tables are
    // read before the translated columns are checked against them. Language tables must exist
    // before writeSchema(), which demands that each known table is listed. The slot check comes
    // last because writeContent() still expands slots.
    std::string run() {
        m_sections = readSections(m_dir / "sql" / "schema.txt");
        // Only these two sections list files, so only their unit lines get the unit's folder put
        // in front.
        for (auto& [name, lines] : m_sections) lines = m_slots.expand(lines, name == "tablefiles" || name == "content");
        for (const auto& l : section(m_sections, "tablefiles")) readTables(m_dir / l.text, m_tables);
        readLanguages();
        buildLanguageTables();
        writeSchema();
        writeContent();
        m_slots.checkUsed();
        return m_out.text();
    }

private:
    // Looks a table up by name for the given input line, and ends the tool with that line's
    // position if the name is unknown.
    const Table& table(const std::string& name, const std::string& where) const {
        auto it = m_tables.find(name);
        if (it == m_tables.end()) fail(where, "unknown table " + name);
        return it->second;
    }

    void readLanguages() {
        for (const auto& l : section(m_sections, "languages")) m_languages.push_back(l.text);
        for (const auto& l : section(m_sections, "translated")) {
            // A line holds the catalogue, a tab and its columns separated by commas, for example
            // "T_A", tab, "Name,Info".
            auto f = split(l.text, '\t');
            if (f.size() != 2) fail(l.where, "expected a catalogue and its translated columns");
            const Table& cat = table(f[0], l.where);
            for (const auto& c : split(f[1], ','))
                if (!cat.column(c)) fail(l.where, "unknown column " + c);
            m_translated.push_back({f[0], split(f[1], ',')});
        }
    }

    // Derives a table per language and catalogue, named language, underscore, catalogue. It has
    // the catalogue's first column as key, followed by the translated columns in their listed
    // order, all with the catalogue's own definitions. No foreign keys are taken over.
    void buildLanguageTables() {
        for (const auto& [catName, cols] : m_translated) {
            const Table& cat = m_tables.at(catName);
            for (const auto& lang : m_languages) {
                Table t;
                t.name = lang + "_" + catName;
                t.columns.push_back(cat.columns.front());
                t.lines.push_back(cat.columns.front().definition);
                for (const auto& c : cols) {
                    t.columns.push_back(*cat.column(c));
                    t.lines.push_back(cat.column(c)->definition);
                }
                // Without this check the derived table would silently replace the one from the
                // file.
                if (m_tables.count(t.name)) fail(cat.where, "language table " + t.name + " also defined in a file");
                m_tables[t.name] = t;
            }
        }
    }

    void createTable(const Table& t) {
        m_out.line("drop Table if exists " + t.name + ";");
        m_out.line("create Table if not exists " + t.name);
        m_out.line("(");
        // The comma leads each line after the first, so the last one needs no special case.
        for (std::size_t i = 0; i < t.lines.size(); ++i) m_out.line((i ? ", " : "") + t.lines[i]);
        m_out.line(");");
    }

    // A trigger that rolls back with its own name as the error text, or with the given text.
    void trigger(const std::string& name, const std::string& event, const std::vector<std::string>& condition,
                 const std::string& raiseText = {}) {
        m_out.line("drop TRIGGER if exists " + name + ";");
        m_out.line("CREATE TRIGGER if not exists " + name);
        m_out.line(event);
        m_out.line("FOR EACH ROW BEGIN");
        m_out.line("SELECT RAISE(ROLLBACK, " + quoteText(raiseText.empty() ? name : raiseText) + ")");
        // The SELECT above is left open: the condition supplies its WHERE clause, and its last
        // line must bring the ";" that ends the statement inside the trigger body.
        for (const auto& c : condition) m_out.line(c);
        m_out.line("END;");
    }

    // The columns come as a comma-separated list and go into the statement as they are. Because
    // the old index is dropped first, writing the same index twice does no harm.
    void index(const std::string& name, const std::string& table, const std::string& cols, bool unique) {
        m_out.line("DROP INDEX if exists " + name + ";");
        m_out.line(std::string(unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") + " if not exists " + name + " ON " +
                   table + "(" + cols + ");");
    }

    void writeVersion() {
        auto v = section(m_sections, "version");
        if (v.size() != 1) throw DataError("schema.txt: [version] needs one line");
        auto f = split(v[0].text, '\t');
        if (f.size() != 2 || !isNumberExpression(f[0]) || !isNumberExpression(f[1]))
            fail(v[0].where, "expected basis and patch version");
        createTable(table("T_Version", v[0].where));
        const std::string quoted = "\"T_Version\"";
        // The trigger can be created before the row is written: it fires before the insert, when
        // the count is still 0, so the first row passes and a second one is rolled back.
        trigger("TR_INS_T_Version", "BEFORE INSERT ON T_Version", {"WHERE (SELECT count(*) FROM T_Version) > 0;"},
                "Insert für " + quoted + " nicht zugelassen");
        trigger("TR_DEL_T_Version", "BEFORE DELETE ON T_Version", {"WHERE 1;"},
                "Delete für " + quoted + " nicht zugelassen");
        // Only a changed VersionsNr is refused; PatchNr can be updated in place.
        trigger("TR_UPD_T_Version", "BEFORE UPDATE ON T_Version", {"WHERE NEW.VersionsNr != OLD.VersionsNr;"},
                "update für " + quoted + " nicht zugelassen");
        m_out.line("insert into T_Version (VersionsNr,PatchNr) values (" + f[0] + "," + f[1] + ");");
    }

    // Writes the tables in the order of [tables], then the foreign key triggers and indexes, then
    // the unique indexes, all in one transaction.
    void writeSchema() {
        m_out.line("begin Transaction;");
        writeVersion();
        std::vector<std::string> order;
        std::set<std::string> seen;
        for (const auto& l : section(m_sections, "tables")) {
            createTable(table(l.text, l.where));
            // Keeps the first mention only, so a table listed twice gets its triggers once.
            if (seen.insert(l.text).second) order.push_back(l.text);
        }
        // Catches a table that was defined or derived but would never be created. T_Version is
        // exempt because writeVersion() has already created it.
        for (const auto& [name, t] : m_tables)
            if (name != "T_Version" && !seen.count(name)) fail(t.where, "table " + name + " is not in [tables]");
        // A second pass, because the delete trigger is attached to the parent table, which may
        // stand later in [tables] than the child.
        for (const auto& name : order) {
            const Table& t = m_tables.at(name);
            for (const auto& fk : t.foreignKeys) {
                if (!fk.emulated) continue;
                const Table& parent = table(fk.parent, t.where);
                if (!parent.column(fk.parentColumn)) fail(t.where, "unknown parent column " + fk.parentColumn);
                // For column b of table A referring to column id of P this gives "Axb__Pxid", so
                // the insert trigger is named TR_INS_FK_SIMPLE__A__Axb__Pxid.
                const std::string tail = t.name + "x" + fk.column + "__" + fk.parent + "x" + fk.parentColumn;
                // Raises when the new value is not NULL and the parent has no such row. A NULL
                // reference is allowed.
                const std::vector<std::string> check = {
                    "WHERE NEW." + fk.column + " IS NOT NULL",
                    "AND (SELECT " + fk.parentColumn + " FROM " + fk.parent + " WHERE " + fk.parentColumn + " = NEW." +
                        fk.column + ") IS NULL;"};
                trigger("TR_INS_FK_SIMPLE__" + t.name + "__" + tail, "BEFORE INSERT ON " + t.name, check);
                trigger("TR_UPD_FK_SIMPLE__" + t.name + "__" + tail, "BEFORE UPDATE ON " + t.name, check);
                // The opposite direction: a parent row cannot be deleted while a child row still
                // refers to it.
                trigger("TR_DEL_FK_SIMPLE__" + fk.parent + "__" + tail, "BEFORE DELETE ON " + fk.parent,
                        {"WHERE (SELECT " + fk.column + " FROM " + t.name + " WHERE " + fk.column + " = OLD." +
                         fk.parentColumn + ") IS NOT NULL;"});
                // The parent column must be unique for the reference to be clear, and both indexes
                // serve the lookups in the triggers. Several keys to one parent column repeat this
                // statement.
                index("IDX_UNIQUE_SIMPLE__" + fk.parent + "x" + fk.parentColumn, fk.parent, fk.parentColumn, true);
                index("IDX_SIMPLE__" + t.name + "x" + fk.column, t.name, fk.column, false);
            }
        }
        // Indexed by the number of columns less one, which is why more than three are refused
        // below. Columns "a,b" of table A give IDX_UNIQUE_DOUBLE__Axa_b.
        static const char* const kArity[] = {"SIMPLE", "DOUBLE", "TRIPLE"};
        for (const auto& l : section(m_sections, "unique")) {
            auto f = split(l.text, '\t');
            if (f.size() != 2) fail(l.where, "expected a table and its columns");
            const Table& t = table(f[0], l.where);
            auto cols = split(f[1], ',');
            if (cols.empty() || cols.size() > 3) fail(l.where, "one to three columns");
            for (const auto& c : cols)
                if (!t.column(c)) fail(l.where, "unknown column " + c);
            index(std::string("IDX_UNIQUE_") + kArity[cols.size() - 1] + "__" + t.name + "x" + join(cols, "_"), t.name,
                  f[1], true);
        }
        m_out.line("commit Transaction;");
    }

    // The columns and values run in parallel, so there must be at least as many values as columns.
    // The position is needed for the message when a numeric column gets something else.
    void insert(const Table& t, const std::vector<const Column*>& cols, const std::vector<std::string>& values,
                const std::string& where) {
        std::vector<std::string> names, sql;
        for (std::size_t i = 0; i < cols.size(); ++i) {
            names.push_back("\"" + cols[i]->name + "\"");
            sql.push_back(sqlValue(*cols[i], values[i], where));
        }
        m_out.line("insert into \"" + t.name + "\" (" + join(names, ",") + ") values (" + join(sql, ",") + ");");
    }

    void writeContentFile(const Line& entry) {
        // Slots in a catalogue file take rows, not file names, so no folder is put in front. Unit
        // rows are read under the directives in force at that place.
        const auto lines = m_slots.expand(readLines(m_dir / entry.text), false);
        const Table* t = nullptr;
        std::vector<const Column*> cols;
        std::vector<std::string> langCols;
        std::size_t rowCount = 0;
        for (const auto& l : lines) {
            if (l.text.rfind("#table\t", 0) == 0) {
                t = &table(l.text.substr(7), l.where);
                continue;
            }
            if (l.text.rfind("#columns\t", 0) == 0) {
                if (!t) fail(l.where, "#columns before #table");
                for (const auto& c : split(l.text.substr(9), '\t')) {
                    const Column* col = t->column(c);
                    if (!col) fail(l.where, "unknown column " + c + " of " + t->name);
                    cols.push_back(col);
                }
                continue;
            }
            if (l.text.rfind("#lang\t", 0) == 0) {
                langCols = split(l.text.substr(6), '\t');
                continue;
            }
            // Must come after the three directives, which also start with "#"; what is left are
            // plain comments.
            if (l.text.empty() || l.text[0] == '#') continue;
            if (!t || cols.empty()) fail(l.where, "data before #table and #columns");
            auto f = split(l.text, '\t');
            // With 3 columns, 2 languages and 2 translated columns a row has 3 + 2 * 2 = 7 fields.
            // A row with just the 3 is accepted too and adds no language rows.
            if (f.size() == cols.size() + m_languages.size() * langCols.size() && !langCols.empty()) {
                addLanguageRows(*t, cols.front()->name, langCols, f, cols.size(), l.where);
                // Cuts off the language texts, which addLanguageRows() has already taken, so that
                // insert() sees the catalogue's own fields.
                f.resize(cols.size());
            } else if (f.size() != cols.size()) {
                fail(l.where, "expected " + std::to_string(cols.size()) + " fields (or the language texts as well), got " +
                                  std::to_string(f.size()));
            }
            insert(*t, cols, f, l.where);
            ++rowCount;
        }
        if (!t) fail(entry.where, entry.text + " has no #table line");
        (void)rowCount;
    }

    void addLanguageRows(const Table& cat, const std::string& key, const std::vector<std::string>& langCols,
                         const std::vector<std::string>& f, std::size_t base, const std::string& where) {
        // Searched one by one because the list keeps the order of [translated], which also sets
        // the order of the output.
        auto it = m_translated.begin();
        while (it != m_translated.end() && it->first != cat.name) ++it;
        if (it == m_translated.end()) fail(where, cat.name + " has no language tables");
        // The order has to agree as well as the names, since the language table was built from the
        // [translated] list and the texts are matched by position.
        if (langCols != it->second) fail(where, "#lang columns differ from [translated] of " + cat.name);
        if (key != cat.columns.front().name) fail(where, "the first column must be the key " + cat.columns.front().name);
        for (std::size_t li = 0; li < m_languages.size(); ++li) {
            std::vector<std::string> row{f[0]};
            // The texts are grouped by language. With base 3 and two translated columns, the
            // second language (li = 1) starts at field 3 + 1 * 2 = 5.
            for (std::size_t c = 0; c < langCols.size(); ++c) row.push_back(f[base + li * langCols.size() + c]);
            // Only collected here; writeContent() writes these rows after all catalogue rows,
            // grouped by language.
            m_langRows[cat.name][li].push_back({row, where});
        }
    }

    void writeContent() {
        m_out.line("begin Transaction;");
        for (const auto& l : section(m_sections, "delete")) {
            // Called just for its check that the table exists.
            table(l.text, l.where);
            m_out.line("delete from " + l.text + ";");
        }
        for (const auto& l : section(m_sections, "content")) writeContentFile(l);
        for (std::size_t li = 0; li < m_languages.size(); ++li) {
            for (const auto& [catName, cols] : m_translated) {
                // Cannot miss: buildLanguageTables() made a table for each of these pairs.
                const Table& lt = m_tables.at(m_languages[li] + "_" + catName);
                std::vector<const Column*> lcols;
                for (const auto& c : lt.columns) lcols.push_back(&c);
                // A catalogue without language rows gets an empty entry here and writes nothing.
                for (const auto& r : m_langRows[catName][li]) insert(lt, lcols, r.values, r.where);
            }
        }
        std::vector<std::string> checkLangs;
        for (const auto& l : section(m_sections, "checklanguages")) checkLangs.push_back(l.text);
        for (const auto& l : section(m_sections, "checks")) {
            const Table& cat = table(l.text, l.where);
            const std::string key = cat.columns.front().name;
            // Drops the two characters of the prefix for the message, as in "T_Version" to
            // "Version".
            const std::string shortName = cat.name.substr(2);
            for (const auto& lang : checkLangs) {
                const std::string lt = lang + "_" + cat.name;
                table(lt, l.where);
                // A query that becomes part of the script: it returns the catalogue rows without
                // an entry in the language table, leaving out rows whose Name starts with
                // "comment". Consistent data returns no rows.
                m_out.line("select 'Fehlender Eintrag in der Sprachtabelle' as Meldung, '" + shortName +
                           "' as Katalog, '" + lang + "' as Sprache, k.* from " + cat.name + " k where k.Name not like " +
                           "'comment%' and k." + key + " not in (select l." + key + " from " + lt + " l);");
                // The reverse query finds language entries whose key is not in the catalogue.
                m_out.line("select 'Eintrag der Sprachtabelle ohne Katalogzeile' as Meldung, '" + shortName +
                           "' as Katalog, '" + lang + "' as Sprache, l.* from " + lt + " l where l." + key +
                           " not in (select k." + key + " from " + cat.name + " k);");
            }
        }
        m_out.line("commit Transaction;");
    }

    // One row of a language table: the key first, then the texts in column order, with the
    // catalogue line it came from.
    struct LangRow {
        std::vector<std::string> values;
        std::string where;
    };

    fs::path m_dir;
    // Must stay declared after m_dir, because members are initialised in declaration order and
    // this one reads the folder at once.
    UnitSlots m_slots{m_dir};
    Sections m_sections;
    std::map<std::string, Table> m_tables;
    std::vector<std::string> m_languages;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_translated;
    // By catalogue, then by the language's index in m_languages; the rows keep their file order.
    std::map<std::string, std::map<std::size_t, std::vector<LangRow>>> m_langRows;
    Script m_out;
};

// ---------------------------------------------------------------- output

std::string cppSource(const std::string& sql) {
    // The two names must match the declarations in resources/SqlScript.cpp, or the program will
    // not link.
    return gentools::charArraySource(
        "// Generated by sqlscript_gen from resources/sql; edit the data files, not this file.", "kSqlScriptText",
        "kSqlScriptSize", sql);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: sqlscript_gen <resources folder> <output .sql> <output .cpp>\n";
        return 2;
    }
    try {
        // The whole text is built before anything is written, so an error in the data leaves the
        // earlier output files untouched.
        const std::string sql = Generator(argv[1]).run();
        gentools::writeIfChanged(argv[2], sql);
        gentools::writeIfChanged(argv[3], cppSource(sql));
    } catch (const std::exception& e) {
        std::cerr << "sqlscript_gen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
