/*
 * Decides whether an access level may be raised, with or without a password. Typed passwords run
 * through matches(), which compares them with a digest from the ini store and turns down revoked
 * ones. The expert check tries the master digest first, so a text that fits both keys counts as
 * the master password.
 */
#include "services/AccessCheck.h"

#include "services/BlackListManager.h"
#include "services/Chiffrierer.h"
#include "services/ZynParameterPool.h"

AccessCheck::AccessCheck(ParameterPoolInterface& ini, CBlackListManagerInterface& revoked)
    : m_ini(ini), m_revoked(revoked) {}

bool AccessCheck::matches(const std::string& typed, const char* key) {
    std::string digest = m_ini.getParam(key).getAsString(std::string());
    SHA256Chiffrierer sha;
    // A missing or empty digest refuses every text; it needs its own test because the revocation
    // list lets an empty digest pass.
    return !digest.empty() && m_revoked.isAllowed(digest) && sha.verify(typed, digest);
}

bool AccessCheck::grantedWithoutDialog(int requested, int current) {
    if (requested >= AccessLevel::User) return true;
    // From 40000, a request for 10000 is refused here, while one for 20000 goes on to the
    // "expertpw" test.
    if (requested <= AccessLevel::Administrator) return current <= AccessLevel::Administrator;
    if (current <= AccessLevel::Expert) return true;
    return m_ini.getParam("expertpw").getAsString(std::string()).empty();
}

bool AccessCheck::checkAdminPassword(const std::string& typed) { return matches(typed, "admindigest"); }

AccessCheck::ExpertResult AccessCheck::checkExpertPassword(const std::string& typed) {
    if (matches(typed, "expertmasterdigest")) {
        m_ini.setParam("expertpw", Variant(""));
        m_ini.save();
        return ExpertResult::GrantedByMaster;
    }
    return matches(typed, "expertpw") ? ExpertResult::Granted : ExpertResult::Refused;
}
