/*
 * Builds the default list, export and graph views of the unit types from the views.txt in each
 * one's resources. readUnitViews goes through the records of one text in order and sorts them by
 * their first field; a channels, infobar or limit line changes the graph read last, so the order
 * of lines matters. The first request for a default view makes allUnitViews read the file of each
 * catalogue row, and joined then copies one kind of view out of all of them into a vector that
 * lives as long as the program. A record that cannot be read ends in fail, which throws with the
 * record's place in front of the message.
 */
#include "services/UnitCatalogueViews.h"

#include <charconv>
#include <sstream>

#include "DBCommon/YXOLiteException.h"
#include "resources/UnitFiles.h"
#include "services/UnitCatalogue.h"

namespace units {

namespace {

constexpr const char* kViewsFile = "views.txt";
constexpr const char* kReader = "units::readUnitViews";

[[noreturn]] void fail(const resources::UnitRecord& r, const std::string& text) {
    YXO_THROW(kReader, r.where + ": " + text);
}

// The count includes the key in fields[0], so a graph line checked with 6 reports "expected 5
// values for xy".
void expectFields(const resources::UnitRecord& r, std::size_t count) {
    if (r.fields.size() != count) {
        fail(r, "expected " + std::to_string(count - 1) + " values for " + r.fields[0]);
    }
}

// Runs of blanks give no empty words, and a blank text gives an empty vector, so a view may have
// no columns or curves.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A whole unsigned number of the given base, or a failure naming what it should be.
unsigned long numberOf(const resources::UnitRecord& r, std::string_view text, int base, const char* what) {
    unsigned long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character that is no digit without reporting an error, so
    // "12a" would pass as 12 if the end were not compared too.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
        fail(r, "not " + std::string(what) + ": " + std::string(text));
    }
    return value;
}

int colourOf(const resources::UnitRecord& r, std::string_view text) {
    // Six digits keep the value within 0xFFFFFF, which fits an int; "00FF80" gives 65408.
    if (text.size() != 6) fail(r, "not a colour RRGGBB: " + std::string(text));
    return static_cast<int>(numberOf(r, text, 16, "a colour RRGGBB"));
}

std::uint32_t idOf(const resources::UnitRecord& r, const std::string& text) {
    return static_cast<std::uint32_t>(numberOf(r, text, 10, "a string id"));
}

// "key:RRGGBB" split at its colon.
std::pair<std::string, std::string_view> keyAndColour(const resources::UnitRecord& r, const std::string& word) {
    // The last colon splits the word, so the key may hold colons itself: "a:b:FF0000" gives "a:b"
    // and "FF0000". An empty key is refused.
    const std::size_t colon = word.rfind(':');
    if (colon == std::string::npos || colon == 0) fail(r, "expected name:RRGGBB, not " + word);
    // The colour is a view into `word`, so the caller's string must outlive the returned pair.
    return {word.substr(0, colon), std::string_view(word).substr(colon + 1)};
}

GraphForm formOf(const resources::UnitRecord& r, const std::string& text) {
    if (text == "time") return GraphForm::T;
    if (text == "time0") return GraphForm::T0;
    if (text == "depth") return GraphForm::D;
    fail(r, "unknown graph axis: " + text);
}

TableView tableView(const std::string& unit, const resources::UnitRecord& r) {
    expectFields(r, 3);
    return TableView{unit, idOf(r, r.fields[1]), words(r.fields[2])};
}

GraphView graphView(const std::string& unit, const resources::UnitRecord& r) {
    expectFields(r, 6);
    GraphView g;
    g.unit = unit;
    g.nameId = idOf(r, r.fields[1]);
    g.form = formOf(r, r.fields[2]);
    g.titleId = idOf(r, r.fields[3]);
    g.background = colourOf(r, r.fields[4]);
    for (const std::string& w : words(r.fields[5])) {
        const auto [key, rgb] = keyAndColour(r, w);
        g.curves.push_back({key, colourOf(r, rgb)});
    }
    return g;
}

// A line that adds to the graph above it: "channels", "infobar" or "limit".
void addToGraph(GraphView& g, const resources::UnitRecord& r) {
    // Whatever is neither "channels" nor "infobar" is taken as a limit here, so a new key needs a
    // branch both here and in readUnitViews.
    const std::string& key = r.fields[0];
    if (key == "channels") {
        expectFields(r, 1);
        g.perChannel = true;
    } else if (key == "infobar") {
        expectFields(r, 3);
        g.infoBar = r.fields[1];
        for (const std::string& w : words(r.fields[2])) {
            const auto [value, rgb] = keyAndColour(r, w);
            g.infoBarColours.emplace_back(static_cast<double>(numberOf(r, value, 10, "a value")), colourOf(r, rgb));
        }
    } else {
        expectFields(r, 3);
        g.limit = r.fields[1];
        g.limitRgb = colourOf(r, r.fields[2]);
    }
}

const std::vector<UnitViews>& allUnitViews() {
    // The lambda runs once, on the first call. If a file cannot be read the exception leaves the
    // static uninitialised, and the next call reads again.
    static const std::vector<UnitViews> views = [] {
        std::vector<UnitViews> out;
        for (const UnitType& type : all()) {
            const std::string code(type.code);
            out.push_back(readUnitViews(code, resources::unitFile(code, kViewsFile), code + "/" + kViewsFile));
        }
        return out;
    }();
    return views;
}

template <typename View>
std::vector<View> joined(std::vector<View> UnitViews::*member) {
    std::vector<View> out;
    for (const UnitViews& u : allUnitViews()) out.insert(out.end(), (u.*member).begin(), (u.*member).end());
    return out;
}

}  // namespace

UnitViews readUnitViews(const std::string& unit, std::string_view text, std::string_view name) {
    UnitViews views;
    for (const resources::UnitRecord& r : resources::recordsOf(text, name)) {
        const std::string& key = r.fields[0];
        if (key == "list") {
            views.lists.push_back(tableView(unit, r));
        } else if (key == "export") {
            views.exports.push_back(tableView(unit, r));
        } else if (key == "xy") {
            views.graphs.push_back(graphView(unit, r));
        } else if (key == "channels" || key == "infobar" || key == "limit") {
            // back() on an empty vector is undefined, so this check has to come first.
            if (views.graphs.empty()) fail(r, key + " without a graph above it");
            addToGraph(views.graphs.back(), r);
        } else {
            fail(r, "unknown line " + key);
        }
    }
    return views;
}

const std::vector<TableView>& defaultListViews() {
    static const std::vector<TableView> views = joined(&UnitViews::lists);
    return views;
}

const std::vector<TableView>& defaultExportViews() {
    static const std::vector<TableView> views = joined(&UnitViews::exports);
    return views;
}

const std::vector<GraphView>& defaultGraphViews() {
    static const std::vector<GraphView> views = joined(&UnitViews::graphs);
    return views;
}

}  // namespace units
