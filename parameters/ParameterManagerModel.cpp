/*
 * Lets a client select one parameter set of a unit, read and edit its values as display texts, and
 * copy, delete, export or store sets. Values can be read and edited only after selectParameterSet
 * has set m_currentDate. setParameterValue checks an edit against the catalogue and keeps it in
 * m_pending, getParameterValue prefers pending texts to stored ones, and applyChanges writes them
 * to the value table and saves it. Both tables are cached for the current access level and read
 * again after a reset. Clients hear of changes through notifyClients, the session handler through
 * a DataEvent.
 */
#include "parameters/ParameterManagerModel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "model/DataEvent.h"
#include "model/ExceptionDump.h"
#include "model/HeldFileAction.h"
#include "model/ParameterModelInterface.h"
#include "model/ZynBasisModel.h"
#include "model/ZynDBModelFactory.h"
#include "model/ZynImportModel.h"
#include "model/ZynModelParameterTransfer.h"
#include "model/ZynModelSessionHandler.h"
#include "parameters/NumberText.h"
#include "parameters/ParameterTexts.h"
#include "services/NLSHelper.h"
#include "services/TypedNumber.h"

namespace {

// The level used internally to read tables for every user level and to fill new sets.
constexpr int kAdministrator = 10000;

// "key=value;..." as pairs in list order (entries without "=" have an empty value).
std::vector<std::pair<std::string, std::string>> pairs(const std::string& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& entry : splitTrimmed(list, ';')) {
        // Only the first "=" splits: a=b=c gives the key a and the value b=c.
        const auto eq = entry.find('=');
        if (eq == std::string::npos)
            out.emplace_back(entry, "");
        else
            out.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return out;
}

// A number in the C format with the fewest digits that read back to it.
std::string cNumber(double v) {
    // to_chars ignores the locale, so stored numbers have a point in any language setting; 2.50 is
    // stored as 2.5. The shortest form of any double fits the buffer.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

bool userNumber(const std::string& text, double& out) {
    const std::optional<double> v = typednum::userInputWithExponent(text);
    if (v) out = *v;
    return v.has_value();
}

bool userInteger(const std::string& text, double& out) {
    const std::optional<int> v = typednum::userInteger(text);
    if (v) out = *v;
    return v.has_value();
}

// The refusal of a text that is not of the parameter's type: how to write a grouped thousand, or
// the type's own text.
std::string typeRefusal(const std::string& typed, const std::string& typeText) {
    return typednum::groupedThousand(typed) ? typednum::groupedThousandText(typed) : typeText;
}

// emptyIs answers for a missing column, a null cell and an empty text, so each caller decides what
// an unknown flag means. Any text but "0" and "false" counts as true.
bool cellTrue(const DataTable& t, int row, const char* column, bool emptyIs) {
    if (t.getColIndex(column, true) < 0 || t.isNull(row, column)) return emptyIs;
    const std::string s = t.getAsString(row, column, "");
    if (s.empty()) return emptyIs;
    return s != "0" && s != "false";
}

}  // namespace

const std::vector<std::string>& identityParameters() {
    static const std::vector<std::string> names = {"serial",   "capabilities", "req_led0", "req_led1", "req_led2",
                                                   "req_led3", "req_led4",     "req_led5", "req_led6", "req_led7"};
    return names;
}

// Cuts at a byte limit without splitting a UTF-8 character: while the first byte to be dropped is
// a continuation byte, the cut moves back. If the limit falls between the two bytes of a letter,
// the whole letter goes and the result is one byte shorter than the limit.
std::string limitSetName(const std::string& name) {
    if (name.size() <= kMaxSetNameBytes) return name;
    std::size_t end = kMaxSetNameBytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

std::string formatSetDate(double date) {
    if (date <= 0 || date == kFailedSetDate) return {};
    // 25569 is the OLE date of 1 January 1970, so 25570.5 gives 129600 seconds, 2 January 1970 at
    // 12:00. Rounding keeps an inexact day fraction from showing one second too early.
    const double seconds = std::round((date - 25569.0) * 86400.0);
    const std::time_t t = static_cast<std::time_t>(seconds);
    struct tm parts {};
    gmtime_r(&t, &parts);  // the OLE date already holds local time
    return formatDateTime(parts, "%x %X");
}

SQLiteDBConnection* databaseOf(ParameterModelInterface* parameters) {
    auto* file = dynamic_cast<ZynBasisModelInterface*>(parameters);
    return file ? file->getConnection() : nullptr;
}

std::string namedRefusal(CParameterManagerModelInterface& model, const std::string& name, const std::string& refusal) {
    const std::string description = model.getParameterDescription(name, 0);
    return (description.empty() ? name : description) + ": " + refusal;
}

std::string setEntryText(CParameterManagerModelInterface& model, double date) {
    std::string text = formatSetDate(date);
    const std::string name = model.getSetName(date);
    if (!name.empty()) text += " (" + name + ")";
    return text;
}

CParameterManagerModel::CParameterManagerModel(ParameterModelInterface* parameters, ZynModelSessionHandler* handler,
                                               ZynModelSessionInterface* sender, CZynDBModelFactoryInterface* factory)
    : m_parameters(parameters), m_handler(handler), m_sender(sender), m_factory(factory) {}

CParameterManagerModel::~CParameterManagerModel() { clearCaches(); }

void CParameterManagerModel::addClient(CParameterManagerClientInterface* client) {
    if (client && std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) m_clients.push_back(client);
}

void CParameterManagerModel::removeClient(CParameterManagerClientInterface* client) {
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
}

void CParameterManagerModel::notifyClients() {
    const auto clients = m_clients;  // a client may unregister while told
    for (auto* c : clients) c->update();
}

// Drops the pending edits as well, which is why setAccessLevel resets the two tables itself
// instead of calling this.
void CParameterManagerModel::clearCaches() {
    m_values.reset();
    m_catalogue.reset();
    m_pending.clear();
}

bool CParameterManagerModel::setUnit(const std::string& unitName) {
    // The selection is reset even when the load fails, so that values of the former unit are no
    // longer shown. A set must be selected before values can be read.
    const bool ok = m_parameters && m_parameters->load(unitName);
    m_currentDate = -1.0;
    clearCaches();
    m_setInfo = PSetInfo();
    return ok;
}

std::string CParameterManagerModel::getUnitType() { return m_parameters ? m_parameters->getCoUnitName() : ""; }

std::string CParameterManagerModel::getUnitName() { return m_parameters ? m_parameters->getUnitName() : ""; }

void CParameterManagerModel::setAccessLevel(int level) {
    // The tables are read again at the new level; accepted edits stay pending.
    if (level != m_accessLevel) {
        m_values.reset();
        m_catalogue.reset();
    }
    m_accessLevel = level;
}

DataTable* CParameterManagerModel::valueTable() {
    // Read on first use and again after each reset; null while no set is selected. storePending
    // writes its changes into this same table.
    if (!m_values && m_parameters && m_currentDate > 0) m_values = m_parameters->getDaObParameterValueList("", m_accessLevel);
    return m_values.get();
}

DataTable* CParameterManagerModel::catalogueTable() {
    if (!m_catalogue && m_parameters) m_catalogue = m_parameters->getDaObCoParameterValueList("", m_accessLevel);
    return m_catalogue.get();
}

// Gives -1 alike for a missing table, a missing column and an unknown name; callers treat all
// three as a parameter that is not there.
int CParameterManagerModel::catalogueRow(const std::string& name) {
    DataTable* c = catalogueTable();
    if (!c || c->getColIndex("Name_Co_ParameterValue", true) < 0) return -1;
    const int row = c->findRow("Name_Co_ParameterValue", Variant(name), 0);
    return row == DataTable::notFound ? -1 : row;
}

std::string CParameterManagerModel::catalogueCell(int row, const char* column) {
    DataTable* c = catalogueTable();
    if (!c || row < 0 || c->getColIndex(column, true) < 0) return {};
    return catalogueText(*c, row, column);
}

std::vector<std::string> CParameterManagerModel::getCategories(bool onlyWritable) {
    std::vector<std::string> codes;
    DataTable* c = catalogueTable();
    if (!c || c->getColIndex("Name_CO_ParameterSet", true) < 0 || c->getColIndex("Name_Extern_Co_ParameterSet", true) < 0)
        return codes;
    // The catalogue has one row per parameter, so a category repeats; each code is kept once, in
    // the order of its first row.
    for (int r = 0; r < c->getRowCount(); ++r) {
        const std::string code = catalogueText(*c, r, "Name_CO_ParameterSet");
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    // A category stays if at least one of its parameters is writable. In an original set none is,
    // so the result is empty.
    if (onlyWritable)
        codes.erase(std::remove_if(codes.begin(), codes.end(),
                                   [&](const std::string& code) { return getParameterNames(code, true).empty(); }),
                    codes.end());
    return codes;
}

std::string CParameterManagerModel::getCategoryText(const std::string& category) {
    DataTable* c = catalogueTable();
    if (!c || c->getColIndex("Name_CO_ParameterSet", true) < 0) return {};
    const int row = c->findRow("Name_CO_ParameterSet", Variant(category), 0);
    return row == DataTable::notFound ? std::string() : catalogueCell(row, "Name_Extern_Co_ParameterSet");
}

int CParameterManagerModel::getParameterCount(const std::string& category) {
    return static_cast<int>(getParameterNames(category, false).size());
}

std::vector<std::string> CParameterManagerModel::getParameterNames(const std::string& category, bool onlyWritable) {
    std::vector<std::string> names;
    DataTable* c = catalogueTable();
    if (!c || c->getColIndex("Name_CO_ParameterSet", true) < 0) return names;
    for (int r = 0; r < c->getRowCount(); ++r) {
        if (catalogueText(*c, r, "Name_CO_ParameterSet") != category) continue;
        std::string name = catalogueText(*c, r, "Name_Co_ParameterValue");
        if (!onlyWritable || isWritable(name)) names.push_back(std::move(name));
    }
    return names;
}

// The field number is an index into the table below, and callers use it bare: 4 is the type, 5 the
// rules, 6 and 7 the refusal texts, 8 the mapping. The order of the columns must therefore stay.
std::string CParameterManagerModel::getParameterDescription(const std::string& name, int field) {
    static const char* const columns[] = {"Name_Extern_Co_ParameterValue",
                                          "Dimension",
                                          "AccessLevel_read",
                                          "AccessLevel_write",
                                          "Value_Type",
                                          "Plausi_List",
                                          "Text_PlausiError",
                                          "Text_TypeError",
                                          "Mapping_List"};
    // An empty unit type also covers a null m_parameters, which is dereferenced for field 0.
    if (field < 0 || field > 8 || getUnitType().empty()) return {};
    const int row = catalogueRow(name);
    if (row < 0) return {};
    std::string text = catalogueCell(row, columns[field]);
    if (field == 0) text = m_parameters->getFormattedTitle(text, -1);
    return text;
}

std::string CParameterManagerModel::getParameterValue(const std::string& name) {
    // valueTable() is called for its effect too: it fills m_values, which is dereferenced below.
    if (m_currentDate <= 0 || !valueTable() || !catalogueTable()) return {};
    const int co = catalogueRow(name);
    if (co < 0) return {};
    const std::string typeName = catalogueCell(co, "Name_Co_ValueType");
    const std::string mapping = catalogueCell(co, "Mapping_List");
    std::string text;
    // A pending edit hides the stored value, so clients see their changes before applyChanges.
    auto pending = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& p) { return p.first == name; });
    if (pending != m_pending.end()) {
        text = pending->second;
    } else if (m_values->getColIndex("Name_CO_ParameterValue", true) >= 0) {
        const int row = m_values->findRow("Name_CO_ParameterValue", Variant(name), 0);
        if (row != DataTable::notFound) text = catalogueText(*m_values, row, "Value");
    }
    // Rounds for display only; the stored text keeps its digits. A precision that is missing, zero
    // or no integer leaves the text as it is.
    if (!text.empty() && (typeName == "dbl" || typeName == "rational")) {
        const std::string p = catalogueCell(co, "Precision");
        std::int64_t precision = 0;
        double v = 0;
        if (numtext::parseInteger(p.empty() ? "0" : p, precision) && precision > 0 && numtext::parseNumber(text, v))
            text = typednum::shownSignificant(v, static_cast<int>(precision));
    }
    // A day is held as a day number, possibly with one trailing character that is no digit, which
    // is dropped. An unreadable text counts as 0, and the clamp raises that to 25569.
    if (!text.empty() && typeName == "day") {
        std::string digits = text;
        if (!digits.empty() && !std::isdigit(static_cast<unsigned char>(digits.back()))) digits.pop_back();
        double v = 0;
        if (!userNumber(digits, v)) v = 0;
        v = std::clamp(v, 25569.0, 50000.0);
        const std::time_t t = static_cast<std::time_t>((v - 25569.0) * 86400.0);
        struct tm local {};
        localtime_r(&t, &local);
        text = formatDateTime(local, "%x");
    }
    // Comes last, so the stored side of the mapping is compared with the rounded or formatted
    // text. With on=1;off=0 the text 1 is shown as on; without a match the text itself is
    // returned.
    for (const auto& [display, stored] : pairs(mapping)) {
        if (stored == text) return display;
    }
    return text;
}

// Turns the typed text into its stored form in place. With the mapping on=1;off=0 the list text
// "on" becomes 1, and the dbl text "2,50" becomes 2.5. Types other than int, dbl and list pass
// unchanged.
bool CParameterManagerModel::checkType(const std::string& name, std::string& stored, std::string& error) {
    const std::string type = getParameterDescription(name, 4);
    double v = 0;
    if (type == "int") {
        if (!userInteger(stored, v)) {
            error = typeRefusal(stored, getParameterDescription(name, 7));
            return false;
        }
        stored = cNumber(v);
    } else if (type == "dbl") {
        if (!userNumber(stored, v)) {
            error = typeRefusal(stored, getParameterDescription(name, 7));
            return false;
        }
        stored = cNumber(v);
    } else if (type == "list") {
        for (const auto& [display, value] : pairs(getParameterDescription(name, 8))) {
            if (display == stored) {
                stored = value;
                return true;
            }
        }
        return false;
    }
    return true;
}

// Takes both forms of the value: text as typed and stored as checkType left it, which the limit
// rules may rewrite. The remaining rules still run after a failure, and the refusal has one
// catalogue text whichever rule failed. Unknown keys are ignored.
bool CParameterManagerModel::checkPlausi(const std::string& name, const std::string& text, std::string& stored,
                                         std::string& error) {
    bool passed = true;
    auto fail = [&] {
        passed = false;
        error = getParameterDescription(name, 6);
    };
    for (const auto& [key, value] : pairs(getParameterDescription(name, 5))) {
        if (key == "len") {
            std::int64_t n = 0;
            // Counts the bytes of the typed text, so a two-byte UTF-8 letter counts twice. A limit
            // that is no integer is ignored here.
            if (numtext::parseInteger(value, n) && n < static_cast<std::int64_t>(text.size())) fail();
        } else if (key == "min" || key == "max") {
            double number = 0, limit = 0;
            // The rule compares the value as the user typed it or as the type check stored it.
            const bool isNumber = userNumber(text, number) || numtext::parseNumber(stored, number);
            // Limits are inclusive: min=0;max=10 accepts both 0 and 10. A list text such as "high"
            // with the stored value 3 is compared as 3. Unlike for len, a limit that is no number
            // refuses the value.
            if (!isNumber || !numtext::parseNumber(value, limit) || (key == "min" ? limit > number : limit < number)) {
                fail();
            } else {
                stored = cNumber(number);
            }
        } else if (key == "PARENTnoutofm" && stored != "0") {
            // The rule reads n:name,name,... and refuses when at least n of the named parameters
            // already show this text. With 2:a,b,c one of them may show it, but not two. A stored
            // 0 is exempt.
            const auto colon = value.find(':');
            std::int64_t n = 0;
            if (colon == std::string::npos || !numtext::parseInteger(value.substr(0, colon), n)) continue;
            int count = 0;
            for (const std::string& other : splitTrimmed(value.substr(colon + 1), ','))
                if (getParameterValue(other) == text) ++count;
            if (count >= n) fail();
        }
    }
    return passed;
}

void CParameterManagerModel::storePendingChange(const std::string& name, std::string stored) {
    // Kept as a whole day: 45000.75 becomes 45000, an unreadable text 0.
    if (name == "hmaxdate") {
        double v = 0;
        stored = cNumber(userNumber(stored, v) ? std::trunc(v) : 0.0);
    }
    // One entry per name: a later edit replaces the earlier one in its place.
    auto it = std::find_if(m_pending.begin(), m_pending.end(), [&](const auto& p) { return p.first == name; });
    if (it != m_pending.end())
        it->second = std::move(stored);
    else
        m_pending.emplace_back(name, std::move(stored));
}

bool CParameterManagerModel::setParameterValue(const std::string& name, const std::string& text, std::string& error,
                                               bool allowEmpty) {
    error.clear();
    // Refused with an empty error: no set is selected or the parameter is read-only.
    if (m_currentDate <= 0 || !isWritable(name)) return false;
    // Compared in display form, so confirming an untouched, rounded value does not replace the
    // stored digits by the rounded ones.
    if (getParameterValue(name) == text) return true;
    std::string stored = text;
    bool ok = (allowEmpty && text.empty()) || checkType(name, stored, error);
    if (ok) ok = checkPlausi(name, text, stored, error);
    if (ok) {
        storePendingChange(name, stored);
        notifyClients();
    }
    return ok;
}

// Fetched anew on each call. Null without a unit or without the DateTime column, by which the sets
// are found.
std::unique_ptr<DataTable> CParameterManagerModel::setList() {
    if (!m_parameters || m_parameters->getUnitName().empty()) return nullptr;
    auto list = m_parameters->getDaObParameterSetList();
    if (list && list->getColIndex("DateTime", true) < 0) return nullptr;
    return list;
}

// The date is the key of a set and is compared exactly, so it must come from the list and not be
// calculated again. The default -2.0 stays clear of -1.0, which selectParameterSet reads as the
// last set.
int CParameterManagerModel::setRow(const DataTable& list, double date) {
    for (int r = 0; r < list.getRowCount(); ++r)
        if (list.getAsDouble(r, "DateTime", -2.0) == date) return r;
    return -1;
}

bool CParameterManagerModel::selectParameterSet(std::string unitName, double date) {
    // Pending edits are gone from here on, even if the selection fails below.
    clearCaches();
    if (!m_parameters || !m_parameters->load(date, unitName)) return false;
    auto list = setList();
    if (!list) return false;
    const int row = date == -1.0 ? list->getRowCount() - 1 : setRow(*list, date);
    if (row < 0) return false;
    const double found = list->getAsDouble(row, "DateTime", -1.0);
    if (found != m_currentDate) {
        m_currentDate = found;
        m_setInfo = PSetInfo();
    }
    // For -1.0 the date became known only from the list, so the parameter model is loaded again
    // with the set actually found.
    if (date == -1.0) (void)m_parameters->load(m_currentDate, unitName);
    notifyClients();
    return true;
}

bool CParameterManagerModel::deleteParameterSets(std::vector<double> dates) {
    if (m_currentDate <= 0 || !m_parameters) return false;
    auto list = setList();
    if (!list) return false;
    if (dates.empty()) dates.push_back(m_currentDate);
    const bool currentDeleted = std::find(dates.begin(), dates.end(), m_currentDate) != dates.end();
    double next = m_currentDate;
    for (double d : dates) {
        const int row = setRow(*list, d);
        if (row < 0) continue;
        // The set to show afterwards is the following one, or -1.0 for the last in the list. With
        // A, B, C, current B and both B and C deleted, next is first C; the loop below finds C
        // marked and makes it -1.0, so A is selected after the save.
        if (currentDeleted && d == m_currentDate)
            next = row + 1 < list->getRowCount() ? list->getAsDouble(row + 1, "DateTime", -1.0) : -1.0;
        list->removeDataSet(row);
    }
    // Skip over sets deleted together with the current one.
    if (currentDeleted && next != -1.0) {
        for (int r = setRow(*list, next); r >= 0 && r < list->getRowCount() && list->getTrans(r) == 'd'; ++r)
            next = r + 1 < list->getRowCount() ? list->getAsDouble(r + 1, "DateTime", -1.0) : -1.0;
    }
    const bool saved = m_parameters->save(list.get());
    if (saved && currentDeleted) {
        const std::string unit = getUnitName();
        // Selection fails when no set is left, for example; the unit then stays loaded without a
        // set and clients are told.
        if (!selectParameterSet(unit, next)) {
            (void)setUnit(unit);
            notifyClients();
        }
    }
    return saved;
}

// Writable means a write level not below the caller's access level: at level 10000 a parameter
// with 10000 passes and one with 5000 does not. An unreadable level refuses. Without a selected
// set only the level counts.
bool CParameterManagerModel::isWritable(const std::string& name) {
    const int row = catalogueRow(name);
    if (row < 0) return false;
    double level = 0;
    if (!numtext::parseNumber(catalogueCell(row, "AccessLevel_write"), level) || level < m_accessLevel) return false;
    // Tested last because isOriginalSet fetches the set list on each call.
    return !(m_currentDate > 0 && isOriginalSet(m_currentDate));
}

std::vector<std::string> CParameterManagerModel::getMapping(const std::string& name) {
    std::vector<std::string> out;
    if (catalogueRow(name) < 0) return out;
    for (const auto& p : pairs(getParameterDescription(name, 8))) out.push_back(p.first);
    return out;
}

std::vector<double> CParameterManagerModel::getParameterSetDates(bool onlyUserSets) {
    std::vector<double> dates;
    auto list = setList();
    if (!list) return dates;
    for (int r = 0; r < list->getRowCount(); ++r) {
        // A missing or empty flag counts as set here, so a set of unknown standing is not offered
        // as a user set.
        if (onlyUserSets && (cellTrue(*list, r, "IsOrig", true) || cellTrue(*list, r, "InUseForRecalc", true))) continue;
        dates.push_back(list->getAsDouble(r, "DateTime", 0.0));
    }
    return dates;
}

// Also true without a list or for an unknown date, which keeps isWritable closed. An existing set
// with an empty flag counts as not original, unlike in getParameterSetDates.
bool CParameterManagerModel::isOriginalSet(double date) {
    auto list = setList();
    if (!list) return true;
    const int row = setRow(*list, date);
    return row < 0 || cellTrue(*list, row, "IsOrig", false);
}

std::string CParameterManagerModel::getSetName(double date) {
    auto list = setList();
    if (!list || list->getColIndex("Name", true) < 0) return {};
    const int row = setRow(*list, date);
    return row < 0 ? std::string() : catalogueText(*list, row, "Name");
}

std::string CParameterManagerModel::getTableText(const std::string& t1, const std::string& t2, const std::string& t3,
                                                 bool allLevels, std::string separator, std::string lineEnd) {
    const int saved = m_accessLevel;
    // A change of level drops the cached tables, so categories and values are read for the
    // administrator; restoring the level drops them again. Pending edits survive both and appear
    // in the text.
    if (allLevels) setAccessLevel(kAdministrator);
    std::string text;
    bool first = true;
    for (const std::string& category : getCategories(false)) {
        if (!first) text += lineEnd + lineEnd;
        first = false;
        text += getCategoryText(category) + lineEnd + lineEnd;
        text += t1 + separator + t2 + separator + t3 + lineEnd;
        for (const std::string& name : getParameterNames(category, false))
            text += getParameterDescription(name, 0) + separator + getParameterValue(name) + separator +
                    getParameterDescription(name, 1) + lineEnd;
    }
    if (saved != m_accessLevel) setAccessLevel(saved);
    return text;
}

// Each step first sets the status it would fail with: 0 done, 1 the set exists and overwrite is
// off, 2 the target could not be opened, 3 the transfer failed, 4 no unit, no factory or an object
// the factory did not make. Edits still in m_pending are not handed to the transfer.
bool CParameterManagerModel::exportParameterSet(const std::string& path, int* status, bool overwrite) {
    int dummy = 0;
    int& st = status ? *status : dummy;
    st = 4;
    const std::string unit = getUnitName();
    if (unit.empty() || !m_factory) return false;
    int error = 0;
    std::unique_ptr<ParameterModelInterface> target = m_factory->createParameterModel(path, error);
    if (error == 1) st = 2;
    if (!target) return false;
    std::unique_ptr<CModelParameterTransferInterface> transfer = m_factory->createParameterTransfer();
    st = 4;
    if (!transfer) return false;
    st = 1;
    if (transfer->existsInTarget(unit, m_currentDate, target.get()) && !overwrite) return false;
    // The target model above serves only the check for an existing set; writing goes through this
    // second model on the same path.
    std::unique_ptr<ZynImportModelInterface> import = m_factory->createImportModel(path, error);
    st = 4;
    if (!import) return false;
    st = 2;
    if (!import->connect(path)) return false;
    (void)import->begin();
    st = 3;
    if (!transfer->transferParameterSet(unit, m_currentDate, m_parameters, import.get())) {
        import->rollback();
        return false;
    }
    st = 0;
    DataEvent event = import->commit();
    if (m_handler && m_sender) m_handler->processDataChange(m_sender, &event);
    return true;
}

// Returns the date of the new set, or 0.0 or kFailedSetDate when it failed. The new set is not
// selected here; this model stays on its current one.
double CParameterManagerModel::createParameterSet(const std::string& name, bool empty,
                                                  const std::vector<std::string>& names,
                                                  CParameterManagerModelInterface* source) {
    if (!m_parameters) return 0.0;
    // Too long a name is refused, not cut; limitSetName is there for callers that want it
    // shortened.
    if (name.size() > kMaxSetNameBytes) return kFailedSetDate;
    if (!source) source = this;
    std::vector<std::pair<std::string, std::string>> values;
    // Names ask for a partial copy: their values are read at administrator level before the new
    // set exists, and the set is then created empty, whatever the caller passed. Both models get
    // their own level back.
    if (!names.empty()) {
        const int own = m_accessLevel, theirs = source->getAccessLevel();
        setAccessLevel(kAdministrator);
        source->setAccessLevel(kAdministrator);
        for (const std::string& n : names) values.emplace_back(n, source->getParameterValue(n));
        source->setAccessLevel(theirs);
        setAccessLevel(own);
        empty = true;
    }
    // The new set and its values are stored together, also when another program's hold refuses
    // the values (the sets of an instrument have no file).
    SQLiteDBConnection* file = databaseConnection();
    ActionSavepoint whole(file);
    if (file && !whole) return kFailedSetDate;
    const double date = m_parameters->createCopy(name, empty);
    if (date == 0.0 || date == kFailedSetDate) return date;
    bool filled = true;
    if (!values.empty()) {
        // A second model selects and fills the new set, so the date, pending edits and clients of
        // this one are not touched. Both share m_parameters, whose loaded set must be put back
        // afterwards.
        CParameterManagerModel filler(m_parameters);
        filler.setAccessLevel(kAdministrator);
        filled = filler.selectParameterSet(getUnitName(), date);
        std::string error;
        // A value that is empty or refused is left out and does not fail the copy; a failed
        // selection or save does.
        for (const auto& [n, text] : values)
            if (filled && !text.empty()) (void)filler.setParameterValue(n, text, error, false);
        filled = filled && (!filler.hasPendingChanges() || filler.storePending());
        // The parameter model stands on the new set now: back to the current one.
        if (m_currentDate > 0) (void)m_parameters->load(m_currentDate, "");
    }
    if (!filled || (file && !whole.commit())) return kFailedSetDate;
    return date;
}

// Status 0 means taken over, 1 no source, 3 a refused value, 4 another identity. The values become
// pending edits only; applyChanges has to follow to store them.
bool CParameterManagerModel::takeOverParameters(CParameterManagerModelInterface* source, int* status,
                                                std::vector<std::string> identityNames) {
    int dummy = 0;
    int& st = status ? *status : dummy;
    st = 0;
    if (!source) {
        st = 1;
        return false;
    }
    std::vector<std::string> all;
    for (const std::string& category : getCategories(false))
        for (std::string& n : getParameterNames(category, false)) all.push_back(std::move(n));
    // The identity is compared before anything is copied: serial 1200 in the source against 1201
    // here ends with status 4. A name this unit lacks, or one without a value in the source, is no
    // difference.
    for (const std::string& id : identityNames) {
        if (std::find(all.begin(), all.end(), id) == all.end()) continue;
        const std::string theirs = source->getParameterValue(id);
        if (!theirs.empty() && theirs != getParameterValue(id)) {
            st = 4;
            return false;
        }
    }
    // A refused value takes back the values taken over before it.
    const auto before = m_pending;
    for (const std::string& n : all) {
        const std::string theirs = source->getParameterValue(n);
        // Values that are empty, equal or not writable at the current level are passed over
        // without failing the call.
        if (theirs.empty() || theirs == getParameterValue(n) || !isWritable(n)) continue;
        std::string error;
        if (!setParameterValue(n, theirs, error, false)) {
            st = 3;
            m_pending = before;
            notifyClients();
            return false;
        }
    }
    return true;
}

// The texts are taken unchecked, so they should come from getPendingChanges. An unchanged list
// does not alert the clients.
void CParameterManagerModel::restorePendingChanges(std::vector<std::pair<std::string, std::string>> pending) {
    if (pending == m_pending) return;
    m_pending = std::move(pending);
    notifyClients();
}

bool CParameterManagerModel::applyChanges() {
    if (m_pending.empty()) return true;
    if (!storePending()) return false;
    if (m_handler && m_sender) {
        DataEvent event;
        event.setParameterSetTime(m_currentDate);
        event.setFlags(DataEvent::ParameterSet);
        event.setUnitName("*");
        event.setUnitType(getUnitType());
        m_handler->processDataChange(m_sender, &event);
    }
    // Can be false after a successful save: edits that found no place in the table are still
    // pending, while the others are stored and the event has gone out.
    return m_pending.empty();
}

// Changes the row of a parameter or, if the set has none, appends one with the category from the
// catalogue. It sends no event, so createParameterSet can use it inside its savepoint.
bool CParameterManagerModel::storePending() {
    DataTable* values = valueTable();
    DataTable* catalogue = catalogueTable();
    if (!values || !catalogue) return false;
    std::vector<std::pair<std::string, std::string>> left;
    for (auto& [name, text] : m_pending) {
        const int row = values->getColIndex("Name_CO_ParameterValue", true) < 0
                            ? DataTable::notFound
                            : values->findRow("Name_CO_ParameterValue", Variant(name), 0);
        if (row != DataTable::notFound) {
            values->setValue(row, "Value", Variant(text));
            continue;
        }
        const int co = catalogueRow(name);
        bool appended = false;
        if (co >= 0) {
            try {
                const int r = values->insertDataSet();
                values->setValue(r, "Name_Unit", Variant(getUnitName()));
                values->setValue(r, "DateTime", Variant(m_currentDate));
                values->setValue(r, "Name_CO_ParameterSet", Variant(catalogueCell(co, "Name_CO_ParameterSet")));
                values->setValue(r, "Name_CO_ParameterValue", Variant(name));
                values->setValue(r, "Value", Variant(text));
                appended = true;
            } catch (const std::exception& e) {
                ZYN_LOG(LoggerInterface::WARN, "CParameterManagerModel::applyChanges", e.what());
            }
        }
        if (!appended) left.emplace_back(name, text);
    }
    bool saved = false;
    try {
        saved = m_parameters->save(values);
    } catch (const YXOLiteException& e) {
        dumpAbsorbedException(e);
    }
    // The table's marks were consumed by the save (or are stale after a failure): read it anew.
    m_values.reset();
    // Only a successful save shortens the list, to the edits that could not be placed; after a
    // failure all of them remain for another attempt.
    if (saved) m_pending = std::move(left);
    return saved;
}

// Keeps the internal names in the order of the returned texts, so the index of a text can be given
// to getTemplateParameters. That method finds nothing before this one has run.
std::vector<std::string> CParameterManagerModel::getTemplates() {
    std::vector<std::string> names;
    m_templateNames.clear();
    if (!m_parameters) return names;
    auto list = m_parameters->getDaObCoParameterTemplateList();
    if (!list) return names;
    for (int r = 0; r < list->getRowCount(); ++r) {
        names.push_back(catalogueText(*list, r, "Name_Extern_Co_ParameterTemplate"));
        m_templateNames.push_back(catalogueText(*list, r, "Name_Co_ParameterTemplate"));
    }
    return names;
}

std::vector<std::string> CParameterManagerModel::getTemplateParameters(unsigned index) {
    if (index >= m_templateNames.size() || !m_parameters) return {};
    auto list = m_parameters->getDaObCoParameterTemplateList();
    if (!list) return {};
    // Searched by name because the list is fetched anew and the index refers to the earlier one.
    const int row = list->findRow("Name_Co_ParameterTemplate", Variant(m_templateNames[index]), 0);
    if (row == DataTable::notFound) return {};
    return splitTrimmed(catalogueText(*list, row, "Text_Co_ParameterTemplate"), ',');
}

bool CParameterManagerModel::setCurrentSetInfo(const PSetInfo& info) {
    if (m_currentDate <= 0) return false;
    // Belongs to the selected set: selectParameterSet clears it when the date changes, setUnit in
    // any case.
    m_setInfo = info;
    return true;
}
