/*
 * Turns a unit code into a new device control. A creator entered for the single code wins over the
 * maker of the unit's family in the catalogue, and hasControl and create share this lookup, so
 * they agree on which codes are served. A maker that throws a standard exception ends in null, as
 * a code without a control does.
 */
#include "shell/DeviceControlFactory.h"

#include <exception>

#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "devices/frame/DeviceControlInterfaces.h"
#include "services/UnitCatalogue.h"

CDeviceControlFactory::CDeviceControlFactory() { registerDeviceFamilies(m_makers); }

void CDeviceControlFactory::registerControl(const std::vector<std::string>& codes, Creator creator) {
    for (const std::string& code : codes) m_entered[code] = creator;
}

const CDeviceControlFactory::Creator* CDeviceControlFactory::creatorOf(const std::string& code) const {
    if (auto it = m_entered.find(code); it != m_entered.end()) return &it->second;
    const units::UnitType* unit = units::find(code);
    return unit ? m_makers.find(unit->family) : nullptr;
}

bool CDeviceControlFactory::hasControl(const std::string& code) const { return creatorOf(code) != nullptr; }

std::unique_ptr<CZynMFCOnlineDeviceInterface> CDeviceControlFactory::create(const std::string& code,
                                                                            DeviceControlContext context) const {
    const Creator* creator = creatorOf(code);
    if (!creator) {
        if (units::isUnitCode(code)) {
            ZYN_LOG(LoggerInterface::WARN, "CDeviceControlFactory::create",
                    "Für den Gerätetyp gibt es in diesem Programm noch keine Gerätesteuerung: " + code);
        }
        return nullptr;
    }
    // Written into the by-value copy, so the caller's context keeps its own unit type.
    context.unitType = code;
    try {
        return (*creator)(context);
    } catch (const std::exception& e) {
        YXO_DUMP_EXCEPTION(e, "CDeviceControlFactory::create");
    }
    return nullptr;
}
