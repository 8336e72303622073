#pragma once
// The parameter sets a kvf instrument named at its identification, and the choice of one:
// the choice is sent on the control's link while the instrument is connected.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "devices/frame/DeviceControlInterfaces.h"

class DeviceLink;

class LinkParameterSets final : public DeviceParameterSetsRole {
public:
    using Names = std::function<const std::vector<std::string>*()>;
    // The line that chooses the set of a name.
    using Command = std::function<std::string(const std::string& name)>;
    LinkParameterSets(DeviceLink& link, Names names, Command command)
        : m_link(link), m_names(std::move(names)), m_command(std::move(command)) {}

    const std::vector<std::string>* getParameterSetNames() override { return m_names(); }
    // False while the instrument is not connected, or when the line could not be sent.
    bool selectDeviceParameterSet(const std::string& name) override;

private:
    DeviceLink& m_link;
    Names m_names;
    Command m_command;
};
