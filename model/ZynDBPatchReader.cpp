/*
 * Turns the patch file into a queue of SQL scripts with their version numbers. The constructor
 * reads and parses the file into m_text, m_root and m_document; getDBSkripte then walks that tree
 * and builds a new queue on each call. A path given to getDBSkripte replaces the stored one, so
 * later calls with an empty path stay with that file.
 */
#include "model/ZynDBPatchReader.h"

#include <algorithm>
#include <cctype>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/NLSHelper.h"
#include "services/SettingsFile.h"
#include "services/XmlReader.h"

namespace {
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}
}  // namespace

ZynDBPatchReader::ZynDBPatchReader(const std::string& path, CNLSHelperInterface* helper)
    : m_path(path), m_helper(helper) {
    parseKonfigDatei();
}

ZynDBPatchReader::~ZynDBPatchReader() = default;

void ZynDBPatchReader::parseKonfigDatei() {
    const char* fn = "ZynDBPatchReader::parseKonfigDatei";
    m_text.clear();
    if (readTextFile(m_path, m_text) != FileReadResult::Ok) {
        // This minimal document parses and holds no "Patch" element, so an unreadable file ends in
        // an empty queue and not in an exception.
        m_text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><dummy><dummy></dummy></dummy>";
    }
    // The document was built with a reference to the root element, so it is dropped before that
    // element is replaced.
    m_document.reset();
    m_root = std::make_unique<XmlElement>();
    m_document = std::make_unique<XmlDocument>(m_text, *m_root);

    const XmlString* encoding = m_document->getEncoding();
    if (encoding && encoding->length() > 0 && !equalsIgnoringCase(encoding->str(), "utf-8")) {
        std::string text = m_text;
        // The declaration must say UTF-8 before the second parse, since the converted text no
        // longer has the declared encoding. Without a converter the result of the first parse
        // stands.
        if (m_helper && replaceDeclaredEncoding(text, "UTF-8")) {
            m_text = m_helper->acpToUtf8(text);
            m_document.reset();
            m_root = std::make_unique<XmlElement>();
            m_document = std::make_unique<XmlDocument>(m_text, *m_root);
        } else {
            ZYN_LOG(LoggerInterface::WARN, fn, "DB patch not utf8 encoded and no converter available.");
        }
    }
    if (const XmlString* errors = m_document->getErrors()) {
        YXO_THROW(fn, std::string("\n") + fn + ":\tParsen der Datei '" + m_path +
                          "' fehlgeschlagen. Parsermeldung:\t" + errors->str());
    }
}

std::unique_ptr<DBSkriptQueue> ZynDBPatchReader::getDBSkripte(const std::string& path) {
    const char* fn = "ZynDBPatchReader::getDBSkripte";
    if (!path.empty()) {
        m_path = path;
        parseKonfigDatei();
    }
    auto queue = std::make_unique<VersionSkriptMap>();
    const XmlNode& first = m_root->getChildren();
    // When the first child is no element, the later siblings are not looked at.
    if (first.getKind() != XmlNode::Element) return queue;
    for (const XmlNode* node = &first; node; node = node->getNext()) {
        const XmlElement* patch = node->getElement();
        if (node->getKind() != XmlNode::Element || !patch || !patch->getName().equals("Patch")) continue;
        const XmlAttribute& attributes = patch->getAttributes();
        if (!attributes.hasName()) continue;  // a "Patch" without attributes is skipped
        const XmlString* version = attributes.findValue("version");
        const XmlString* next = attributes.findValue("nextVersion");
        // An incomplete patch throws, so the caller gets the whole queue or none of it.
        if (!version || !next) YXO_THROW(fn, "Fehlende Attribute im Patch-Tag");
        const XmlNode& body = patch->getChildren();
        if (body.getKind() != XmlNode::Element || !body.getElement()->getName().equals("SQLSkript")) {
            YXO_THROW(fn, "Kein SQLSkript-Tag gefunden.");
        }
        DBSkript skript;
        skript.setVersion(Variant(version->str()).getAsDouble());
        skript.setNextVersion(Variant(next->str()).getAsDouble());
        const XmlNode& sql = body.getElement()->getChildren();
        if (const XmlString* text = sql.getKind() == XmlNode::Text ? sql.getTextString() : nullptr) {
            skript.setSkript(text->str());
        } else {
            ZYN_LOG(LoggerInterface::WARN, fn, "Leerer SQLSkript-Body.");
        }
        // A patch without SQL text is queued too, which keeps its step from version to
        // nextVersion.
        queue->addDBSkript(skript);
    }
    return queue;
}
