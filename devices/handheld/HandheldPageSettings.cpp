// The handheld page's shared ground and its settings file.
#include "DBCommon/Logger.h"
#include "devices/frame/DeviceLink.h"
#include "devices/handheld/HandheldPageParts.h"
#include "devices/kit/KVFDeviceImporter.h"
#include "platform/MessageBox.h"
#include "services/AppDirs.h"
#include "services/ZynDeviceSetting.h"

HandheldPageCommon::HandheldPageCommon(DeviceLink& line, ResultRecorder& results, const hhcmd::Family& kind)
    : link(line), recorder(results), family(kind), importer(std::make_unique<CKVFDeviceImporter>()) {
    // A line pulled during a transfer ends it at once.
    importer->device().link().setLineCheck([this] { return link.lineLost(); });
}

HandheldPageCommon::~HandheldPageCommon() = default;

// A handheld of another family on the line counts as not connected, so the page neither steps it
// nor offers it transfers.
bool HandheldPageCommon::isConnected() const { return link.isConnected() && link.unitType() == family.unitCode; }

void HandheldPageCommon::message(const std::string& text, int icon) {
    // Kept and logged before the box opens, so lastMessage already holds the text while the
    // message is on screen.
    lastMessage = text;
    ZYN_LOG(LoggerInterface::STD, "CHandheldPage", text);
    const auto kind = icon == 0 ? platform::MessageIcon::Error
                      : icon == 1 ? platform::MessageIcon::Warning
                                  : platform::MessageIcon::Information;
    platform::showMessage(text, kind);
}

void HandheldPageCommon::update() const {
    // The client is null until setClient(); the page then works on without a window.
    if (client) client->updateFromModel();
}

// --- the settings file ---------------------------------------------------------------------------

HandheldSettings::HandheldSettings(const hhcmd::Family& family)
    : m_family(family),
      m_settings(std::make_unique<ZynDeviceSetting>(resolveUserFile(getUserDataDir() + family.settingsFile), nullptr)) {
    migrate();
}

HandheldSettings::~HandheldSettings() = default;

void HandheldSettings::migrate() {
    // Moves "autocomment" into "commentonmstart" of the external map. A value already in the map
    // wins: autocomment 1 alone gives true, but autocomment 1 beside a stored false only loses the
    // old key and false stays.
    bool commentDefault = false;
    bool changed = false;
    if (m_settings->isFileLoaded() && m_settings->hasSingleParameter("autocomment")) {
        commentDefault = m_settings->getSingleParameter("autocomment").getAsInt(0) != 0;
        m_settings->delSingleParameter("autocomment");
        changed = true;
    }
    ParamSet map = m_settings->hasVarKeyDataMapParam(m_family.externalMap)
                       ? m_settings->getVarKeyDataMapParam(m_family.externalMap)
                       : ParamSet();
    if (!map.contains("commentonmstart")) {
        map.set("commentonmstart", Variant(commentDefault));
        m_settings->setVarKeyDataMapParam(m_family.externalMap, map);
        changed = true;
    }
    // Without a change the file is not written, so an already migrated file is left alone at each
    // start.
    if (changed && !m_settings->save()) {
        ZYN_LOG(LoggerInterface::WARN, "CHandheldPage::migrateSettings",
                std::string(m_family.settingsFile) + " konnte nicht gespeichert werden.");
    }
    // Read from the map and not from commentDefault, so a stored choice counts; after a failed
    // save the migrated value still holds for this run.
    m_commentOnStart = map.get("commentonmstart", true).getAsBool(false);
}

void HandheldSettings::setCommentOnStart(bool on) {
    // Set before saving: if the file cannot be written, the choice still holds until the page
    // closes.
    m_commentOnStart = on;
    if (!storeExternalParameter("commentonmstart", m_commentOnStart)) {
        ZYN_LOG(LoggerInterface::WARN, "CHandheldPage::OnCommentOnStart",
                std::string(m_family.settingsFile) + " konnte nicht gespeichert werden.");
    }
}

bool HandheldSettings::storeExternalParameter(const std::string& key, bool value) {
    // The whole map is read, changed and written back, so that its other keys are kept.
    ParamSet map = m_settings->getVarKeyDataMapParam(m_family.externalMap);
    map.set(key, Variant(value));
    m_settings->setVarKeyDataMapParam(m_family.externalMap, map);
    return m_settings->save();
}

bool HandheldSettings::rememberPort(const std::string& port) {
    // False here means nothing was stored: the earlier port stays in the file and is the one
    // opened at the next start.
    if (port.empty() || port == hhcmd::kDemoPort) return false;
    m_settings->setSingleParameter("COM", Variant(port));
    return m_settings->save();
}

std::string HandheldSettings::storedPort() {
    // An empty result means no port is known; initialize() then opens nothing.
    return m_settings->hasSingleParameter("COM") ? m_settings->getSingleParameter("COM").getAsString("") : std::string();
}
