/*
 * Keeps the comment fields of one selected unit type in m_list, an in-memory list that getters
 * read and setters change before it is written back to the database. Selecting a unit or calling
 * reload rebuilds that list, drops unsaved edits and tells the client. The constructor leaves the
 * list unloaded, so a reload or a unit selection has to come before the field accessors. Callers
 * pass a visible index, which row() turns into a table row and validRow() checks. m_changed
 * records visible edits until a save or a reload clears it.
 */
#include "comments/CommentConfigModel.h"

#include <cstdio>
#include <iostream>

#include "DBCommon/DBConnection.h"
#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/SQLiteDBConnection.h"
#include "DBCommon/SQLiteDBFacade.h"
#include "DBCommon/YXOLiteException.h"
#include "comments/CommentTemplate.h"
#include "comments/Kommentar.h"
#include "services/AppDirs.h"
#include "services/ZynLanguageFormatter.h"

namespace commenttext {
std::string text(unsigned id) { return ZynLanguageFormatter::getInstance()->getString(id, true); }
}  // namespace commenttext

namespace {

void warn(const char* op, const std::string& text) {
    ZYN_LOG(LoggerInterface::WARN, std::string("CCommentConfigModel::") + op, text);
}

// Builds the list without loading it; the caller must call load and deal with its failure. The
// last parameter carries m_mode, the minimum use level set through setMode, so a new mode takes
// effect only at the next reload.
std::unique_ptr<DataTable> propertyList(const std::string& unitCode, int mode) {
    return SQLiteDBFacade::getInstance()->getDataTable(
        "CoViewPropertyList", {Variant(7), Variant(unitCode), Variant(), Variant(2), Variant(mode)});
}

}  // namespace

// Throws when the unit list object is missing or has no rows, so a constructed model has at least
// one unit. The connection is kept as a plain pointer and must outlive the model, unless reload
// replaces it.
CCommentConfigModel::CCommentConfigModel(DBConnection* connection, bool firstField)
    : m_firstField(firstField), m_connection(connection) {
    const char* fn = "CCommentConfigModel::CCommentConfigModel";
    // The order matters: index 0 is the text type and index 1 the number type wherever m_types is
    // used.
    m_types = {commenttext::text(commenttext::kText), commenttext::text(commenttext::kNumber)};
    auto units = SQLiteDBFacade::getInstance()->getDataTable("CoUnitList");
    if (!units) YXO_THROW(fn, "Datenobjekt nicht initialisiert");
    if (!units->load(connection)) {
        // A load failure that is not caused by a busy database is only logged here; the row count
        // check below then decides whether construction can go on.
        warn("CCommentConfigModel", "DaOb 'CoUnitList' konnte nicht geladen werden");
        // A catalogue another program's hold keeps from being read is not empty: the database is busy.
        if (connection && connection->lastWasBusy()) YXO_THROW(fn, commenttext::text(commenttext::kDatabaseBusy));
    }
    if (units->getRowCount() == 0) YXO_THROW(fn, "Es konnten keine GeräteTypen in der Datenbank gefunden werden.");
    // Both vectors are filled row by row, so the same index gives a unit's display text and its
    // code. m_selected relies on this.
    for (int r = 0; r < units->getRowCount(); ++r) {
        m_unitTexts.push_back(units->getAsString(r, "Text_CO_Unit", ""));
        m_unitNames.push_back(units->getAsString(r, "Name_CO_Unit", ""));
    }
    m_list = SQLiteDBFacade::getInstance()->getDataTable(
        "CoViewPropertyList", {Variant(7), Variant(m_unitNames.front()), Variant(), Variant(2)});
}

CCommentConfigModel::~CCommentConfigModel() = default;

// A new client gets an update at once, so it can show the current state without asking. Setting
// the same client again does nothing, and null detaches without a call.
void CCommentConfigModel::setClient(CCommentConfigClientInterface* client) {
    if (client == m_client) return;
    m_client = client;
    if (m_client) m_client->update();
}

// Another client's pointer is ignored, so a client that signs off late cannot detach the one that
// replaced it.
void CCommentConfigModel::removeClient(CCommentConfigClientInterface* client) {
    if (client == m_client) m_client = nullptr;
}

// A null connection keeps the present one. The result says only that a list object exists: a
// failed load is logged and still gives true, and the client is updated in either case.
bool CCommentConfigModel::reload(DBConnection* connection) {
    if (connection) m_connection = connection;
    reloadDaObColumnProperty();
    if (m_client) m_client->update();
    return m_list != nullptr;
}

void CCommentConfigModel::reloadDaObColumnProperty() {
    m_list.reset();
    m_unitType.clear();
    // With no unit selected (m_selected is -1) the list is requested for the literal code "null",
    // while m_unitType stays empty.
    std::string code = "null";
    if (m_selected < 0) {
        warn("reloadDaObColumnProperty", "unbekannte Unit angefordert.");
    } else {
        code = m_unitNames[static_cast<std::size_t>(m_selected)];
        m_unitType = code;
    }
    m_list = propertyList(code, m_mode);
    if (m_list && !m_list->load(m_connection)) {
        warn("reloadDaObColumnProperty", "DaOb 'CoViewPropertyList' konnte nicht geladen werden");
    }
    // The flag is cleared even after a failed load, because the edited rows went away with the old
    // list.
    m_changed = false;
}

// Goes from code to display text through a freshly loaded unit list, then from text to index in
// m_unitTexts. A unit added to the database after construction is found in the first step but not
// in the second, which gives a warning and false.
bool CCommentConfigModel::setUnittype(const std::string& unitCode) {
    auto units = SQLiteDBFacade::getInstance()->getDataTable("CoUnitList");
    std::string text;
    bool found = false;
    if (units) {
        if (!units->load(m_connection)) warn("setUnittype", "DaOb 'CoUnitList' konnte nicht ermittelt werden.");
        int r = units->findRow("Name_CO_Unit", Variant(unitCode), 0);
        if (r >= 0) {
            text = units->getAsString(r, "Text_CO_Unit", "");
            found = true;
        } else {
            warn("setUnittype", "UnittypeText konnte nicht ermittelt werden: " + unitCode);
        }
    }
    int index = -1;
    if (found) {
        for (std::size_t i = 0; i < m_unitTexts.size(); ++i) {
            if (m_unitTexts[i] == text) {
                index = static_cast<int>(i);
                break;
            }
        }
    }
    if (index < 0) {
        if (found) warn("setUnittype", "Unittype konnte nicht ermittelt werden: " + unitCode);
        found = false;
    }
    // Also runs with -1 for an unknown code, so a failed call clears the selection, reloads and
    // updates the client instead of keeping the old unit.
    setUnittypeIndex(index);
    return found;
}

bool CCommentConfigModel::setUnittypeIndex(int index) {
    // -1 is valid and means no selection. With three units, -1 to 2 are accepted; 3 is refused and
    // leaves selection and list as they were.
    if (index < -1 || index >= static_cast<int>(m_unitTexts.size())) return false;
    m_selected = index;
    reload(nullptr);
    return true;
}

std::vector<std::string> CCommentConfigModel::getUnittypes(int& selected) {
    selected = m_selected;
    return m_unitTexts;
}

void CCommentConfigModel::dump() {
    if (!m_list) return;
    std::cout << "\n" << m_list->toText() << std::flush;
}

// Expects a table row, not a caller's index, so the index must go through row() first.
bool CCommentConfigModel::validRow(int r) const { return m_list && r >= 0 && r < m_list->getRowCount(); }

int CCommentConfigModel::getCommentCount() {
    if (!m_list) {
        warn("getCommentCount", "Datenobjekt 'CoViewProperty' nicht initialisiert.");
        return 0;
    }
    // The hidden first row is taken off: 20 rows give 19 fields, with indexes 0 to 18 standing for
    // rows 1 to 19. An empty list gives -1 in that case, so callers must not use the count as a
    // size unchecked.
    return m_list->getRowCount() - (m_firstField ? 0 : 1);
}

std::string CCommentConfigModel::getCommentName(int index) {
    const int r = row(index);
    // Unlike the other getters, which warn and return a default, this one throws; getCommentIndex
    // passes the exception on.
    if (!validRow(r)) YXO_THROW("CCommentConfigModel::getCommentName", "ungültiger Index");
    return m_list->getAsString(r, "Name", "");
}

int CCommentConfigModel::getCommentIndex(int index) {
    KommentarFeld f;
    // The number is taken from the field's name, not its position, so hiding the first field does
    // not shift it.
    f.name = getCommentName(index);
    return f.getCommmentIndex();
}

std::string CCommentConfigModel::getCommentTitle(int index) {
    const int r = row(index);
    if (!validRow(r)) {
        warn("getCommentTitle", "ungültiger Index");
        return {};
    }
    return m_list->getAsString(r, "Name_short", "");
}

bool CCommentConfigModel::getIsUsed(int index) {
    const int r = row(index);
    if (!validRow(r)) {
        warn("getIsUsed", "ungültiger Index");
        return false;
    }
    return m_list->getValue(r, "UseLevel").getAsInt(0) > 1;
}

std::string CCommentConfigModel::getCommentType(int index) {
    const int r = row(index);
    if (!validRow(r)) {
        warn("getCommentType", "ungültiger Index");
        // The empty type is neither "string" nor a known number type, so a bad index logs a second
        // warning and yields the number type.
        return getSimplifyDataType("");
    }
    return getSimplifyDataType(m_list->getAsString(r, "Name_DataType", ""));
}

// The client may read the model from within update, so setters write their row before they call
// this.
void CCommentConfigModel::changed() {
    m_changed = true;
    if (m_client) m_client->update();
}

bool CCommentConfigModel::setCommentTitle(int index, const std::string& title) {
    const int r = row(index);
    if (!validRow(r)) {
        warn("setCommentTitle", "ungültiger Index");
        return false;
    }
    // Compared before the write, since afterwards the old title is gone. An equal title is still
    // written but neither marks the model changed nor disturbs the client.
    const bool differs = m_list->getAsString(r, "Name_short", "") != title;
    m_list->setValue(r, "Name_short", Variant(title));
    if (differs) changed();
    return true;
}

bool CCommentConfigModel::setIsUsed(int index, bool used) {
    const int r = row(index);
    if (!validRow(r)) {
        warn("setIsUsed", "ungültiger Index");
        return false;
    }
    const bool differs = getIsUsed(index) != used;
    m_list->setValue(r, "UseLevel", Variant(used ? 2 : 1));
    if (differs) changed();
    return true;
}

bool CCommentConfigModel::setCommentType(int index, const std::string& simplifiedType) {
    const int r = row(index);
    if (!validRow(r)) {
        warn("setCommentType", "ungültiger Index");
        return false;
    }
    const std::string stored = getComplexDataType(simplifiedType);
    // Only the two texts in m_types are accepted, compared exactly. For anything else the row
    // stays untouched.
    if (simplifiedType != m_types[0] && simplifiedType != m_types[1]) {
        warn("setCommentType", "Unbekannter Datentyp: " + stored);
        return false;
    }
    const bool differs = getCommentType(index) != simplifiedType;
    // Format and data type are written together so that they match. Choosing the number type for a
    // stored "integer" makes it "double" with "%.6lg", yet counts as no visible change, since both
    // show as a number.
    m_list->setValue(r, "Format", Variant(std::string(stored == "string" ? "%s" : "%.6lg")));
    m_list->setValue(r, "Name_DataType", Variant(stored));
    if (differs) changed();
    return true;
}

std::string CCommentConfigModel::getSimplifyDataType(const std::string& stored) {
    if (stored == "string") return m_types[0];
    if (stored != "double" && stored != "integer") warn("getSimplifyDataType", "unvorhergesehener Datentyp: " + stored);
    return m_types[1];
}

std::string CCommentConfigModel::getComplexDataType(const std::string& simplified) {
    if (simplified == m_types[0]) return "string";
    if (simplified != m_types[1]) warn("getComplexDataType", "unvorhergesehener Datentyp: " + simplified);
    return "double";
}

void CCommentConfigModel::saveDaObColumnProperty() {
    if (!m_list) {
        warn("saveDaObColumnProperty", "DaOb 'CoViewPropertyList' ist nicht initialisiert");
        return;
    }
    const char* fn = "CCommentConfigModel::saveDaObColumnProperty";
    // The dialog stays open with the edits when the database refuses them, and says busy when
    // another program held the file.
    const SQLiteDBConnection::BusyWatch held(dynamic_cast<SQLiteDBConnection*>(m_connection));
    try {
        // A false result becomes an exception inside the try block, so both ways of failing reach
        // the same handler and its busy check. m_changed stays set in both cases.
        if (!m_list->save(m_connection)) YXO_THROW(fn, m_list->getLastDBError());
    } catch (const YXOLiteException&) {
        if (held.foundBusy()) YXO_THROW(fn, commenttext::text(commenttext::kDatabaseBusy));
        throw;
    }
    m_changed = false;
}

std::string CCommentConfigModel::templatePath() { return resolveUserFile(getUserDataDir() + "cmt.xml"); }

bool CCommentConfigModel::saveTemplate() {
    // The template is built from the database, not from m_list, so pending edits must be saved
    // first. If that save throws, no template is written.
    if (m_changed) save();
    CCommentTemplate t(m_connection, templatePath());
    return t.updateTemplateFromDB();
}
