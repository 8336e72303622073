/*
 * Holds the access level, language and run flags of the process. The constructor takes level and
 * language from the ini store, and their setters write changes back and save; setExpertPassword()
 * leaves the saving to its caller. Observers are raw pointers that the controller does not own, so
 * each must be removed before it is destroyed.
 */
#include "services/AppControler.h"

#include <algorithm>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/AccessCheck.h"
#include "services/AppDirs.h"
#include "services/ZynParameterPool.h"

namespace {

std::string iniText(const char* key, const char* fallback) {
    // The null default tells an absent key from a stored one, so the fallback stands in for the
    // absent key.
    Variant v = iniStore()->getParamOr(key, Variant());
    return v.isNull() ? std::string(fallback) : v.getAsString(std::string());
}

void saveIni() {
    if (!iniStore()->save()) {
        ZYN_LOG(LoggerInterface::WARN, "ZynAppControler::saveIni",
                "ParameterPool konnten nicht ordnungsgemäß gespeichert werden.");
    }
}

}  // namespace

ZynAppControler::ZynAppControler(CNLSHelperInterface* helper, AppControlerWiring wiring)
    : m_wiring(std::move(wiring)) {
    if (m_wiring.createDatabaseHandler) m_wiring.createDatabaseHandler(helper);
    std::string level = iniText("accesslevel", "user");
    // A stored "admin" starts as Expert, so administrator rights have to be gained anew in each
    // run.
    m_accessLevel = (level == "admin" || level == "expert" || level == "service") ? AccessLevel::Expert
                                                                                : AccessLevel::User;
    m_language = iniText("language", "English");
    if (m_wiring.setFacadeLanguage) m_wiring.setFacadeLanguage(m_language);
    // The path is worked out once, so the directories in AppDirs must be set before the controller
    // is constructed.
    m_viewDescriptorPath = resolveUserFile(getUserDataDir() + "Views.xml");
}

bool ZynAppControler::getFlag(int id) {
    auto it = m_flags.find(id);
    return it != m_flags.end() && it->second;
}

void ZynAppControler::setLanguage(const std::string& language) {
    if (language == m_language) return;
    if (language != "English" && language != "Deutsch" && language != "Chinese") {
        YXO_THROW("ZynAppControler::setLanguage", "Unbekannte sprache:" + language);
    }
    iniStore()->setParam("language", Variant(language));
    saveIni();
}

void ZynAppControler::setAccessLevel(int level) {
    // Mapped before the comparison, so a request for 30000 while 20000 is active changes nothing
    // and tells no observer.
    if (level == AccessLevel::Service) level = AccessLevel::Expert;
    if (level == m_accessLevel) return;
    m_accessLevel = level;
    // Administrator is stored as "expert" too. The member is already set at this point, so an
    // observer that calls getAccessLevel() sees the new level.
    iniStore()->setParam("accesslevel", Variant(level == AccessLevel::Administrator || level == AccessLevel::Expert ? "expert" : "user"));
    saveIni();
    // A copy: an observer may remove itself while it is told.
    auto observers = m_observers;
    for (auto* o : observers) o->onAccessLevelChanged();
}

std::string ZynAppControler::getExpertPassword() { return iniText("expertpw", ""); }

void ZynAppControler::setExpertPassword(const std::string& digest) {
    iniStore()->setParam("expertpw", Variant(digest));
}

void ZynAppControler::addObserver(AppControlerObserverInterface* observer) {
    // A second entry for the same observer would have it told twice for each change.
    if (!observer || std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end()) return;
    m_observers.push_back(observer);
    observer->onAccessLevelChanged();
}

void ZynAppControler::removeObserver(AppControlerObserverInterface* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}
