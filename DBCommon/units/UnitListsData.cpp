// The unit types' lists as their resources describe them (resources/units/<code>/lists.txt),
// read once at the first call.

#include <algorithm>
#include <charconv>

#include "DBCommon/YXOLiteException.h"
#include "DBCommon/units/UnitDataLists.h"
#include "resources/UnitFiles.h"

namespace unitlists {
namespace {

// Serves both to find the units that have such a file and to name the place in error messages, as
// in "kv/lists.txt".
constexpr const char* kListsFile = "lists.txt";

// Being [[noreturn]], it can end a function that returns a value, as in flagRule().
[[noreturn]] void fail(const std::string& where, const std::string& text) {
    YXO_THROW("unitlists::readUnitListSet", where + ": " + text);
}

// Splits at spaces only; leading, trailing and repeated spaces give no empty words, so "a  b"
// yields "a" and "b".
std::vector<std::string> words(const std::string& field) {
    std::vector<std::string> out;
    for (std::size_t pos = 0; pos < field.size();) {
        const std::size_t space = field.find(' ', pos);
        const std::size_t stop = space == std::string::npos ? field.size() : space;
        if (stop > pos) out.push_back(field.substr(pos, stop - pos));
        pos = stop + 1;
    }
    return out;
}

int number(const std::string& text, const std::string& where) {
    int n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be used up: "7x", an empty text and a value too large for int all fail
    // here.
    if (error != std::errc() || end != text.data() + text.size()) fail(where, "no number: " + text);
    return n;
}

// "led{0..7}_f" as led0_f ... led7_f; a name without braces as itself.
std::vector<std::string> expand(const std::string& pattern, const std::string& where) {
    // For "led{0..7}_f", open is 3, dots 5 and close 8, so the bounds are "0" and "7" and the
    // suffix starts at 9. Only the first brace pair is expanded; later text is copied as it
    // stands.
    const std::size_t open = pattern.find('{');
    if (open == std::string::npos) return {pattern};
    const std::size_t dots = pattern.find("..", open);
    const std::size_t close = pattern.find('}', open);
    // Rejecting dots behind the brace also keeps the unsigned length close - dots - 2 below from
    // wrapping around.
    if (dots == std::string::npos || close == std::string::npos || dots > close) fail(where, "bad range: " + pattern);
    const int first = number(pattern.substr(open + 1, dots - open - 1), where);
    const int last = number(pattern.substr(dots + 2, close - dots - 2), where);
    // Equal bounds are allowed and give one name.
    if (last < first) fail(where, "bad range: " + pattern);
    std::vector<std::string> out;
    for (int n = first; n <= last; ++n)
        out.push_back(pattern.substr(0, open) + std::to_string(n) + pattern.substr(close + 1));
    return out;
}

// One column token: a name (or range), ":int" or ":double", then flags "!required",
// "!readonly", "!unloaded".
void addColumns(ValueColumns& columns, const std::string& token, const std::string& where) {
    std::string rest = token;
    std::vector<std::string> flags;
    // Flags are cut off from the right before the type is looked at, so they must follow it:
    // "x:int!readonly" works, while "x!readonly:int" fails with the unknown flag "readonly:int".
    // They are collected last first, which is harmless because each sets its own field.
    for (std::size_t bang; (bang = rest.rfind('!')) != std::string::npos;) {
        flags.push_back(rest.substr(bang + 1));
        rest.resize(bang);
    }
    ValueColumn column;
    // Without a colon the column keeps the default type, Double.
    if (const std::size_t colon = rest.find(':'); colon != std::string::npos) {
        const std::string type = rest.substr(colon + 1);
        if (type == "int") column.type = Variant::Int;
        else if (type != "double") fail(where, "unknown type: " + type);
        rest.resize(colon);
    }
    for (const std::string& flag : flags) {
        if (flag == "required") column.required = true;
        else if (flag == "readonly") column.readOnly = true;
        else if (flag == "unloaded") column.loaded = false;
        else fail(where, "unknown flag: " + flag);
    }
    if (rest.empty()) fail(where, "a column without name: " + token);
    // Type and flags hold for every name of a range; the one `column` is copied into the list with
    // a new name each time.
    for (std::string& name : expand(rest, where)) {
        column.name = std::move(name);
        columns.push_back(column);
    }
}

std::vector<std::string> columnNames(const std::string& field, const std::string& where) {
    std::vector<std::string> out;
    // "-" stands for no columns, since an alias line cannot leave the field out; as an insert list
    // it means that new rows are refused.
    if (field == "-") return out;
    for (const std::string& token : words(field)) {
        for (std::string& name : expand(token, where)) out.push_back(std::move(name));
    }
    return out;
}

NewMeasurementFlag flagRule(const std::string& text, const std::string& where) {
    if (text == "auto") return NewMeasurementFlag::Auto;
    if (text == "row") return NewMeasurementFlag::Row;
    if (text == "row-or-false") return NewMeasurementFlag::RowOrFalse;
    if (text == "true") return NewMeasurementFlag::True;
    if (text == "null") return NewMeasurementFlag::Null;
    fail(where, "unknown rule for a new measurement: " + text);
}

// Both limits are inclusive and count the keyword itself, fields[0]: a "list" line has 4 fields,
// the keyword plus name, table and key.
void expectFields(const resources::UnitRecord& r, std::size_t least, std::size_t most) {
    if (r.fields.size() < least || r.fields.size() > most) fail(r.where, "wrong number of fields for " + r.fields[0]);
}

}  // namespace

UnitListSet readUnitListSet(const std::string& code, std::string_view text) {
    UnitListSet set{.code = code, .lists = {}};
    // A "list" line opens a list and the lines after it fill that list until the next one. The
    // comments, channels and runs-on lines belong to the whole unit, so they may stand anywhere; a
    // repeated one replaces the earlier values.
    for (const resources::UnitRecord& r : resources::recordsOf(text, code + "/" + kListsFile)) {
        const std::string& key = r.fields[0];
        if (key == "list") {
            expectFields(r, 4, 4);
            set.lists.push_back({.name = r.fields[1], .table = r.fields[2], .key = r.fields[3], .columns = {}});
            continue;
        }
        if (key == "comments") {
            expectFields(r, 3, 3);
            set.commentList = r.fields[1];
            set.commentTable = r.fields[2];
            continue;
        }
        if (key == "channels") {
            expectFields(r, 2, 2);
            set.channelTable = r.fields[1];
            continue;
        }
        if (key == "runs-on") {
            expectFields(r, 3, 3);
            set.unitPrefix = r.fields[1];
            set.analyserPrefix = r.fields[2];
            continue;
        }
        // Guards the back() below, which is undefined on an empty vector. An unknown keyword ahead
        // of the first list is reported here too.
        if (set.lists.empty()) fail(r.where, key + " before the first list");
        UnitDataList& list = set.lists.back();
        if (key == "columns") {
            expectFields(r, 2, 2);
            // Appends, so a long column list may be spread over several lines; their order becomes
            // the list order.
            for (const std::string& token : words(r.fields[1])) addColumns(list.columns, token, r.where);
        } else if (key == "rows") {
            expectFields(r, 2, 2);
            if (r.fields[1] != "only") fail(r.where, "expected rows only");
            list.rowsOnly = true;
        } else if (key == "ranges") {
            expectFields(r, 2, 2);
            if (r.fields[1] != "unordered") fail(r.where, "expected ranges unordered");
            list.orderRanges = false;
        } else if (key == "channel") {
            expectFields(r, 2, 2);
            list.channelColumn = r.fields[1];
        } else if (key == "new") {
            expectFields(r, 2, 2);
            if (r.fields[1] == "with-delay") {
                // The creator takes the place of the flag rule, and a later "new" line with a flag
                // does not clear it.
                list.createMeasurement = createMeasurementWithDelay;
            } else {
                list.newMeasurementFlag = flagRule(r.fields[1], r.where);
            }
        } else if (key == "alias") {
            expectFields(r, 4, 5);
            // The fifth field, the refusal text, is optional and stays empty when absent.
            list.aliases.push_back({.name = r.fields[1],
                                    .updates = columnNames(r.fields[2], r.where),
                                    .inserts = columnNames(r.fields[3], r.where),
                                    .refusal = r.fields.size() > 4 ? r.fields[4] : std::string()});
        } else {
            fail(r.where, "unknown line: " + key);
        }
    }
    // Can only be checked at the end, because columns follow their list line; the message
    // therefore names the file and the list instead of a line.
    for (const UnitDataList& list : set.lists) {
        if (list.columns.empty()) fail(code + "/" + kListsFile, list.name + " has no columns");
    }
    return set;
}

const std::vector<UnitListSet>& unitListSets() {
    // If reading throws, the static stays uninitialised and the next call reads the files again.
    static const std::vector<UnitListSet> sets = [] {
        std::vector<UnitListSet> out;
        for (const std::string& code : resources::unitCodesWith(kListsFile))
            out.push_back(readUnitListSet(code, resources::unitFile(code, kListsFile)));
        return out;
    }();
    return sets;
}

const UnitListSet* unitListSet(const std::string& code) {
    for (const UnitListSet& set : unitListSets()) {
        // The pointer goes into the static vector, which is not changed after it is built, so
        // callers may keep it.
        if (set.code == code) return &set;
    }
    return nullptr;
}

std::string commentListOf(const std::string& code) {
    const UnitListSet* set = unitListSet(code);
    return set ? set->commentList : std::string();
}

std::string analyserNameOf(const std::string& unitName) {
    for (const UnitListSet& set : unitListSets()) {
        // An empty prefix must be skipped because every name starts with it. The first matching
        // set wins, so set order matters if one prefix begins another. With prefixes "VQ" and
        // "MND", "VQ-03-07" keeps "-03-07" and becomes "MND-03-07".
        if (!set.unitPrefix.empty() && unitName.starts_with(set.unitPrefix))
            return set.analyserPrefix + unitName.substr(set.unitPrefix.size());
    }
    return {};
}

const std::vector<UnitDataList>& unitDataLists() {
    static const std::vector<UnitDataList> lists = [] {
        std::vector<UnitDataList> out;
        // These are copies in set order, separate objects from the lists inside unitListSets().
        for (const UnitListSet& set : unitListSets()) out.insert(out.end(), set.lists.begin(), set.lists.end());
        return out;
    }();
    return lists;
}

const std::vector<UnitDataList>& labAndHandheldLists() {
    static const std::vector<UnitDataList> none;
    return none;
}

const std::vector<UnitDataList>& onlineAndToxLists() { return labAndHandheldLists(); }

}  // namespace unitlists

void registerUnitDataLists(SQLiteDBFacade& facade) {
    // Asking for the lists reads the resources if nothing has done so yet, so a faulty lists file
    // can throw during registration.
    unitlists::registerLists(facade, unitlists::unitDataLists());
    unitlists::registerVeqtalQueries(facade);
}
