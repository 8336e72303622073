#include "DBCommon/InsertRuns.h"

#include <sqlite3.h>

#include <optional>

namespace {

constexpr std::size_t npos = std::string_view::npos;

struct InsertLine {
    std::string_view head;  // up to the first row, e.g. `insert into "T" ("a") values `
    std::string_view rows;  // from the first row's "(" to the last row's ")"
    std::size_t count = 0;
};

// ASCII only, whatever the user's locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::size_t skipBlanks(std::string_view s, std::size_t i) {
    while (i < s.size() && isBlank(s[i])) ++i;
    return i;
}

// Whether s holds `word` (any letter case) at i, not followed by a word character.
bool wordAt(std::string_view s, std::size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (lower(s[i + k]) != word[k]) return false;
    }
    return i + word.size() == s.size() || !isWordChar(s[i + word.size()]);
}

// Past the quoted token that opens at s[i] (' " ` or [); npos when it does not end.
std::size_t pastQuoted(std::string_view s, std::size_t i) {
    const char close = s[i] == '[' ? ']' : s[i];
    for (std::size_t k = i + 1; k < s.size(); ++k) {
        if (s[k] != close) continue;
        if (close != ']' && k + 1 < s.size() && s[k + 1] == close) {
            ++k;  // a doubled quote stands for itself
            continue;
        }
        return k + 1;
    }
    return npos;
}

// Past a table or column name (bare or quoted as an identifier); npos when none is at i.
std::size_t pastName(std::string_view s, std::size_t i) {
    if (i >= s.size()) return npos;
    if (s[i] == '"' || s[i] == '`' || s[i] == '[') return pastQuoted(s, i);
    std::size_t k = i;
    while (k < s.size() && isWordChar(s[k])) ++k;
    return k > i ? k : npos;
}

// Past the column list "(a, "b", [c])" that opens at s[i].
std::size_t pastColumns(std::string_view s, std::size_t i) {
    i = skipBlanks(s, i + 1);
    for (;;) {
        i = pastName(s, i);
        if (i == npos) return npos;
        i = skipBlanks(s, i);
        if (i < s.size() && s[i] == ')') return i + 1;
        if (i >= s.size() || s[i] != ',') return npos;
        i = skipBlanks(s, i + 1);
    }
}

// Past the row "(...)" that opens at s[i]; npos unless it closes and holds only literals
// (numbers, quoted texts, blobs, NULL, TRUE, FALSE) and operators on them. Anything whose
// value could depend on the statement it stands in (functions such as changes() or
// random(), CURRENT_TIME) keeps its line out of a run.
std::size_t pastRow(std::string_view s, std::size_t i) {
    int depth = 0;
    std::size_t k = i;
    while (k < s.size()) {
        const char c = s[k];
        if (c == '\'' || c == '"') {
            k = pastQuoted(s, k);
            if (k == npos) return npos;
            continue;
        }
        if (isDigit(c) || (c == '.' && k + 1 < s.size() && isDigit(s[k + 1]))) {
            while (k < s.size() && (isWordChar(s[k]) || s[k] == '.')) ++k;  // 12, 1.5e3, 0x1F
            continue;
        }
        if (isLetter(c) || c == '_') {
            if ((c == 'x' || c == 'X') && k + 1 < s.size() && s[k + 1] == '\'') {
                ++k;  // a blob literal: its quoted digits follow
                continue;
            }
            if (!wordAt(s, k, "null") && !wordAt(s, k, "true") && !wordAt(s, k, "false")) return npos;
            while (k < s.size() && isWordChar(s[k])) ++k;
            continue;
        }
        if (c == '-' && k + 1 < s.size() && s[k + 1] == '-') return npos;  // a comment
        if (c == '/' && k + 1 < s.size() && s[k + 1] == '*') return npos;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return k + 1;
        } else if (c != ',' && c != '+' && c != '-' && c != '*' && c != '/' && c != '%' && c != '|' && !isBlank(c)) {
            return npos;
        }
        ++k;
    }
    return npos;
}

// The line as one INSERT of literal rows and nothing else, or nothing.
std::optional<InsertLine> parseInsertLine(std::string_view s) {
    if (!wordAt(s, 0, "insert")) return std::nullopt;
    std::size_t i = skipBlanks(s, 6);
    if (i == 6 || !wordAt(s, i, "into")) return std::nullopt;
    const std::size_t afterInto = i + 4;
    i = skipBlanks(s, afterInto);
    if (i == afterInto) return std::nullopt;
    i = pastName(s, i);
    if (i != npos && i < s.size() && s[i] == '.') i = pastName(s, i + 1);
    if (i == npos) return std::nullopt;
    i = skipBlanks(s, i);
    if (i < s.size() && s[i] == '(') {
        i = pastColumns(s, i);
        if (i == npos) return std::nullopt;
        i = skipBlanks(s, i);
    }
    if (!wordAt(s, i, "values")) return std::nullopt;
    i = skipBlanks(s, i + 6);

    InsertLine line;
    line.head = s.substr(0, i);
    const std::size_t first = i;
    for (;;) {
        if (i >= s.size() || s[i] != '(') return std::nullopt;
        i = pastRow(s, i);
        if (i == npos) return std::nullopt;
        ++line.count;
        line.rows = s.substr(first, i - first);
        i = skipBlanks(s, i);
        if (i < s.size() && s[i] == ',') {
            i = skipBlanks(s, i + 1);
            continue;
        }
        if (i < s.size() && s[i] == ';' && skipBlanks(s, i + 1) == s.size()) return line;
        return std::nullopt;
    }
}

bool blankLine(std::string_view line) { return skipBlanks(line, 0) == line.size(); }

// Whether the script calls changes() or total_changes() anywhere (also in a text, to be sure):
// a joined run is one statement, and the count of the next statement would be that of the run.
bool asksForChanges(std::string_view script) {
    constexpr std::string_view word = "changes";
    for (std::size_t i = 0; i + word.size() <= script.size(); ++i) {
        if (lower(script[i]) != 'c') continue;
        std::size_t k = 1;
        while (k < word.size() && lower(script[i + k]) == word[k]) ++k;
        if (k < word.size()) continue;
        const std::size_t next = skipBlanks(script, i + word.size());
        if (next < script.size() && script[next] == '(') return true;
    }
    return false;
}

}  // namespace

void forEachJoinedPiece(std::string_view script, const std::function<bool(const std::string& piece)>& run,
                        std::size_t maxRows, std::size_t pieceSize) {
    if (asksForChanges(script)) {
        (void)run(std::string(script));
        return;
    }
    std::string out;
    out.reserve(pieceSize + pieceSize / 4);
    // Lines of a statement that has not ended yet; empty at a statement boundary.
    std::string pending;
    std::string_view head;  // of the open run
    std::size_t rows = 0;   // rows in the open run, 0 when none is open
    auto closeRun = [&] {
        if (rows == 0) return;
        out += ";\n";
        rows = 0;
    };
    // At a statement boundary: hands on a full piece.
    auto atBoundary = [&] {
        if (out.size() < pieceSize) return true;
        const bool goOn = run(out);
        out.clear();
        return goOn;
    };
    std::size_t pos = 0;
    while (pos < script.size()) {
        const std::size_t end = script.find('\n', pos);
        const std::size_t next = end == npos ? script.size() : end + 1;
        const std::string_view line = script.substr(pos, (end == npos ? script.size() : end) - pos);
        const std::string_view whole = script.substr(pos, next - pos);
        pos = next;
        if (pending.empty()) {
            if (std::optional<InsertLine> insert = parseInsertLine(line)) {
                if (rows > 0 && insert->head == head && rows + insert->count <= maxRows) {
                    out += ",\n";
                    out += insert->rows;
                    rows += insert->count;
                    continue;
                }
                closeRun();
                if (!atBoundary()) return;
                out += insert->head;
                out += insert->rows;
                head = insert->head;
                rows = insert->count;
                continue;
            }
        }
        closeRun();
        if (pending.empty() && blankLine(line)) {
            out += whole;
        } else {
            pending += whole;
            if (!sqlite3_complete(pending.c_str())) continue;
            out += pending;
            pending.clear();
        }
        if (!atBoundary()) return;
    }
    closeRun();
    out += pending;
    if (!out.empty()) (void)run(out);
}

std::string joinSingleRowInserts(std::string_view script, std::size_t maxRows) {
    std::string joined;
    joined.reserve(script.size());
    forEachJoinedPiece(script, [&](const std::string& piece) {
        joined += piece;
        return true;
    }, maxRows);
    return joined;
}
