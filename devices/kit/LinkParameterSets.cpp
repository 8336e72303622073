/*
 * Choosing a set sends its command line over the borrowed link; true means the send did not throw,
 * its result being discarded.
 */
#include "devices/kit/LinkParameterSets.h"

#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceLink.h"

bool LinkParameterSets::selectDeviceParameterSet(const std::string& name) {
    if (!m_link.isConnected() || !m_link.connection()) return false;
    try {
        (void)m_link.send(m_command(name));
    } catch (const YXOLiteException&) {
        return false;
    }
    return true;
}
