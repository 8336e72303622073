/*
 * Turns a device control's state number into a status text: the number selects a string id and the
 * language formatter supplies the string, with one fallback id for unknown numbers.
 */
#include "comm/ConnectionState.h"

#include "DBCommon/Logger.h"
#include "services/ZynLanguageFormatter.h"

unsigned CConnectionState::stringIdOf(int state) {
    switch (state) {
        case 0: case 4: return 40113;
        case 1: return 40112;
        case 2: return 40109;
        case 3: return 40124;
        default: return 40108;
    }
}

std::string CConnectionState::getConStateDesc() const {
    unsigned id = stringIdOf(m_state);
    if (id == 40108) ZYN_LOG(LoggerInterface::WARN, "CConnectionState::getConStateDesc", "unbekannter Status");
    return ZynLanguageFormatter::getInstance()->getString(id, false);
}
