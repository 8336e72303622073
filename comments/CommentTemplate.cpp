/*
 * Moves the comment field settings of the unit types between the database and an XML template
 * file. Export collects the text of all units in memory and replaces the file under a lock. Import
 * reads the file under the same kind of lock, applies each unit's elements to its list and saves
 * unit by unit. Import carries on past most errors and reports them through a false result, so
 * false does not mean that nothing was changed. The general field "comment0" is neither exported
 * nor altered by an import.
 */
#include "comments/CommentTemplate.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "services/Lockfile.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"

namespace {

// Returns the list not yet loaded, and never null; each caller loads it and handles failure
// itself.
std::unique_ptr<DataTable> commentRows(const std::string& unitCode, const char* fn) {
    auto list = SQLiteDBFacade::getInstance()->getDataTable("CoViewPropertyList",
                                                             {Variant(7), Variant(unitCode), Variant(), Variant(2)});
    if (!list) YXO_THROW(fn, "Datenobjekt nicht initialisiert");
    return list;
}

}  // namespace

std::string CCommentTemplate::escapeXml(std::string text) { return xmlEscape(text); }

std::string CCommentTemplate::unescapeXml(std::string text) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&apos;", '\''}, {"&quot;", '"'}};
    std::string out;
    // Works in a single pass and does not look at its own output again: "&amp;lt;" becomes "&lt;"
    // and not "<". An unknown entity is copied as it stands.
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : entities) {
                const std::size_t n = std::char_traits<char>::length(entity);
                // Near the end of the text, compare sees fewer than n characters and reports a
                // difference, so a cut-off entity such as "&am" is copied literally.
                if (text.compare(i, n, entity) == 0) {
                    out += c;
                    i += n;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::vector<std::string> CCommentTemplate::getUnitTypes() {
    const char* fn = "CCommentTemplate::getUnitTypes";
    auto units = SQLiteDBFacade::getInstance()->getDataTable("CoUnitList");
    if (!units) YXO_THROW(fn, "Datenobjekt nicht initialisiert");
    std::vector<std::string> codes;
    // A failed load gives an empty vector instead of an exception; updateTemplateFromDB then finds
    // no unit and leaves the file alone.
    if (!units->load(m_connection)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "DaOb 'CoUnitList' konnte nicht geladen werden");
        return codes;
    }
    for (int r = 0; r < units->getRowCount(); ++r) codes.push_back(units->getAsString(r, "Name_CO_Unit", ""));
    return codes;
}

// Returns true only when at least one field was written. If the load fails, the text is left
// untouched, so no half-written element remains in it.
bool CCommentTemplate::appendTemplateFromDBForUnittype(const std::string& unitCode, std::string& text) {
    const char* fn = "CCommentTemplate::appendTemplateFromDBForUnittype";
    auto list = commentRows(unitCode, fn);
    if (!list->load(m_connection)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "DaOb 'CoViewPropertyList' konnte nicht geladen werden");
        return false;
    }
    bool result = false;
    // Written before the rows are looked at, so a unit without fields still gets its empty
    // element, though the result is false.
    text += "  <unittype id=\"" + unitCode + "\">\r\n";
    for (int r = 0; r < list->getRowCount(); ++r) {
        const std::string name = list->getAsString(r, "Name");
        const std::string title = list->getAsString(r, "Name_short");
        const std::string type = list->getAsString(r, "Name_DataType");
        const int use = list->getAsInt(r, "UseLevel");
        if (name == "comment0") continue;
        // Level 2 and above is exported as used, the same limit that
        // CCommentConfigModel::getIsUsed applies.
        text += "    <commentconfig id=\"" + name + "\" title=\"" + escapeXml(title) + "\" type=\"" + type +
                "\" used=\"" + (use >= 2 ? "true" : "false") + "\" />\r\n";
        result = true;
    }
    text += "  </unittype>\r\n";
    return result;
}

bool CCommentTemplate::updateTemplateFromDB() {
    const char* fn = "CCommentTemplate::updateTemplateFromDB";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n<commentproperties>\r\n";
    const std::vector<std::string> units = getUnitTypes();
    // The result is ignored on purpose of completeness: a unit whose list cannot be loaded is left
    // out and the others are still exported.
    for (const std::string& unit : units) (void)appendTemplateFromDBForUnittype(unit, text);
    text += "</commentproperties>\r\n";
    // Keeps an existing template from being replaced by an empty frame when the units could not be
    // read.
    if (text.find("<unittype") == std::string::npos) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Keine Geräteyp gefunden: die Vorlage '" + m_filePath + "' bleibt unverändert.");
        return false;
    }
    std::unique_ptr<LockfileInterface> lock = createLockfile(m_filePath);
    // Without the lock nothing is written, and the present template stays as it is.
    if (!lock || lock->isUnlocked()) return false;
    const std::string bak = m_filePath + ".bak";
    // The new text goes to the ".bak" file first, and the replacement is tried only once that
    // write has succeeded. A failed write therefore never reaches the template itself.
    bool ok = writeBinaryFile(bak, text) && lock->replaceFile(bak, m_filePath);
    if (!ok) ZYN_LOG(LoggerInterface::WARN, fn, "Vorlage '" + m_filePath + "' konnte nicht geschrieben werden.");
    // Reached after success and failure alike, as the error above is only logged and does not
    // return early.
    lock->unlock();
    return ok;
}

namespace {

// The template's text, read under its lock, up to a NUL; empty when it cannot be read.
std::string readTemplateText(const std::string& path) {
    std::string text;
    std::unique_ptr<LockfileInterface> lock = createLockfile(path);
    if (lock && !lock->isUnlocked()) {
        // Clears whatever a failed read may have left, so the parser does not get part of a file.
        if (readBinaryFile(path, text) != FileReadResult::Ok) text.clear();
        lock->unlock();
    }
    if (std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// One "commentconfig" element applied to its row of the comment list ("comment0" stays as it
// is); false when it lacks an attribute or names no row.
bool applyCommentConfig(DataTable& list, const XmlElement& field) {
    const XmlAttribute& a = field.getAttributes();
    const XmlString* fid = a.findValue("id");
    const XmlString* title = a.findValue("title");
    const XmlString* type = a.findValue("type");
    const XmlString* used = a.findValue("used");
    // All four attributes are required before anything is set, so an incomplete element never
    // changes half a row.
    if (!fid || !title || !type || !used) return false;
    const int row = list.findRow("Name", Variant(fid->str()), 0);
    if (row < 0) return false;
    // Comes after the row lookup: "comment0" counts as applied when the list has it, but its row
    // is not changed.
    if (fid->str() == "comment0") return true;
    // The reader has decoded the entities of the title already.
    list.setValue(row, "Name_short", Variant(title->str()));
    // Type and format are chosen by the same flag so that they agree: "double" goes with "%.6lg",
    // "string" with "%s".
    const bool number = type->str() == "double";
    list.setValue(row, "Name_DataType", Variant(std::string(number ? "double" : "string")));
    list.setValue(row, "Format", Variant(std::string(number ? "%.6lg" : "%s")));
    // Only the exact text "false" gives level 1; any other value marks the field as used.
    list.setValue(row, "UseLevel", Variant(used->str() == "false" ? 1 : 2));
    return true;
}

// Turns both kinds of failure, a false result and an exception, into false, so that the import can
// go on with the next unit.
bool saveRows(DataTable& list, DBConnection* connection) {
    try {
        return list.save(connection);
    } catch (const YXOLiteException&) {
        return false;
    }
}

}  // namespace

bool CCommentTemplate::updateDBFromTemplate() {
    const char* fn = "CCommentTemplate::updateDBFromTemplate";
    std::string text = readTemplateText(m_filePath);
    XmlElement root;
    XmlDocument doc(text, root);
    // A file with another root element is rejected before any database access.
    if (!root.getName().equals("commentproperties")) return false;
    bool result = true;
    // What is read up to a syntax error is applied; the apply reports the error.
    if (const XmlString* errors = doc.getErrors()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Vorlage '" + m_filePath + "' fehlerhaft: " + errors->str());
        result = false;
    }
    // Text between the elements ends the walk over them; the elements behind it are not applied.
    auto strayText = [&](const XmlNode* n, const std::string& where) {
        // Null means the walk reached the end of the elements in the normal way; only a text node
        // counts as stray.
        if (!n || n->getKind() != XmlNode::Text) return;
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Vorlage '" + m_filePath + "': Text in " + where + ", die folgenden Elemente werden nicht übernommen.");
        result = false;
    };
    const XmlNode* n = &root.getChildren();
    for (; n && n->getKind() == XmlNode::Element; n = n->getNext()) {
        const XmlElement& unit = *n->getElement();
        // Unknown elements are passed over without making the result false, whereas a unit without
        // an id does.
        if (!unit.getName().equals("unittype")) continue;
        const XmlString* id = unit.getAttributes().findValue("id");
        if (!id) {
            result = false;
            continue;
        }
        auto list = commentRows(id->str(), fn);
        if (!list->load(m_connection)) {
            ZYN_LOG(LoggerInterface::WARN, fn, "DaOb 'CoViewPropertyList' konnte nicht geladen werden");
            // Ends the whole import, unlike the other errors. Units handled in earlier passes have
            // already been saved by then.
            return false;
        }
        const XmlNode* c = &unit.getChildren();
        for (; c && c->getKind() == XmlNode::Element; c = c->getNext()) {
            const XmlElement& field = *c->getElement();
            // A bad element spoils only the result; the remaining elements of the unit are still
            // applied and saved.
            if (field.getName().equals("commentconfig") && !applyCommentConfig(*list, field)) result = false;
        }
        // c is where the inner walk stopped, so this tells a normal end from one cut short by
        // text. The rows applied up to there are saved below.
        strayText(c, "'unittype' " + id->str());
        if (!saveRows(*list, m_connection)) {
            ZYN_LOG(LoggerInterface::WARN, fn, "Vorlage für '" + id->str() + "' konnte nicht gespeichert werden.");
            result = false;
        }
    }
    // The same check for the outer walk, where units behind the stray text were not reached.
    strayText(n, "'commentproperties'");
    return result;
}
