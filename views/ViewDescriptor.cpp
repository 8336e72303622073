/*
 * Keeps the views of an XML file as text together with its parsed tree, hands them out as
 * ViewDescription objects and writes changes back. Loading runs from readFile through adopt, which
 * stores m_text and m_parsed as a pair. A change goes through modify: under the lock file it takes
 * the newest usable text, lets a callback cut or insert by the tree's offsets, parses the outcome
 * and then replaces the file. Default views are stored under English names and shown under
 * localised ones. ProgramViews creates the descriptor at first use.
 */
#include "views/ViewDescriptor.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "DBCommon/Logger.h"
#include "DBCommon/Variant.h"
#include "DBCommon/YXOLiteException.h"
#include "services/Lockfile.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"
#include "services/XmlWriter.h"

namespace fs = std::filesystem;

// Defined here so that users of the header need not know the XML tree. The offsets in the tree
// count in the text it was parsed from, so a tree can guide an edit only together with that exact
// text.
struct ZynViewDescriptor::Parsed {
    XmlElement root;
};

namespace {

constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Views>\n";

// parsed is set even when the parse failed, so a non-empty errors, not a null tree, is the sign of
// failure.
struct ParseResult {
    std::unique_ptr<ZynViewDescriptor::Parsed> parsed;
    std::string errors;
};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// An absent and an empty attribute both give an empty string; present tells them apart.
std::string attr(const XmlElement& e, const char* name, bool* present = nullptr) {
    const XmlString* v = e.getAttributes().findValue(name);
    if (present) *present = v != nullptr;
    return v ? v->str() : std::string();
}

bool hasAttr(const XmlElement& e, const char* name) { return e.getAttributes().findValue(name) != nullptr; }

// The element children of an element, in order.
template <typename F>
void forEachChildElement(const XmlElement& parent, F f) {
    // The callback returns false to stop the walk; nodes that are not elements are passed over.
    for (const XmlNode* n = &parent.getChildren(); n; n = n->getNext()) {
        if (n->getKind() == XmlNode::Element && !f(*n->getElement())) return;
    }
}

bool hasChildElement(const XmlElement& e) {
    bool any = false;
    forEachChildElement(e, [&](const XmlElement&) {
        any = true;
        return false;
    });
    return any;
}

const XmlElement* firstChild(const XmlElement& parent, const char* name) {
    const XmlNode* n = parent.getChildren().findElement(name);
    return n ? n->getElement() : nullptr;
}

// All three attributes must be there and match exactly, case included.
bool isView(const XmlElement& e, const std::string& name, const std::string& unitType, const std::string& viewType) {
    if (!e.getName().equals("View")) return false;
    bool hasName = false, hasUnit = false, hasType = false;
    std::string n = attr(e, "name", &hasName);
    std::string u = attr(e, "unittype", &hasUnit);
    std::string v = attr(e, "viewtype", &hasType);
    return hasName && hasUnit && hasType && n == name && u == unitType && v == viewType;
}

const XmlElement* findView(const XmlElement& root, const std::string& name, const std::string& unitType,
                           const std::string& viewType) {
    const XmlElement* found = nullptr;
    forEachChildElement(root, [&](const XmlElement& e) {
        if (isView(e, name, unitType, viewType)) found = &e;
        return found == nullptr;
    });
    return found;
}

// Offset behind the end of an element; an empty-element tag ends at its "/>".
std::size_t elementEnd(const std::string& text, const XmlElement& e) {
    // Without an end offset the end of the tag is searched by hand. A '>' inside quotes is legal
    // in XML and must not count: with name="a>b" the sign between the quotes is skipped and the
    // one that closes the tag is taken.
    if (e.getEndOffset() != 0) return e.getEndOffset();
    char quote = 0;
    for (std::size_t i = e.getBeginOffset(); i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return text.size();
}

int toInt(const std::string& text) { return Variant(text).getAsInt(); }
double toDouble(const std::string& text) { return Variant(text).getAsDouble(); }

}  // namespace

// --- loading --------------------------------------------------------------------------------

namespace {

// Parses the text; a declared encoding other than UTF-8 is converted from the code page
// first (the text is changed). The errors are empty on success.
ParseResult parseText(std::string& text, CNLSHelperInterface* nls) {
    ParseResult r;
    r.parsed = std::make_unique<ZynViewDescriptor::Parsed>();
    XmlDocument doc(text, r.parsed->root);
    if (const XmlString* enc = doc.getEncoding(); enc && lower(enc->str()) != "utf-8") {
        if (nls) {
            std::size_t at = text.find(enc->str());
            // The declaration is renamed first, so that the second parse sees UTF-8 and does not
            // convert again.
            if (at != std::string::npos) text.replace(at, enc->str().size(), "UTF-8");
            text = nls->acpToUtf8(text);
            // Parsing again is needed because the offsets of the first tree need not fit the
            // converted text. Passing no converter keeps the call from recursing a second time.
            return parseText(text, nullptr);
        }
        ZYN_LOG(LoggerInterface::WARN, "ZynViewDescriptor::parseKonfigDatei",
                "DB patch not utf8 encoded and no converter available.");
    }
    if (const XmlString* errors = doc.getErrors()) r.errors = errors->str();
    return r;
}

}  // namespace

// The text is the empty document unless the result is Read, so callers can parse it in any case.
// The constructor uses the state to tell a file that was really read from one that is missing or
// locked.
ZynViewDescriptor::FileState ZynViewDescriptor::readFile(std::string& text) {
    text = kEmptyDocument;
    auto lock = createLockfile(m_path);
    // isUnlocked here means that the lock was not obtained, so the file is left alone.
    if (lock->isUnlocked()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynViewDescriptor::fgetstr", "Datei ist gesperrt: " + m_path);
        return FileState::Unavailable;
    }
    std::string bytes;
    FileReadResult r = readBinaryFile(m_path, bytes);
    if (r != FileReadResult::Ok) {
        ZYN_LOG(LoggerInterface::WARN, "ZynViewDescriptor::fgetstr", "Datei konnte nicht gefunden werden: " + m_path);
        return r == FileReadResult::Missing ? FileState::Missing : FileState::Unavailable;
    }
    // Everything from the first NUL byte on is dropped, as a C string would end there; modify cuts
    // the same way.
    std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
    text = std::move(bytes);
    return FileState::Read;
}

// Reads no path but the descriptor's own; any other yields the empty document, and so does a
// locked or missing file.
std::string ZynViewDescriptor::fgetstr(const std::string& path) {
    if (path != m_path) return kEmptyDocument;
    std::string text;
    readFile(text);
    return text;
}

// Parses before it stores, since parseText may convert the text. Text and tree are kept even when
// the parse failed and the method throws, so whoever catches that must adopt something else, as
// the constructor does.
void ZynViewDescriptor::adopt(std::string text) {
    ParseResult r = parseText(text, m_nls);
    m_text = std::move(text);
    m_parsed = std::move(r.parsed);
    if (!r.errors.empty()) {
        YXO_THROW("ZynViewDescriptor::parseKonfigDatei", "\nZynViewDescriptor::parseKonfigDatei:\tParsen der Datei '" +
                                                             m_path + "' fehlgeschlagen. Parsermeldung:\t" + r.errors);
    }
}

// Loads the file again. If it is missing or locked, the empty document takes the place of the
// views in memory; a faulty file throws out of adopt.
void ZynViewDescriptor::parseKonfigDatei() {
    std::string text;
    readFile(text);
    adopt(std::move(text));
}

void ZynViewDescriptor::setBrokenFileAside() {
    const char* fn = "ZynViewDescriptor::ZynViewDescriptor";
    auto lock = createLockfile(m_path);
    // Without the lock the file stays where it is; modify will not overwrite it as long as it does
    // not parse.
    if (lock->isUnlocked()) return;
    std::error_code ec;
    std::string aside = m_path + ".broken";
    // Takes the first free name: ".broken", then ".broken1", ".broken2" and so on, so files set
    // aside earlier are kept.
    for (int n = 1; fs::exists(aside, ec); ++n) aside = m_path + ".broken" + std::to_string(n);
    if (lock->replaceFile(m_path, aside)) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Fehlerhafte Datei umbenannt in: " + aside);
    } else {
        ZYN_LOG(LoggerInterface::ERR, fn, "Fehlerhafte Datei konnte nicht umbenannt werden: " + m_path);
    }
}

ZynViewDescriptor::ZynViewDescriptor(const std::string& path, CNLSHelperInterface* nls) : m_path(path), m_nls(nls) {
    std::string text;
    FileState state = readFile(text);
    try {
        adopt(std::move(text));
    } catch (const YXOLiteException&) {
        ZYN_LOG(LoggerInterface::WARN, "ZynViewDescriptor::ZynViewDescriptor",
                "Cannot parse config file, creating new one.");
        // Only a file whose text was read and failed to parse is renamed. The lock object of
        // readFile is gone by now, so setBrokenFileAside can make its own.
        if (state == FileState::Read) setBrokenFileAside();
        adopt(kEmptyDocument);
    }
    fillDefaultViewNames();
    // When there is no file yet, this is the step that can create it, since modify treats a
    // missing file as writable.
    insertMissingDefaultViews();
}

// Defined where Parsed is complete, which the owning pointer needs in order to delete it.
ZynViewDescriptor::~ZynViewDescriptor() = default;

// --- storing --------------------------------------------------------------------------------

bool ZynViewDescriptor::writeFile(const std::string& text) {
    std::string bak = m_path + ".bak";
    if (!writeBinaryFile(bak, text)) {
        ZYN_LOG(LoggerInterface::ERR, "ZynViewDescriptor::saveAndReparse",
                "Datei: " + m_path + " konnte nicht gefunden werden.");
        return false;
    }
    return true;
}

// Runs edit on the current text and its tree and takes over the text it returns. The lock is held
// from reading to replacing, so a change that another holder of the lock made earlier is picked up
// rather than overwritten. Returns whether the file was written; if not, the change lives in
// memory only.
template <typename Edit>
bool ZynViewDescriptor::modify(Edit edit) {
    const char* fn = "ZynViewDescriptor::saveAndReparse";
    m_lastSaveWritten = false;
    auto lock = createLockfile(m_path);
    std::string base = m_text;
    bool writable = false;
    if (lock->isUnlocked()) {
        ZYN_LOG(LoggerInterface::WARN, fn, "Datei ist gesperrt, Änderung nicht gespeichert: " + m_path);
    } else {
        std::string disk;
        switch (readBinaryFile(m_path, disk)) {
            // A missing file may be created. The base stays m_text, so the views in memory return
            // with it.
            case FileReadResult::Missing: writable = true; break;
            case FileReadResult::Failed:
                ZYN_LOG(LoggerInterface::ERR, fn, "Datei nicht lesbar, Änderung nicht gespeichert: " + m_path);
                break;
            case FileReadResult::Ok: {
                if (std::size_t nul = disk.find('\0'); nul != std::string::npos) disk.resize(nul);
                ParseResult check = parseText(disk, m_nls);
                if (check.errors.empty()) {
                    base = std::move(disk);
                    writable = true;
                } else {
                    ZYN_LOG(LoggerInterface::ERR, fn, "Datei fehlerhaft, Änderung nicht gespeichert: " + m_path);
                }
                break;
            }
        }
    }
    // Parsed once more from base itself, so that the offsets passed to edit belong to the text
    // passed with them.
    ParseResult current = parseText(base, m_nls);
    std::string text = edit(base, current.parsed->root);
    // The new text must read back before it replaces anything.
    std::string checked = text;
    // A copy is parsed because parseText may alter its argument: text goes to the file as edited,
    // checked stays in memory together with its tree.
    ParseResult result = parseText(checked, m_nls);
    if (!result.errors.empty()) {
        // Thrown before the file, m_text or m_parsed is touched, so the earlier state remains;
        // only m_lastSaveWritten is already false.
        YXO_THROW("ZynViewDescriptor::parseKonfigDatei", "\nZynViewDescriptor::parseKonfigDatei:\tParsen der Datei '" +
                                                             m_path + "' fehlgeschlagen. Parsermeldung:\t" +
                                                             result.errors);
    }
    // The complete text goes to the ".bak" file first, so a failed write leaves the real file as
    // it was.
    if (writable && writeFile(text)) {
        if (lock->replaceFile(m_path + ".bak", m_path)) {
            m_lastSaveWritten = true;
        } else {
            ZYN_LOG(LoggerInterface::ERR, fn, "Datei: " + m_path + " konnte nicht ersetzt werden.");
        }
    }
    lock.reset();
    // Text and tree are taken over even if nothing was written, so hasView and getViews reflect
    // the change at once.
    m_text = std::move(checked);
    m_parsed = std::move(result.parsed);
    return m_lastSaveWritten;
}

std::string ZynViewDescriptor::withNewView(const std::string& text, const XmlElement& root,
                                           const std::string& element) const {
    // A document without views, or whose root has no closing tag to insert before, is replaced as
    // a whole by the header, the one view and a closing tag.
    if (!hasChildElement(root) || root.getCloseTagOffset() == 0) {
        return std::string(kHeader) + "\t" + element + "\n</Views>";
    }
    std::size_t close = root.getCloseTagOffset();
    // The tab before the view and the newline behind it are what saveView takes away again when it
    // deletes a view.
    return text.substr(0, close) + "\t" + element + "\n" + text.substr(close);
}

// Replaces the view in the file or appends it. With reset, a user's view is deleted, while a
// default view goes back to its generated form.
bool ZynViewDescriptor::saveView(ViewDescriptionInterface& d, bool reset) {
    const std::string unitType = d.getUnitType();
    const std::string viewType = d.getViewType();
    const std::string name = d.getName();
    const bool isDefault = d.getNumber() == 1 || isDefaultView(unitType, viewType, name);
    const std::string element = toXml(d, isDefault);
    // The file holds default views under the English name, so the search must use that one; other
    // views are searched by the name they carry.
    const std::string key = isDefault ? getViewNameEnglish(unitType, viewType, name) : name;
    std::string replacement = element;
    if (reset) {
        replacement.clear();
        if (isDefault) {
            ViewDescription generated;
            addDefaultView(unitType, viewType, name, generated);
            replacement = toXml(generated, true);
        }
    }
    return modify([&](const std::string& text, const XmlElement& root) {
        const XmlElement* view = hasChildElement(root) ? findView(root, key, unitType, viewType) : nullptr;
        if (!view) {
            // Deleting a view the file does not hold changes nothing.
            return reset ? text : withNewView(text, root, element);
        }
        std::string head = text.substr(0, view->getBeginOffset());
        std::string tail = text.substr(std::min(elementEnd(text, *view), text.size()));
        if (replacement.empty()) {
            // The view goes with its line.
            if (!head.empty() && head.back() == '\t') head.pop_back();
            if (!tail.empty() && tail.front() == '\n') tail.erase(0, 1);
        }
        return head + replacement + tail;
    });
}

// Adds all default views that the file lacks in one write. If the tree in memory has them all, the
// file is not touched and the result still counts as saved.
bool ZynViewDescriptor::insertMissingDefaultViews() {
    std::vector<std::unique_ptr<ViewDescription>> defaults = writeDefaultViews();
    auto missing = [&](const XmlElement& root) {
        std::vector<std::string> elements;
        for (const auto& d : defaults) {
            std::string english = getViewNameEnglish(d->getUnitType(), d->getViewType(), d->getName());
            if (!findView(root, english, d->getUnitType(), d->getViewType())) elements.push_back(toXml(*d, true));
        }
        return elements;
    };
    if (m_parsed && missing(m_parsed->root).empty()) {
        m_lastSaveWritten = true;
        return true;
    }
    return modify([&](const std::string& text, const XmlElement& root) {
        // Asked again because modify may pass a newer text from disk, for which the list can
        // differ from the check above.
        std::vector<std::string> elements = missing(root);
        if (elements.empty()) return text;
        std::string block;
        for (const std::string& e : elements) block += "\t" + e + "\n";
        if (!hasChildElement(root) || root.getCloseTagOffset() == 0) {
            return std::string(kHeader) + block + "</Views>";
        }
        std::size_t close = root.getCloseTagOffset();
        return text.substr(0, close) + block + text.substr(close);
    });
}

// --- reading --------------------------------------------------------------------------------

bool ZynViewDescriptor::hasView(const std::string& unitType, const std::string& viewType, const std::string& name) {
    // Compares the name as the file stores it, without the step to the English name that
    // getViewDescription makes.
    return m_parsed && findView(m_parsed->root, name, unitType, viewType) != nullptr;
}

// An empty viewType takes in views of every type. Names come localised and in file order.
std::vector<std::string> ZynViewDescriptor::getViews(const std::string& unitType, const std::string& viewType) {
    std::vector<std::string> names;
    if (!m_parsed) return names;
    std::set<std::string> seen;
    forEachChildElement(m_parsed->root, [&](const XmlElement& e) {
        if (!e.getName().equals("View") || !e.getAttributes().hasName() || !hasAttr(e, "unittype")) return true;
        if (!viewType.empty() && attr(e, "viewtype") != viewType) return true;
        // A View without a name cannot be asked for; it is left out.
        if (attr(e, "unittype") != unitType || !hasAttr(e, "name")) return true;
        std::string name = getViewNameLocalised(unitType, viewType, attr(e, "name"));
        // Compared after localising, so two stored names that read the same count as one; with an
        // empty viewType so do equal names of different view types.
        if (!seen.insert(name).second) {
            // The later view cannot be told from the earlier one by its name; it stays in the file.
            ZYN_LOG(LoggerInterface::WARN, "ZynViewDescriptor::getViews",
                    "Gleichwertige Mehfacheinträge in 'View.xml' vorhanden, ausgelassen: " + name);
            return true;
        }
        names.push_back(name);
        return true;
    });
    return names;
}

std::unique_ptr<ViewDescription> ZynViewDescriptor::getViewDescription(const std::string& unitType,
                                                                       const std::string& viewType,
                                                                       const std::string& name) {
    const char* fn = "ZynViewDescriptor::getViewDescription";
    // The result is never null: if no view fits, the caller gets a description with default values
    // and a warning is logged.
    auto d = std::make_unique<ViewDescription>();
    const bool isDefault = isDefaultView(unitType, viewType, name);
    const std::string key = isDefault ? getViewNameEnglish(unitType, viewType, name) : name;
    bool taken = false;
    if (m_parsed) {
        forEachChildElement(m_parsed->root, [&](const XmlElement& e) {
            if (!isView(e, key, unitType, viewType) || e.getChildren().getKind() == XmlNode::None) return true;
            if (taken) YXO_THROW(fn, "Gleichwertige Mehfacheinträge in 'View.xml' vorhanden.");
            readView(e, name, isDefault, *d);
            const XmlElement* columns = firstChild(e, "Columns");
            // Only a view with at least one column counts as found. One without columns is still
            // read into d and the search goes on; a further match after a counted one throws.
            taken = columns && hasChildElement(*columns);
            return true;
        });
    }
    if (!taken) {
        ZYN_LOG(LoggerInterface::WARN, fn,
                "Keine ViewDescription in 'View.xml' vorhanden für: (" + unitType + "," + viewType + "," + name + ")");
    }
    return d;
}

namespace {

ColumnProperty columnOf(const XmlElement& col) {
    ColumnProperty c;
    if (hasAttr(col, "name")) c.name = attr(col, "name");
    if (hasAttr(col, "type")) c.axis = ViewDescription::stringToAchsenTyp(attr(col, "type"));
    if (hasAttr(col, "rgb")) c.rgb = toInt(attr(col, "rgb"));
    if (hasAttr(col, "drawConnected")) c.drawConnected = Variant(attr(col, "drawConnected")).getAsBool();
    return c;
}

AxisProperty axisOf(const XmlElement& a) {
    AxisProperty axis;
    if (hasAttr(a, "type")) axis.type = ViewDescription::stringToAchsenTyp(attr(a, "type"));
    if (hasAttr(a, "subtype")) axis.subtype = ViewDescription::stringToAchsenSubTyp(attr(a, "subtype"));
    // Only "on" switches autoscale on, whereas invdir and invpos below are on for any text but
    // "off".
    if (hasAttr(a, "autoscale")) axis.autoscale = attr(a, "autoscale") == "on";
    if (hasAttr(a, "min")) axis.min = toDouble(attr(a, "min"));
    if (hasAttr(a, "max")) axis.max = toDouble(attr(a, "max"));
    if (hasAttr(a, "lowerautolimit")) axis.lowerAutoLimit = toDouble(attr(a, "lowerautolimit"));
    if (hasAttr(a, "lowerautomask")) axis.lowerAutoMask = toInt(attr(a, "lowerautomask"));
    if (hasAttr(a, "upperautolimit")) axis.upperAutoLimit = toDouble(attr(a, "upperautolimit"));
    if (hasAttr(a, "upperautomask")) axis.upperAutoMask = toInt(attr(a, "upperautomask"));
    if (hasAttr(a, "invdir")) axis.invdir = attr(a, "invdir") != "off";
    if (hasAttr(a, "invpos")) axis.invpos = attr(a, "invpos") != "off";
    return axis;
}

// An info line with its mapping "value:colour;value:colour…" (an entry without a colon is
// skipped).
InfoBarProperty infoBarOf(const XmlElement& line) {
    InfoBarProperty info;
    info.setName(attr(line, "name"));
    if (hasAttr(line, "pixel")) info.setPixel(toInt(attr(line, "pixel")));
    std::vector<InfoBarEntry> mapping;
    std::string rest = attr(line, "mapping");
    while (!rest.empty()) {
        // For "1:255;2.5:65280" the first pass takes "1:255" and leaves "2.5:65280"; the second
        // finds no semicolon, so substr takes all that is left and the loop ends.
        std::size_t semi = rest.find(';');
        std::string entry = rest.substr(0, semi);
        rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
        std::size_t colon = entry.find(':');
        if (colon == std::string::npos) continue;
        mapping.push_back({toDouble(entry.substr(0, colon)), static_cast<std::uint32_t>(toInt(entry.substr(colon + 1)))});
    }
    info.setMapping(mapping);
    return info;
}

}  // namespace

// Fills d section by section; a section that the view lacks leaves d's values as they are. The
// converters for axis texts and line ends may throw midway, with d partly filled.
void ZynViewDescriptor::readView(const XmlElement& view, const std::string& name, bool isDefault,
                                 ViewDescriptionInterface& d) {
    d.setName(name);
    d.setViewType(attr(view, "viewtype"));
    d.setUnitType(attr(view, "unittype"));

    if (const XmlElement* columns = firstChild(view, "Columns")) {
        for (const XmlNode* n = &columns->getChildren(); n; n = n->getNext()) {
            // Reading stops at the first node that is no Col element, so columns behind it are
            // ignored.
            if (n->getKind() != XmlNode::Element || !n->getElement()->getName().equals("Col")) break;
            d.addColumn(columnOf(*n->getElement()));
        }
    }
    if (const XmlElement* filter = firstChild(view, "DataFilter")) {
        DataFilterProperty f;
        f.setName(attr(*filter, "name"));
        d.setDataFilter(f);
    }
    if (const XmlElement* props = firstChild(view, "Properties")) {
        ListProperty l;
        if (hasAttr(*props, "bgcolor")) l.setBgColor(toInt(attr(*props, "bgcolor")));
        d.setListProperty(l);
    }
    if (const XmlElement* scaleElement = firstChild(view, "Scale")) {
        ScaleProperty scale;
        if (hasAttr(*scaleElement, "title")) {
            std::string title = attr(*scaleElement, "title");
            // Only the titles of default views are translated; any other title is shown as stored.
            scale.setTitle(isDefault ? getScaleTitleLocalised(title) : title);
        }
        if (hasAttr(*scaleElement, "pixel")) scale.setPixel(toInt(attr(*scaleElement, "pixel")));
        if (hasAttr(*scaleElement, "bgcolor")) scale.setBgColor(toInt(attr(*scaleElement, "bgcolor")));
        const XmlNode* n = &scaleElement->getChildren();
        bool anyAxis = false;
        for (; n && n->getKind() == XmlNode::Element && n->getElement()->getName().equals("Axis"); n = n->getNext()) {
            scale.setAxis(axisOf(*n->getElement()));
            anyAxis = true;
        }
        // n is null only if every node was an Axis. With any other node, or no axis at all, the
        // whole scale is dropped, title and colours included.
        if (anyAxis && !n) d.setScale(scale);
    }
    if (const XmlElement* infoBar = firstChild(view, "InfoBar")) {
        // Only the first node is looked at, so one InfoLine is read at most; Limits below works
        // alike.
        const XmlNode& first = infoBar->getChildren();
        if (first.getKind() == XmlNode::Element && first.getElement()->getName().equals("InfoLine")) {
            d.setInfoBar(infoBarOf(*first.getElement()));
        }
    }
    if (const XmlElement* limits = firstChild(view, "Limits")) {
        const XmlNode& first = limits->getChildren();
        if (first.getKind() == XmlNode::Element && first.getElement()->getName().equals("Limit")) {
            const XmlElement& l = *first.getElement();
            LimitProperty limit;
            limit.setName(attr(l, "name"));
            if (hasAttr(l, "rgb")) limit.setRgb(toInt(attr(l, "rgb")));
            d.setLimit(limit);
        }
    }
    if (const XmlElement* exportElement = firstChild(view, "ExportUnit")) {
        ExportUnit unit;
        if (hasAttr(*exportElement, "separator")) unit.setSeparator(attr(*exportElement, "separator"));
        if (hasAttr(*exportElement, "eol")) setEoLasID(unit, attr(*exportElement, "eol"));
        if (hasAttr(*exportElement, "colsperrow")) unit.setColsPerRow(toInt(attr(*exportElement, "colsperrow")));
        if (hasAttr(*exportElement, "columnwidth")) unit.setColumnWidth(toInt(attr(*exportElement, "columnwidth")));
        d.setExportUnit(unit);
    }
}

// --- writing --------------------------------------------------------------------------------

std::string ZynViewDescriptor::toXml(ViewDescriptionInterface& d, bool isDefault) {
    const std::string viewType = d.getViewType();
    XMLDocumentWriter writer;
    writer.setIndentMode(1);
    DocumentElement* view = writer.setNewElement("View");
    view->addAttribute("name", Variant(isDefault ? getViewNameEnglish(d.getUnitType(), viewType, d.getName())
                                                 : d.getName()));
    view->addAttribute("viewtype", Variant(viewType));
    view->addAttribute("unittype", Variant(d.getUnitType()));
    ElementBody* body = view->setNewBody();

    ElementBody* columns = body->addElement("Columns")->setNewBody();
    for (const ColumnProperty& c : d.getColumns()) {
        DocumentElement* col = columns->addElement("Col");
        col->addAttribute("name", Variant(c.name));
        // Axis, colour and drawing mode are written for graphs only; columns of other views get
        // their defaults when read back.
        if (viewType == "xy") {
            col->addAttribute("type", Variant(ViewDescription::AchsenTypToString(c.axis)));
            col->addAttribute("rgb", Variant(c.rgb));
            col->addAttribute("drawConnected", Variant(c.drawConnected ? "true" : "false"));
        }
    }
    auto onOff = [](bool on) { return Variant(on ? "on" : "off"); };
    if (viewType == "xy") {
        ScaleProperty& scale = d.getScale();
        DocumentElement* s = body->addElement("Scale");
        s->addAttribute("title", Variant(scale.getTitle()));
        s->addAttribute("pixel", Variant(scale.getPixel()));
        s->addAttribute("bgcolor", Variant(scale.getBgColor()));
        ElementBody* axes = s->setNewBody();
        for (const AxisProperty& a : scale.getAxes()) {
            DocumentElement* axis = axes->addElement("Axis");
            axis->addAttribute("type", Variant(ViewDescription::AchsenTypToString(a.type)));
            axis->addAttribute("subtype", Variant(ViewDescription::AchsenSubTypToString(a.subtype)));
            axis->addAttribute("autoscale", onOff(a.autoscale));
            axis->addAttribute("min", Variant(a.min));
            axis->addAttribute("max", Variant(a.max));
            axis->addAttribute("lowerautolimit", Variant(a.lowerAutoLimit));
            axis->addAttribute("lowerautomask", Variant(a.lowerAutoMask));
            axis->addAttribute("upperautolimit", Variant(a.upperAutoLimit));
            axis->addAttribute("upperautomask", Variant(a.upperAutoMask));
            axis->addAttribute("invdir", onOff(a.invdir));
            axis->addAttribute("invpos", onOff(a.invpos));
        }
    } else if (viewType == "asciiexport" || viewType == "tableexport") {
        ExportUnit& unit = d.getExportUnit();
        DocumentElement* e = body->addElement("ExportUnit");
        e->addAttribute("separator", Variant(unit.getSeparator()));
        // Throws for a line end that has no identifier. saveView builds the XML before it calls
        // modify, so the file is then unchanged.
        e->addAttribute("eol", Variant(getEoLID(unit)));
        // The default of -1 is left out and comes back as -1, since readView starts from a new
        // ExportUnit.
        if (unit.getColsPerRow() > 0) e->addAttribute("colsperrow", Variant(unit.getColsPerRow()));
        e->addAttribute("columnwidth", Variant(unit.getColumnWidth()));
    } else if (viewType == "list") {
        body->addElement("Properties")->addAttribute("bgcolor", Variant(d.getListProperty().getBgColor()));
    }
    if (!d.getDataFilter().getName().empty()) {
        body->addElement("DataFilter")->addAttribute("name", Variant(d.getDataFilter().getName()));
    }
    InfoBarProperty& info = d.getInfoBar();
    // The name decides: an info bar without one is not written even if it has a mapping. The limit
    // line below is handled the same way.
    if (!info.getName().empty()) {
        std::string mapping;
        for (const InfoBarEntry& entry : info.getMapping()) {
            if (!mapping.empty()) mapping += ";";
            mapping += Variant(entry.value).getAsString(std::string()) + ":" + std::to_string(entry.colour);
        }
        DocumentElement* line = body->addElement("InfoBar")->setNewBody()->addElement("InfoLine");
        line->addAttribute("name", Variant(info.getName()));
        line->addAttribute("pixel", Variant(info.getPixel()));
        line->addAttribute("mapping", Variant(mapping));
    }
    LimitProperty& limit = d.getLimit();
    if (!limit.getName().empty()) {
        DocumentElement* l = body->addElement("Limits")->setNewBody()->addElement("Limit");
        l->addAttribute("name", Variant(limit.getName()));
        l->addAttribute("rgb", Variant(limit.getRgb()));
    }
    return writer.getText();
}

ProgramViews::ProgramViews(std::string path, CNLSHelperInterface* nls) : m_path(std::move(path)), m_nls(nls) {}

ProgramViews::~ProgramViews() = default;

ZynViewDescriptor* ProgramViews::descriptor() {
    // Created on the first request, because the constructor reads the file and may write to it. If
    // it throws, m_descriptor stays empty and the next call tries again.
    if (!m_descriptor) m_descriptor = std::make_unique<ZynViewDescriptor>(m_path, m_nls);
    return m_descriptor.get();
}

// The result is null while peekInstance gives no ProgramViews, so callers must test it. The
// descriptor belongs to ProgramViews and must not be deleted.
ZynViewDescriptor* programViewDescriptor() {
    ProgramViews* views = ProgramViews::peekInstance();
    return views ? views->descriptor() : nullptr;
}
