/*
 * Keeps the comment history in memory as sections, columns and entries, and mirrors each change to
 * an XML file. The public calls share one path: checkDocument makes sure the section exists,
 * findColumn picks the column, and a column operation then reads or changes its ring of texts. A
 * change ends in saveAndReparse, which renders the whole tree, replaces the file and rebuilds
 * m_sections from the rendered text. Pointers and references to a Section, Column or Entry are
 * therefore dead after a save, and the operations return without touching them again. Index and
 * position values stay strings as read, so odd values from a hand-edited file are judged only when
 * their column is used.
 */
#include "comments/ZynKommentarParser.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSource = "ZynKommentarParser::";

std::string fnName(const char* op) { return std::string(kSource) + op; }

void warn(const char* op, const std::string& text) { ZYN_LOG(LoggerInterface::WARN, fnName(op), text); }

const XmlString* attr(const XmlElement& e, const char* name) { return e.getAttributes().findValue(name); }

// The text of an entry: its first child when that is character data. Blank space written as
// such is no text; blank space written as character references is the text as typed.
std::string entryText(const XmlElement& e, const std::string& document) {
    // The offsets used below count in the parsed string, so document must be exactly the text that
    // was given to the XmlDocument.
    const XmlNode& first = e.getChildren();
    if (first.getKind() != XmlNode::Text || !first.getTextString()) return {};
    const std::string& t = first.getTextString()->str();
    if (t.find_first_not_of(' ') != std::string::npos) return t;
    const std::size_t from = e.getStartTagEndOffset(), to = e.getCloseTagOffset();
    // Once parsed, a typed blank and mere layout look the same, so the raw markup decides: "&#32;"
    // between the tags contains '&' and is kept as text, a plain blank there gives "".
    const bool referenced = from < to && to <= document.size() && document.find('&', from) < to;
    return referenced ? t : std::string();
}

// The text of an entry as it is written: escaped, and every blank space that the reader would
// fold (tabs, line ends, blanks at either end or beside another) as a character reference.
std::string entryMarkup(const std::string& text) {
    // These four characters are the blank space that entryMarkup has to protect; the rest only
    // needs xmlEscape.
    auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!white(c)) {
            out += xmlEscape(std::string(1, c));
            continue;
        }
        // A lone blank between two other characters survives reading and stays readable in the
        // file. "a b" is written unchanged, "a  b" becomes "a&#32;&#32;b", and a tab becomes
        // "&#9;".
        const bool single = c == ' ' && i > 0 && i + 1 < text.size() && !white(text[i - 1]) && !white(text[i + 1]);
        out += single ? std::string(" ") : "&#" + std::to_string(static_cast<int>(c)) + ";";
    }
    return out;
}

// Folds only the ASCII letters of a, so b has to be passed in lower case.
bool lowerEquals(const std::string& a, const char* b) {
    std::string l;
    for (char c : a) l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return l == b;
}

}  // namespace

ZynKommentarParser::ZynKommentarParser(std::string path, CNLSHelperInterface* converter)
    : m_path(std::move(path)), m_converter(converter) {
    parseKonfigDatei();
}

// --- file -----------------------------------------------------------------------------------

void ZynKommentarParser::parseKonfigDatei() {
    m_sections.clear();
    std::string text;
    const FileReadResult read = readTextFile(m_path, text);
    // No file simply means an empty history; the first checkDocument for a section creates the
    // file.
    if (read == FileReadResult::Missing) return;
    if (read == FileReadResult::Failed) {
        YXO_THROW(fnName("parseKonfigDatei"), "Datei: " + m_path + " konnte nicht gelesen werden.");
    }
    if (text.empty()) return setAside("leere Datei");
    {
        // This first parse serves only to learn the declared encoding. Its parse errors are
        // ignored here because parseText meets them again below and reports them.
        XmlElement root;
        XmlDocument doc(text, root);
        const XmlString* enc = doc.getEncoding();
        if (!doc.getErrors() && enc && enc->length() > 0 && !lowerEquals(enc->str(), "utf-8")) {
            if (m_converter) {
                // The declared name is changed to UTF-8 before the conversion, so that the
                // declaration matches the converted bytes when parseText reads them. The file
                // itself stays as it is until the next save.
                std::size_t at = text.find(enc->str());
                if (at != std::string::npos) text.replace(at, enc->length(), "UTF-8");
                text = m_converter->acpToUtf8(text);
            } else {
                warn("parseKonfigDatei", "DB patch not utf8 encoded and no converter available.");
            }
        }
    }
    std::string error;
    if (!parseText(text, error)) setAside(error);
}

bool ZynKommentarParser::parseText(const std::string& text, std::string& error) {
    // Cleared first, so a failed parse leaves an empty tree and not a mix of old and new sections.
    m_sections.clear();
    XmlElement root;
    XmlDocument doc(text, root);
    if (const XmlString* errors = doc.getErrors()) {
        error = "Parsen fehlgeschlagen. Parsermeldung:\t" + errors->str();
        return false;
    }
    if (!root.getName().equals("Kommentare")) {
        error = "Wurzelelement ist nicht 'Kommentare': " + root.getName().str();
        return false;
    }
    for (const XmlNode* n = &root.getChildren(); n && n->getKind() != XmlNode::None; n = n->getNext()) {
        const XmlElement* s = n->getElement();
        // Other elements are skipped here and in the loops below. As render writes only what the
        // tree holds, they vanish from the file with the next save.
        if (!s || !s->getName().equals("KommentarAbteilung")) continue;
        Section section;
        if (const XmlString* name = attr(*s, "Name")) section.name = name->str();
        for (const XmlNode* cn = &s->getChildren(); cn && cn->getKind() != XmlNode::None; cn = cn->getNext()) {
            const XmlElement* c = cn->getElement();
            if (!c || !c->getName().equals("KommentarSpalte")) continue;
            Column column;
            if (const XmlString* p = attr(*c, "Position")) column.position = p->str();
            if (const XmlString* i = attr(*c, "AktuellerIndex")) {
                // The has flags keep a missing attribute apart from an empty one: render leaves
                // out what was missing, and getLastUsedKommentar treats the two differently.
                column.hasCurrent = true;
                column.current = i->str();
            }
            if (const XmlString* a = attr(*c, "IsAutoKommentar")) {
                column.hasAuto = true;
                column.autoFlag = a->str();
            }
            for (const XmlNode* en = &c->getChildren(); en && en->getKind() != XmlNode::None; en = en->getNext()) {
                const XmlElement* e = en->getElement();
                if (!e || !e->getName().equals("Kommentar")) continue;
                const XmlString* index = attr(*e, "Index");
                // An entry without an index cannot be placed in the ring; it is dropped and does
                // not count in getNumKommentare.
                if (!index) continue;
                column.entries.push_back({index->str(), entryText(*e, text)});
            }
            section.columns.push_back(std::move(column));
        }
        m_sections.push_back(std::move(section));
    }
    return true;
}

void ZynKommentarParser::setAside(const std::string& why) {
    m_sections.clear();
    std::error_code ec;
    std::string aside = m_path + ".broken";
    // Searches for a free name, so files set aside earlier are kept: after ".broken" come
    // ".broken1", ".broken2" and so on.
    for (int n = 1; fs::exists(aside, ec); ++n) aside = m_path + ".broken" + std::to_string(n);
    fs::rename(m_path, aside, ec);
    ZYN_LOG(LoggerInterface::WARN, fnName("parseKonfigDatei"),
            "Kommentarhistorie '" + m_path + "' unbrauchbar (" + why + "), beiseitegelegt als '" + aside +
                (ec ? "' fehlgeschlagen: " + ec.message() : "'") + "; eine neue Historie wird begonnen.");
}

// Callers change the tree first and then call this. The tree is rebuilt both on success and on
// failure, so no pointer into m_sections may be used afterwards.
void ZynKommentarParser::saveAndReparse() {
    const std::string text = render();
    const std::string temp = m_path + ".tmp";
    std::error_code ec;
    // The comma expression renames and then tests ec, and the rename runs only if the temporary
    // file was written. Until the rename the old file stays untouched.
    if (!writeTextFile(temp, text) || (fs::rename(temp, m_path, ec), ec)) {
        fs::remove(temp, ec);
        // The change is dropped: memory follows the file again.
        try {
            parseKonfigDatei();
        } catch (const YXOLiteException&) {
            // The reread may throw as well. That is swallowed so that the caller gets the
            // exception for the failed save, with an empty history in memory.
            m_sections.clear();
        }
        YXO_THROW(fnName("saveAndReparse"), "Datei: " + m_path + " konnte nicht gefunden werden.");
    }
    std::string error;
    // Parsing the rendered text, not the file, puts the texts in memory through the same reader as
    // a later program start, so both see the same values.
    if (!parseText(text, error)) YXO_THROW(fnName("saveAndReparse"), error);
}

// Writes the stored strings back as they were read, including index or position values that the
// column operations would refuse.
std::string ZynKommentarParser::render() const {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Kommentare>\n";
    for (const Section& s : m_sections) {
        out += "\t\t<KommentarAbteilung  Name=\"" + xmlEscape(s.name) + "\">\n";
        for (const Column& c : s.columns) {
            out += "\t\t\t<KommentarSpalte  Position=\"" + xmlEscape(c.position) + "\"";
            if (c.hasCurrent) out += " AktuellerIndex=\"" + xmlEscape(c.current) + "\"";
            if (c.hasAuto) out += " IsAutoKommentar=\"" + xmlEscape(c.autoFlag) + "\"";
            out += ">\n";
            for (const Entry& e : c.entries) {
                out += "\t\t\t\t<Kommentar  Index=\"" + xmlEscape(e.index) + "\">" + entryMarkup(e.text) + "</Kommentar>\n";
            }
            out += "\t\t\t</KommentarSpalte>\n";
        }
        out += "\t\t</KommentarAbteilung>\n";
    }
    return out + "</Kommentare>\n";
}

// --- sections and columns -------------------------------------------------------------------

ZynKommentarParser::Section* ZynKommentarParser::findSection(const std::string& name) {
    for (Section& s : m_sections) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// Also runs for the two read calls, so merely asking for an unknown section adds it, writes the
// file and can throw.
bool ZynKommentarParser::checkDocument(const std::string& section) {
    // An existing section is taken as it is. Columns missing from it are not added, and findColumn
    // reports them.
    if (findSection(section)) return true;
    Section s;
    s.name = section;
    for (int n = 0; n < kColumns; ++n) {
        Column c;
        c.position = std::to_string(n);
        c.hasCurrent = c.hasAuto = true;
        // "-1" means no entry yet. It fits the rule of a partly filled ring, number of entries =
        // current index + 1, so the first text goes to index 0.
        c.current = "-1";
        c.autoFlag = "false";
        s.columns.push_back(std::move(c));
    }
    m_sections.push_back(std::move(s));
    saveAndReparse();
    // The section is looked up again because saveAndReparse has replaced the tree that s was moved
    // into.
    return findSection(section) != nullptr;
}

ZynKommentarParser::Column* ZynKommentarParser::findColumn(const std::string& section, int position, const char* fn) {
    // This also catches the -1 that getCommmentIndex gives for a name without a number.
    if (position < 0 || position >= kColumns) {
        warn(fn, "Es werden nur 20 Spalten verwalted; angefordert" + std::to_string(position));
        return nullptr;
    }
    if (Section* s = findSection(section)) {
        for (Column& c : s->columns) {
            // Positions are compared as text, so a hand-written "07" is not found as column 7.
            if (c.position == std::to_string(position)) return &c;
        }
    }
    warn(fn, "Angeforderte xml-Element konnten nicht gefunden werden: Sektion : " + section +
                 "; Spalte : " + std::to_string(position));
    return nullptr;
}

int ZynKommentarParser::getNumKommentare(const Column& c) { return static_cast<int>(c.entries.size()); }

// Gives -1 for an empty ring, 0 to 9 for a used one and -2 for an unusable value. Both negative
// values stop the callers from treating an entry as current, but only -1 lets a first text be
// inserted.
int ZynKommentarParser::getLastUsedKommentar(const Column& c) {
    // A missing attribute counts as index 0, which agrees with a column of one entry.
    if (!c.hasCurrent) return 0;
    Variant v(c.current);
    if (!v.isNumeric()) {
        warn("getLastUsedKommentar", "Erwarteter Index ist keine gültige Zahl: " + c.current);
        return -2;
    }
    // Only -1 (no entry yet) and the indices of the ring are current indices.
    const double index = v.getAsDouble();
    // The range is tested on the double, because converting an outlying value to int would be
    // undefined. The negated form also refuses a NaN, for which each comparison is false.
    if (!(index > -2.0 && index < MAX_KOMMENTARE)) {
        warn("getLastUsedKommentar", "Erwarteter Index liegt außerhalb des Rings: " + c.current);
        return -2;
    }
    return static_cast<int>(index);
}

bool ZynKommentarParser::isAutoKommentar(const Column& c) {
    if (!c.hasAuto) {
        warn("isAutoKommentar", "Attribut 'IsAutoKommentar' konnte nicht ermittelt werden");
        return false;
    }
    // Only the exact word "true" sets the mark; "TRUE" or "1" counts as false and is logged.
    if (c.autoFlag == "true") return true;
    if (c.autoFlag != "false") warn("isAutoKommentar", "Das Attribut 'IsAutoKommentar' ist nicht richtig versorgt.");
    return false;
}

// Searches by the index attribute, not by the place in the vector: putKommentarAtCurrIndex leaves
// the entries in an order that differs from their numbers.
ZynKommentarParser::Entry* ZynKommentarParser::getKommentarAtIndex(Column& c, int index) {
    const std::string key = std::to_string(index);
    for (Entry& e : c.entries) {
        if (e.index == key) return &e;
    }
    return nullptr;
}

// Changes memory only, so the caller has to save. Both has flags are set, since render would
// otherwise omit the new values.
void ZynKommentarParser::setLastUsed(Column& c, int index, bool flag) {
    c.hasCurrent = c.hasAuto = true;
    c.current = std::to_string(index);
    c.autoFlag = flag ? "true" : "false";
}

// --- the history rules ------------------------------------------------------------------------

bool ZynKommentarParser::setKommentar(const std::string& section, const KommentarFeld& field) {
    if (field.isUndefComment()) return true;
    const int position = field.getCommmentIndex();
    const std::string text = field.value.getAsString(std::string());
    // Has to come before findColumn: it may rebuild the tree, and a column pointer taken earlier
    // would dangle.
    if (!checkDocument(section)) return false;
    Column* c = findColumn(section, position, "setKommentar");
    return c && setKommentar(*c, text, field.flagged);
}

bool ZynKommentarParser::setKommentar(Column& c, const std::string& text, bool flag) {
    const char* fn = "setKommentar";
    const int n = getNumKommentare(c);
    // Looks for the same text first, so that a repeated text moves to the front instead of taking
    // another slot. The comparison is exact, and an empty text is treated like any other. A gap
    // met in the numbering before a match ends the request without a change.
    for (int i = 0; i < n; ++i) {
        Entry* e = getKommentarAtIndex(c, i);
        if (!e) {
            warn(fn, "kein Kommentar am regulären Index gefunden:" + std::to_string(i));
            return false;
        }
        if (e->text == text) return putKommentarAtCurrIndex(c, i, flag);
    }
    const int current = getLastUsedKommentar(c);
    if (current < 0 && n > 0) {
        warn(fn, "Die positive Anzahl der Einträge passen nicht zu einem nicht Initialisierten oder fehlerhaften "
                 "Laufindex");
        return false;
    }
    int next = current + 1;
    // In a full ring the slot after the current one holds the oldest text and is overwritten. With
    // current 3 the new text goes to 4; with current 9 it wraps to 0.
    if (n == MAX_KOMMENTARE) return updateKommentar(c, current == 9 ? 0 : next, text, flag);
    if (n > MAX_KOMMENTARE) {
        warn(fn, "Mehr als MAX_KOMMENTARE Indizes verwendet.");
        return false;
    }
    // While the ring is filling, the entries are numbered from 0 without gaps. Three entries with
    // current 2 give next 3, so the text is added at index 3; a current index of 1 would be
    // refused.
    if (n == next) return insertKommentar(c, next, text, flag);
    warn(fn, "Laufindex fehlerhaft: Einträge = " + std::to_string(n) +
                 "; CurrIndex(0-basiert) = " + std::to_string(current));
    return false;
}

bool ZynKommentarParser::insertKommentar(Column& c, int k, const std::string& text, bool flag) {
    if (getKommentarAtIndex(c, k)) {
        warn("insertKommentar", "Angeforderter Index bereits vorhanden: " + std::to_string(k));
        return false;
    }
    c.entries.push_back({std::to_string(k), text});
    setLastUsed(c, k, flag);
    // The last use of c: the save rebuilds the tree that c belongs to.
    saveAndReparse();
    return true;
}

bool ZynKommentarParser::updateKommentar(Column& c, int k, const std::string& text, bool flag) {
    Entry* e = getKommentarAtIndex(c, k);
    if (!e) {
        warn("updateKommentar", "Angeforderter Index konnte nicht ermittelt werden: " + std::to_string(k));
        return false;
    }
    e->text = text;
    setLastUsed(c, k, flag);
    saveAndReparse();
    return true;
}

// Makes the text at index a the current one without moving the current index. The texts used after
// it each step back one slot, and the older ones keep theirs.
bool ZynKommentarParser::putKommentarAtCurrIndex(Column& c, int a, bool flag) {
    const char* fn = "putKommentarAtCurrIndex";
    if (a < 0 || a >= MAX_KOMMENTARE) {
        warn(fn, "Ungültiger Index übergeben: " + std::to_string(a));
        return false;
    }
    const int current = getLastUsedKommentar(c);
    if (current < 0) {
        warn(fn, "Funktionsaufruf ohne einen aktuellen Kommentar sinnlos");
        return false;
    }
    // Text and mark are already as wanted, so the file is not written.
    if (a == current && isAutoKommentar(c) == flag) return true;
    const int n = getNumKommentare(c);
    if (n < 1) {
        warn(fn, "Funktionsaufruf ohne eine eingetragene Kommentare sinnlos");
        return false;
    }
    if (n > MAX_KOMMENTARE) {
        warn(fn, "Es werden als erwartete MAX_KOMMENTARE Kommentare verwaltet");
        return false;
    }
    // A ring that is not yet full must end at the current index. This also keeps j below from
    // going negative, so wrapping happens only with ten entries.
    if (n < MAX_KOMMENTARE && n != current + 1) {
        warn(fn, "Laufindex und Anzahl der Kommetare stimmen nicht überein: Index = " + std::to_string(current) +
                     "; Anzahl = " + std::to_string(n));
        return false;
    }
    const Entry* moved = getKommentarAtIndex(c, a);
    if (!moved) {
        warn(fn, "Angeforderter Index konnten nicht gefunden werden: " + std::to_string(a));
        return false;
    }
    if (!Variant(c.position).isNumeric()) {
        warn(fn, "Fehler beim speichern der veränderten Kommentareinträge.");
        return false;
    }
    // The new order is built aside with copied texts, so a gap found halfway leaves the column
    // unchanged.
    std::vector<Entry> order{{std::to_string(current), moved->text}};
    bool passed = false;
    // Walks from the newest text to the oldest. With A, B, C, D at 0 to 3, current 3 and a = 1, B
    // goes to 3, D to 2 and C to 1, while A stays at 0.
    for (int s = 0; s < n; ++s) {
        int j = current - s;
        if (j < 0) j += n;
        const Entry* e = getKommentarAtIndex(c, j);
        if (!e) {
            warn(fn, "Es konnte an dem angeforderten Index kein Kommentar gefunden werden:" + std::to_string(j));
            return false;
        }
        if (j == a) {
            passed = true;
            continue;
        }
        int index = passed ? j : j - 1;
        // Wrap in a full ring: with current 1 and a = 8, the text at 0 moves to 9, the one at 9 to
        // 8, and those at 7 down to 2 stay.
        if (index == -1) index = n - 1;
        order.push_back({std::to_string(index), e->text});
    }
    c.entries = std::move(order);
    setLastUsed(c, current, flag);
    saveAndReparse();
    return true;
}

// Fills texts only when the whole ring could be read; on failure the caller's list is left alone.
bool ZynKommentarParser::getKommentare(Column& c, std::list<std::string>& texts) {
    const char* fn = "getKommentare";
    const int n = getNumKommentare(c);
    const int current = getLastUsedKommentar(c);
    auto fail = [&](const std::string& text) {
        warn(fn, text);
        return false;
    };
    const std::string counts = "Anzahl = " + std::to_string(n) + "; Aktueller Index = " + std::to_string(current);
    // An empty column passes with 0 entries and current -1 and gives an empty list. An unusable
    // index, reported as -2, fails here even without entries.
    if (n <= 9 && n != current + 1) {
        return fail("Laufindex und Anzahl der Kommetare stimmen nicht überein: Index = " + std::to_string(current) +
                    "; Anzahl = " + std::to_string(n));
    }
    if (n >= 11) return fail("Zuviele Kommetareeinträge gefunden: " + std::to_string(n));
    if (n < current + 1) return fail("Aktueller Index ist größer als Gesamtanzahl der Kommentareinträge: " + counts);
    if (current < 0 && n != 0) {
        return fail("Aktueller Index ist nicht gesetzt obwohl Gültige Kommentareinträge existieren: " + counts);
    }
    std::vector<int> order;
    // Newest first: from the current index down to 0, then in a full ring from 9 down to the slot
    // after the current one. With ten entries and current 3 the order is 3, 2, 1, 0, 9, 8, 7, 6,
    // 5, 4.
    for (int i = current; i >= 0; --i) order.push_back(i);
    if (n == MAX_KOMMENTARE) {
        for (int i = 9; i > current; --i) order.push_back(i);
    }
    std::list<std::string> out;
    for (int i : order) {
        const Entry* e = getKommentarAtIndex(c, i);
        if (!e) return fail("Es konnte an dem angeforderten Index kein Kommentar gefunden werden:" + std::to_string(i));
        out.push_back(e->text);
    }
    texts = std::move(out);
    return true;
}

CommentColumn ZynKommentarParser::getKommentare(const std::string& section, int position) {
    CommentColumn result(position);
    if (!checkDocument(section)) return result;
    Column* c = findColumn(section, position, "getKommentare");
    if (!c) return result;
    result.setAutoKommentar(isAutoKommentar(*c));
    std::list<std::string> texts;
    // An inconsistent ring gives a column without texts but with its mark, so the caller cannot
    // tell it from an empty one except through the log.
    if (getKommentare(*c, texts)) result.setComments(std::move(texts));
    return result;
}

int ZynKommentarParser::getNumKommentare(const std::string& section, int position) {
    if (!checkDocument(section)) return 0;
    Column* c = findColumn(section, position, "getNumKommentare");
    // Counts the entries without checking the ring, so the number can be above 0 where
    // getKommentare returns no texts.
    return c ? getNumKommentare(*c) : 0;
}
