/*
 * Turns the text of a fingerprint file into dated records and works out one correction factor per
 * class id from them. parseText() cuts the text into lines, and takeLine() files each usable one
 * as a name's eternal or drift record or as the drift coefficients shared by all names. The
 * getters reach an entry through find(), so they have nothing to deliver before parseText() has
 * run. The date and factor getters report missing data by negative numbers.
 */
#include "devices/labanalyser/EternalFP.h"

#include <cctype>
#include <charconv>
#include <ctime>

namespace {

// An unsigned decimal number after blanks; false when none stands there.
bool readUnsigned(const std::string& text, std::size_t& pos, unsigned long& out) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    const char* begin = text.data() + pos;
    auto r = std::from_chars(begin, text.data() + text.size(), out);
    // A number too large for unsigned long fails just as missing digits do.
    if (r.ec != std::errc() || r.ptr == begin) return false;
    pos = static_cast<std::size_t>(r.ptr - text.data());
    return true;
}

// One separator character, after blanks.
bool readSeparator(const std::string& text, std::size_t& pos, char& out) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    if (pos >= text.size()) return false;
    out = text[pos++];
    return true;
}

// Empty fields are kept, so a field's position keeps its meaning: "a", TAB, TAB, "b" gives three
// fields, the second one empty.
std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace

double EternalFP::parseDate(const std::string& field) {
    std::size_t pos = 0;
    unsigned long n[6];
    char sep[5];
    if (!readUnsigned(field, pos, n[0]) || !readSeparator(field, pos, sep[0]) || !readUnsigned(field, pos, n[1]) ||
        !readSeparator(field, pos, sep[1]) || !readUnsigned(field, pos, n[2]) || !readUnsigned(field, pos, n[3]) ||
        !readSeparator(field, pos, sep[2]) || !readUnsigned(field, pos, n[4]) || !readSeparator(field, pos, sep[3]) ||
        !readUnsigned(field, pos, n[5]))
        return 0;
    unsigned long day, month, year;
    // The second separator alone tells the order of the date parts; with anything but a slash or a
    // hyphen, such as a dot, the day comes first.
    if (sep[1] == '/') {
        month = n[0], day = n[1], year = n[2];
    } else if (sep[1] == '-') {
        year = n[0], month = n[1], day = n[2];
    } else {
        day = n[0], month = n[1], year = n[2];
    }
    // These limits keep the int casts and the calendar arithmetic from overflowing. A month 13 or
    // a day 32 passes and is carried into the next year or month.
    if (year > 3000 || month > 1200 || day > 40000 || n[3] > 100000 || n[4] > 100000 || n[5] > 100000) return 0;
    std::tm t{};
    t.tm_year = static_cast<int>(year) - 1900;
    t.tm_mon = static_cast<int>(month) - 1;
    t.tm_mday = static_cast<int>(day);
    t.tm_hour = static_cast<int>(n[3]);
    t.tm_min = static_cast<int>(n[4]);
    t.tm_sec = static_cast<int>(n[5]);
    t.tm_isdst = -1;
    // The wall-clock time itself, normalised as the calendar does, counted as if it were UTC.
    const std::time_t local = std::mktime(&t);
    if (local == static_cast<std::time_t>(-1) || local <= 0 || t.tm_year + 1900 > 3000) return 0;
    // mktime() has written the normalised fields back into t, so timegm() counts the clock reading
    // without a zone shift. 25569 is the OLE day number of 1 January 1970: 2020-02-01 12:00:00
    // gives 18293.5 + 25569 = 43862.5.
    const std::time_t wall = timegm(&t);
    return static_cast<double>(wall) / 86400.0 + 25569.0;
}

double EternalFP::parseNumber(const std::string& field) {
    std::string text = field;
    for (char& c : text)
        if (c == ',') c = '.';
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    // from_chars() accepts no leading plus sign, so it is skipped by hand.
    if (pos < text.size() && text[pos] == '+') ++pos;
    double v = 0;
    auto r = std::from_chars(text.data() + pos, text.data() + text.size(), v);
    return r.ec == std::errc() ? v : 0.0;
}

bool EternalFP::takeLine(const std::string& line) {
    const std::vector<std::string> fields = splitFields(line);
    if (fields.size() < 2) return false;  // the first field must be followed by a TAB
    EternalFPRecord record;
    record.date = parseDate(fields[0]);
    const std::string& kind = fields[1];
    const std::string name = fields.size() > 2 ? fields[2] : std::string();
    if (fields.size() > 3) record.referenceValue = parseNumber(fields[3]);
    bool pairs = false;
    // A last id without a value is left out, and an unusable id costs only its own pair. When an
    // id is repeated, the later value stands.
    for (std::size_t i = 4; i + 1 < fields.size(); i += 2) {
        std::size_t pos = 0;
        unsigned long id = 0;
        if (!readUnsigned(fields[i], pos, id) || id == 0 || id > 0xFFFFFFFFul) continue;
        record.values[static_cast<unsigned>(id)] = parseNumber(fields[i + 1]);
        pairs = true;
    }
    if (record.date > 0 && !name.empty() && pairs) {
        // The index holds positions, not pointers, because push_back() may move the entries in
        // memory.
        auto [it, added] = m_nameIndex.emplace(name, m_entries.size());
        if (added) m_entries.push_back({name, {}, {}});
        EternalFPEntry& entry = m_entries[it->second];
        EternalFPRecord& target = kind == "eternal" ? entry.eternal : entry.drift;
        // The newest date wins whatever the order of the lines; with equal dates the first one
        // read stays. An older record is dropped, yet its line still counts as taken.
        if (record.date > target.date) target = std::move(record);
        return true;
    }
    if (kind == "tempdrift") {
        // Reached only by a line that lacks a date, a name or pairs. Dates are not compared here,
        // so the last such line stands.
        m_driftCoefficients = std::move(record);
        return true;
    }
    return false;
}

bool EternalFP::parseText(const std::string& text) {
    m_entries.clear();
    m_nameIndex.clear();
    bool taken = false;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find_first_of("\r\n", start);
        // A last line without its line end is read as well.
        const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && takeLine(line)) taken = true;
        if (end == std::string::npos) break;
        // Skips a whole run of line ends, so CR LF and blank lines yield no empty lines in
        // between.
        start = text.find_first_not_of("\r\n", end);
        if (start == std::string::npos) break;
    }
    return taken;
}

// An empty name stands for the active correction. The pointer leads into m_entries and is valid
// only until the next parseText().
const EternalFPEntry* EternalFP::find(const std::string& name) const {
    const auto it = m_nameIndex.find(name.empty() ? m_activeCorrection : name);
    return it == m_nameIndex.end() ? nullptr : &m_entries[it->second];
}

double EternalFP::getEternalDate(const std::string& name) {
    const EternalFPEntry* e = find(name);
    return e && e->eternal.date > 0 ? e->eternal.date : -1.0;
}

double EternalFP::getTempDriftDate(const std::string& name) {
    const EternalFPEntry* e = find(name);
    return e && e->drift.date > 0 ? e->drift.date : -1.0;
}

std::vector<double> EternalFP::getCorrectionFactors(const std::string& name, const std::vector<unsigned>& ids) {
    const EternalFPEntry* e = find(name);
    // Failures come back as a single element: -1 for an unknown name, -2 without a dated eternal
    // record, -3 when a value is missing for an id.
    if (!e) return {-1.0};
    if (e->eternal.date <= 0) return {-2.0};
    std::vector<double> factors;
    std::size_t found = 0;
    for (unsigned id : ids) {
        const auto d = m_driftCoefficients.values.find(id);
        const auto ev = e->eternal.values.find(id);
        const auto t = e->drift.values.find(id);
        const bool hasD = d != m_driftCoefficients.values.end();
        const bool hasE = ev != e->eternal.values.end();
        const bool hasT = t != e->drift.values.end();
        // Each id must be found in all three maps, so four ids need a count of 12. One gap rejects
        // the whole result instead of shifting the factors against their ids.
        found += static_cast<std::size_t>(hasD) + hasE + hasT;
        if (!(hasD && hasE && hasT)) continue;
        if (t->second == 0) {
            factors.push_back(1.0);
        } else {
            // With references 25 (drift) and 20 (eternal), coefficient 0.01 and values 2.0
            // (eternal) and 2.1 (drift), this gives (5 * 0.01 + 1) * 2.0 / 2.1 = 1.0. A drift
            // value of zero cannot be divided by and took the neutral factor above.
            factors.push_back(((e->drift.referenceValue - e->eternal.referenceValue) * d->second + 1.0) * ev->second /
                              t->second);
        }
    }
    if (found != 3 * ids.size()) return {-3.0};
    return factors;
}

std::vector<std::string> EternalFP::getCorrectionNames() {
    std::vector<std::string> names;
    for (const EternalFPEntry& e : m_entries)
        if (e.eternal.date > 0 && e.drift.date > 0) names.push_back(e.name);
    return names;
}
