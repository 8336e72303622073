/*
 * Keeps named single values and named key/value maps in memory and writes changes back into an XML
 * file by replacing just the bytes concerned, which leaves the rest of its text as it was. Setters
 * change memory and note the name as pending; save works through the pending names, and a write
 * stores the whole text, reads it again and parses it. That cycle keeps m_text and m_root in step,
 * as the offsets in m_root count bytes of m_text. A load clears the values in memory and refills
 * them from the file.
 */
#include "services/ZynDeviceSetting.h"

#include <strings.h>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/AppDirs.h"
#include "services/Lockfile.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"
#include "services/XmlWriter.h"

namespace {

const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
// m_text holds this when no file could be read. The write methods know it by its root name and
// then build a whole new file instead of splicing.
const char* const kPlaceholder =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><dummy><dummy></dummy></dummy>";
const char* const kNoPlace = "update konnte nicht ausgeführt werden - value:";

ZynDeviceSetting*& mndInstance() {
    static ZynDeviceSetting* p = nullptr;
    return p;
}
ZynDeviceSetting*& vqInstance() {
    static ZynDeviceSetting* p = nullptr;
    return p;
}

const XmlElement* child(const XmlElement* parent, const char* name) {
    if (!parent) return nullptr;
    const XmlNode* n = parent->getChildren().findElement(name);
    return n ? n->getElement() : nullptr;
}

bool hasContent(const XmlElement& e) { return e.getChildren().getKind() != XmlNode::None; }

std::string nameOf(const XmlElement& e) {
    const XmlString* v = e.getAttributes().findValue("name");
    return v ? v->str() : std::string();
}

bool hasName(const XmlElement& e) { return e.getAttributes().findValue("name") != nullptr; }

// The text of the first child when that is text, else null.
const XmlString* firstText(const XmlElement& e) {
    const XmlNode& first = e.getChildren();
    return first.getKind() == XmlNode::Text ? first.getTextString() : nullptr;
}

// A null value yields a start and an end tag with nothing between, which loadSets reads back as
// null. The fresh writer is at its first element, so the text has no leading line end and can be
// spliced in at an exact offset.
std::string renderParameter(const std::string& name, const Variant& value) {
    XMLDocumentWriter writer;
    DocumentElement* e = writer.setNewElement("Parameter");
    e->addAttribute("name", Variant(name));
    if (!value.isNull()) e->setValue(value);
    return writer.getText();
}

// The first line carries no indent because it goes where one already stands or where the caller
// adds it. Entries get three tabs and the end tag two, the depth of a map inside its section.
std::string renderMap(const std::string& name, const ParamSet& map) {
    std::string text = "<ValueKeyMapParameter  name=\"" + xmlEscape(name) + "\">\n";
    for (const auto& [key, value] : map.values()) {
        text += "\t\t\t<Parameter  name=\"" + xmlEscape(key) + "\">" +
                xmlEscape(value.getAsString(std::string())) + "</Parameter>\n";
    }
    return text + "\t\t</ValueKeyMapParameter>";
}

std::string newFile(const std::string& singles, const std::string& maps) {
    std::string text = std::string(kDeclaration) + "\n<Parameters>\n\t<SingleParameters>\n";
    if (!singles.empty()) text += "\t\t" + singles + "\n";
    text += "\t</SingleParameters>\n\t<ValueKeyMapParameters>\n";
    if (!maps.empty()) text += "\t\t" + maps + "\n";
    return text + "\t</ValueKeyMapParameters>\n</Parameters>\n";
}

bool onlyBlanks(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

ZynDeviceSetting::ZynDeviceSetting(const std::string& path, CNLSHelperInterface* converter)
    : m_converter(converter) {
    load(path);
}

// Does not save: changes still pending are lost with the object.
ZynDeviceSetting::~ZynDeviceSetting() = default;

ZynDeviceSetting* ZynDeviceSetting::getInstance(CNLSHelperInterface* converter) {
    if (!mndInstance()) mndInstance() = new ZynDeviceSetting(resolveUserFile(getUserDataDir() + "mnd.xml"), converter);
    return mndInstance();
}

void ZynDeviceSetting::deleteInstance() {
    delete mndInstance();
    mndInstance() = nullptr;
}

// Only the call that creates the object uses path and converter; later calls return the same
// object, even for another path, until deleteVQInstance.
ZynDeviceSetting* ZynDeviceSetting::getVQInstance(const std::string& path, CNLSHelperInterface* converter) {
    if (!vqInstance()) vqInstance() = new ZynDeviceSetting(path, converter);
    return vqInstance();
}

void ZynDeviceSetting::deleteVQInstance() {
    delete vqInstance();
    vqInstance() = nullptr;
}

// --- memory -------------------------------------------------------------------------------

void ZynDeviceSetting::setSingleParameter(const std::string& name, const Variant& value) {
    // A name is in at most one of the two pending sets, so the last call before save decides: set,
    // delete and set again ends as one write.
    m_pendingDeletes.erase(name);
    m_pendingSets.insert(name);
    m_params.set(name, value);
}

void ZynDeviceSetting::delSingleParameter(const std::string& name) {
    m_pendingSets.erase(name);
    m_pendingDeletes.insert(name);
    m_params.remove(name);
}

Variant ZynDeviceSetting::getSingleParameter(const std::string& name) { return m_params.get(name); }

bool ZynDeviceSetting::hasSingleParameter(const std::string& name) { return m_params.contains(name); }

void ZynDeviceSetting::setVarKeyDataMapParam(const std::string& name, const ParamSet& map) {
    m_pendingMaps.insert(name);
    m_maps[name] = map;
}

ParamSet ZynDeviceSetting::getVarKeyDataMapParam(const std::string& name) {
    // Uses find because operator[] would add an empty map and make hasVarKeyDataMapParam true for
    // an unknown name.
    auto it = m_maps.find(name);
    if (it != m_maps.end()) return it->second;
    ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::getVarKeyDataMapParam",
            "ParameterSatz konnte nicht gefunden werden: " + name);
    return ParamSet();
}

bool ZynDeviceSetting::hasVarKeyDataMapParam(const std::string& name) { return m_maps.count(name) > 0; }

// --- reading ------------------------------------------------------------------------------

void ZynDeviceSetting::readText() {
    // Without a lock both flags stay false, and in that state save refuses to write: text built on
    // the placeholder could replace a file that does exist.
    m_text = kPlaceholder;
    m_fileLoaded = false;
    m_textFromFile = false;
    auto lock = createLockfile(m_path);
    if (!lock || lock->isUnlocked()) return;
    std::string text;
    FileReadResult r = readTextFile(m_path, text);
    // Released before parsing, because a conversion in parseKonfigDatei takes the lock again in
    // saveAndReparse.
    lock->unlock();
    if (r == FileReadResult::Ok) {
        m_text = text;
        m_fileLoaded = true;
        m_textFromFile = true;
        return;
    }
    // A missing file counts as read: the placeholder then stands for its content, and save may
    // create the file. Another read error leaves the flag false and blocks saving.
    m_textFromFile = (r == FileReadResult::Missing);
    ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::readText", "Datei konnte nicht gefunden werden: " + m_path);
}

void ZynDeviceSetting::parseKonfigDatei() {
    readText();
    m_parsed = false;
    m_root = std::make_unique<XmlElement>();
    m_document = std::make_unique<XmlDocument>(m_text, *m_root);
    const XmlString* encoding = m_document->getEncoding();
    if (encoding && strcasecmp(encoding->getText(), "utf-8") != 0) {
        // Converted once: only a text whose declaration now says UTF-8 is stored, so the
        // read after the write finds UTF-8 and converts nothing again.
        std::string text = m_text;
        if (m_converter && !m_converting && replaceDeclaredEncoding(text, "UTF-8")) {
            // Stays true during the nested parse that saveAndReparse starts, so a text that still
            // names another encoding cannot start a second conversion and recurse.
            m_converting = true;
            // Resets the flag on the early return and also when saveAndReparse throws.
            struct Done {
                bool& flag;
                ~Done() { flag = false; }
            } done{m_converting};
            m_text = m_converter->acpToUtf8(text);
            // Conversion shifts bytes: an umlaut of one byte takes two in UTF-8. The offsets of
            // the first tree no longer fit m_text, so the converted text is parsed anew.
            m_root = std::make_unique<XmlElement>();
            m_document = std::make_unique<XmlDocument>(m_text, *m_root);
            const XmlString* now = m_document->getEncoding();
            const bool utf8 = now && strcasecmp(now->getText(), "utf-8") == 0;
            // Stored as UTF-8 from now on; the write parses the file again.
            if (utf8 && !m_document->getErrors() && m_fileLoaded && saveAndReparse(m_text) == Write::Done) return;
        } else {
            ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::parseKonfigDatei",
                    "Datei ist nicht UTF-8 kodiert und kein Konverter vorhanden: " + m_path);
        }
    }
    if (const XmlString* errors = m_document->getErrors()) {
        YXO_THROW("ZynDeviceSetting::parseKonfigDatei",
                  "\nZynDeviceSetting::parseKonfigDatei:\tParsen der Datei '" + m_path +
                      "' fehlgeschlagen. Parsermeldung:\t" + errors->str());
    }
    m_parsed = true;
}

bool ZynDeviceSetting::load(const std::string& path) {
    // Cleared before parsing, so a failed load leaves no values in memory. The pending names are
    // not touched.
    m_params.clear();
    m_maps.clear();
    m_path = path;
    try {
        parseKonfigDatei();
    } catch (const YXOLiteException&) {
        return false;
    }
    loadSets();
    return true;
}

void ZynDeviceSetting::loadSets() {
    if (const XmlElement* singles = child(m_root.get(), "SingleParameters")) {
        for (const XmlNode* n = singles->getChildren().findElement("Parameter");
             n && n->getKind() == XmlNode::Element; n = n->getNext()) {
            const XmlElement& e = *n->getElement();
            if (!hasName(e)) continue;
            Variant value;
            if (const XmlString* text = firstText(e)) {
                value = Variant(text->str());
            } else {
                ZYN_LOG(LoggerInterface::STD, "ZynDeviceSetting::loadSets", "kein Wert gefunden -> nullwert angenommen");
            }
            m_params.set(nameOf(e), value);
        }
    }
    if (const XmlElement* maps = child(m_root.get(), "ValueKeyMapParameters")) {
        for (const XmlNode* n = maps->getChildren().findElement("ValueKeyMapParameter");
             n && n->getKind() == XmlNode::Element; n = n->getNext()) {
            const XmlElement& m = *n->getElement();
            // The first map of a name wins, which is also the one writeMap replaces. The check
            // must come before the operator[] below, which creates the entry.
            if (!hasName(m) || m_maps.count(nameOf(m))) continue;
            ParamSet& map = m_maps[nameOf(m)];
            for (const XmlNode* p = &m.getChildren();
                 p && p->getKind() == XmlNode::Element && p->getElement()->getName().equals("Parameter");
                 p = p->getNext()) {
                const XmlElement& e = *p->getElement();
                if (!hasName(e) || map.contains(nameOf(e))) continue;
                const XmlString* text = firstText(e);
                // An entry without text becomes an empty string here, whereas a single parameter
                // without text becomes null.
                map.set(nameOf(e), Variant(text ? text->str() : std::string()));
            }
        }
    }
}

// --- writing ------------------------------------------------------------------------------

bool ZynDeviceSetting::save() {
    bool changes = !m_pendingSets.empty() || !m_pendingDeletes.empty() || !m_pendingMaps.empty();
    if (changes && (!m_parsed || !m_textFromFile)) {
        // Read the file again before writing into it; never build on a text that is not
        // the file's.
        try {
            // Calls this and not load, which would clear m_params and m_maps and with them the
            // values still to be written.
            parseKonfigDatei();
        } catch (const YXOLiteException&) {
        }
        if (!m_parsed || !m_textFromFile) {
            ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::save",
                    "Datei konnte nicht gelesen werden, Änderungen nicht gespeichert: " + m_path);
            return false;
        }
    }
    bool ok = true;
    // A name leaves the set only after its write returned something other than Failed, so after a
    // failure the rest stays pending and the next save resumes there. NoPlace does drop the name,
    // but makes save return false.
    for (auto it = m_pendingSets.begin(); it != m_pendingSets.end(); it = m_pendingSets.erase(it)) {
        Write w = writeSingle(*it, m_params.get(*it, true));
        if (w == Write::Failed) return false;
        ok = ok && w == Write::Done;
    }
    for (auto it = m_pendingDeletes.begin(); it != m_pendingDeletes.end(); it = m_pendingDeletes.erase(it)) {
        if (removeSingle(*it) == Write::Failed) return false;
    }
    for (auto it = m_pendingMaps.begin(); it != m_pendingMaps.end(); it = m_pendingMaps.erase(it)) {
        ParamSet map = getVarKeyDataMapParam(*it);
        if (map.size() == 0) {
            ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::save",
                    "leere und unbekannte VarKeyDataMap angefordert: " + *it);
        }
        Write w = writeMap(*it, map);
        if (w == Write::Failed) return false;
        ok = ok && w == Write::Done;
    }
    return load(m_path) && ok;
}

// Returns the match or null. For the second case section and last tell the caller where a new
// element can go: into the section, behind the last element seen. On a match, last is the match
// itself. The pointers belong to m_root and are invalid after the next write.
const XmlElement* ZynDeviceSetting::findSingle(const std::string& name, const XmlElement** section,
                                               const XmlElement** last) const {
    *section = child(m_root.get(), "SingleParameters");
    *last = nullptr;
    if (!*section) return nullptr;
    for (const XmlNode* n = (*section)->getChildren().findElement("Parameter");
         n && n->getKind() == XmlNode::Element; n = n->getNext()) {
        *last = n->getElement();
        if (hasName(**last) && nameOf(**last) == name) return *last;
    }
    return nullptr;
}

ZynDeviceSetting::Write ZynDeviceSetting::writeSingle(const std::string& name, const Variant& value) {
    std::string element = renderParameter(name, value);
    // Covers a missing file, whose tree is the placeholder, and a root without content. There is
    // nothing to splice into, so the file is written whole; the next pending name then finds these
    // sections.
    if (m_root->getName().equals("dummy") || !hasContent(*m_root)) return saveAndReparse(newFile(element, ""));
    const XmlElement* section = nullptr;
    const XmlElement* last = nullptr;
    if (const XmlElement* match = findSingle(name, &section, &last)) {
        return splice(match->getBeginOffset(), match->getEndOffset(), element);
    }
    // End offset 0 marks an empty-element tag, which gives no position to insert at; with such a
    // last element the method ends in NoPlace.
    if (last && last->getEndOffset() > 0) return splice(last->getEndOffset(), last->getEndOffset(), "\n\t\t" + element);
    if (section && !last && section->getCloseTagOffset() > 0) {
        std::size_t at = section->getCloseTagOffset();
        // The offset lies behind the tab that indents the end tag. That tab and the inserted one
        // give the element its two, and the line end and tab after it indent the end tag again.
        return splice(at, at, "\t" + element + "\n\t");
    }
    if (!section && m_root->getCloseTagOffset() > 0) {
        // No section yet: create it where loading looks for it.
        std::size_t at = m_root->getCloseTagOffset();
        return splice(at, at, "\t<SingleParameters>\n\t\t" + element + "\n\t</SingleParameters>\n");
    }
    ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::writeSingle", kNoPlace + element);
    return Write::NoPlace;
}

ZynDeviceSetting::Write ZynDeviceSetting::writeMap(const std::string& name, const ParamSet& map) {
    std::string text = renderMap(name, map);
    if (m_root->getName().equals("dummy") || !hasContent(*m_root)) return saveAndReparse(newFile("", text));
    const XmlElement* section = child(m_root.get(), "ValueKeyMapParameters");
    const XmlElement* last = nullptr;
    if (section) {
        for (const XmlNode* n = section->getChildren().findElement("ValueKeyMapParameter");
             n && n->getKind() == XmlNode::Element; n = n->getNext()) {
            last = n->getElement();
            if (hasName(*last) && nameOf(*last) == name) {
                return splice(last->getBeginOffset(), last->getEndOffset(), text);
            }
        }
        if (last && last->getEndOffset() > 0) return splice(last->getEndOffset(), last->getEndOffset(), "\n\t\t" + text);
        if (!last && section->getCloseTagOffset() > 0) {
            std::size_t at = section->getCloseTagOffset();
            return splice(at, at, "\t" + text + "\n\t");
        }
    }
    if (!section && m_root->getCloseTagOffset() > 0) {
        // No section yet (a file written by hand): create it where loading looks for it.
        std::size_t at = m_root->getCloseTagOffset();
        return splice(at, at, "\t<ValueKeyMapParameters>\n\t\t" + text + "\n\t</ValueKeyMapParameters>\n");
    }
    ZYN_LOG(LoggerInterface::WARN, "ZynDeviceSetting::writeMap", kNoPlace + text);
    return Write::NoPlace;
}

ZynDeviceSetting::Write ZynDeviceSetting::removeSingle(const std::string& name) {
    const XmlElement* section = nullptr;
    const XmlElement* last = nullptr;
    const XmlElement* match = findSingle(name, &section, &last);
    if (!match) return Write::NoPlace;
    std::size_t begin = match->getBeginOffset();
    std::size_t end = match->getEndOffset();
    if (end < begin || end > m_text.size()) return splice(begin, end, "");  // reports the offsets
    std::string before = m_text.substr(0, begin);
    std::string after = m_text.substr(end);
    std::size_t lastLf = before.rfind('\n');
    std::size_t firstLf = after.find('\n');
    // An element alone on its line takes the line with it. With a line end at 40, the element from
    // 43 up to 75 and the next line end at 75, bytes 40 to 74 are cut and the line end at 75
    // stays. If anything else shares the line, just the element is cut.
    if (lastLf != std::string::npos && firstLf != std::string::npos &&
        onlyBlanks(before.substr(lastLf + 1)) && onlyBlanks(after.substr(0, firstLf))) {
        begin = lastLf;
        end += firstLf;
    }
    return splice(begin, end, "");
}

// Puts insert in place of the bytes from begin up to, but not including, end. Equal offsets insert
// without removing, and an empty insert deletes. XmlElement pointers taken before a successful
// call are invalid after it, since the tree is rebuilt.
ZynDeviceSetting::Write ZynDeviceSetting::splice(std::size_t begin, std::size_t end, const std::string& insert) {
    if (end < begin || end > m_text.size()) {
        YXO_THROW("ZynDeviceSetting::splice", "Inkonsitenter XmlString: " + m_text + "; BeginPos:" +
                                                  std::to_string(begin) + "; EndPos:" + std::to_string(end) +
                                                  "; Size: " + std::to_string(m_text.size()));
    }
    return saveAndReparse(m_text.substr(0, begin) + insert + m_text.substr(end));
}

// The argument may be m_text itself, as in the conversion, so it must not be used once the reparse
// has replaced m_text.
ZynDeviceSetting::Write ZynDeviceSetting::saveAndReparse(const std::string& text) {
    auto lock = createLockfile(m_path);
    if (!lock || lock->isUnlocked()) return Write::Failed;
    // Written under another name first, so a failed write leaves the file at m_path untouched.
    if (!writeTextFile(m_path + ".bak", text)) {
        lock->unlock();
        YXO_THROW("ZynDeviceSetting::saveAndReparse", "Datei: " + m_path + " konnte nicht gefunden werden.");
    }
    bool moved = lock->replaceFile(m_path + ".bak", m_path);
    // Must come before the reparse, as readText takes a lock for the same path.
    lock->unlock();
    if (!moved) return Write::Failed;
    try {
        parseKonfigDatei();
    } catch (const YXOLiteException&) {
    }
    // Done means the file was replaced, even if its text does not parse; that shows in m_parsed
    // and in the final load of save.
    return Write::Done;
}
