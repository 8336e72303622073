#pragma once
// The rules for raising the access level (lower numbers mean more rights).
//
// The administrator password and the expert master password are checked against the
// digests in the ini keys "admindigest" and "expertmasterdigest" (the store's defaults
// hold the program's own digests); the expert password against "expertpw" (empty: the
// expert level needs no password). A digest on the revocation list is never accepted.

#include <string>

class ParameterPoolInterface;
class CBlackListManagerInterface;

namespace AccessLevel {
constexpr int Administrator = 10000;
constexpr int Expert = 20000;
constexpr int Service = 30000;
constexpr int User = 40000;
}  // namespace AccessLevel

class AccessCheck {
public:
    enum class ExpertResult { Refused, Granted, GrantedByMaster };

    AccessCheck(ParameterPoolInterface& ini, CBlackListManagerInterface& revoked);

    // Whether the requested level is granted without asking for a password.
    bool grantedWithoutDialog(int requested, int current);
    // The administrator password dialog's check.
    bool checkAdminPassword(const std::string& typed);
    // The expert password dialog's check; the master password also clears "expertpw" and
    // saves the ini store.
    ExpertResult checkExpertPassword(const std::string& typed);

private:
    bool matches(const std::string& typed, const char* key);

    ParameterPoolInterface& m_ini;
    CBlackListManagerInterface& m_revoked;
};
