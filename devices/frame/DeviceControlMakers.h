#pragma once
// The makers of the device controls, by family. Each family brings its own: its ui library
// defines one entry function that adds its maker (the build lists the families and calls every
// one's entry function, see devices/families.list); the shell's factory makes the control of a
// unit type with the maker of the family the unit catalogue names for it.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/frame/DeviceControlContext.h"

class CZynMFCOnlineDeviceInterface;

class DeviceControlMakers {
public:
    using Maker = std::function<std::unique_ptr<CZynMFCOnlineDeviceInterface>(const DeviceControlContext&)>;

    // Enters (or replaces) the maker of a family ("probe").
    void add(const std::string& family, Maker maker) { m_makers[family] = std::move(maker); }
    // The family's maker, or null.
    const Maker* find(std::string_view family) const {
        auto it = m_makers.find(std::string(family));
        return it == m_makers.end() ? nullptr : &it->second;
    }
    std::vector<std::string> families() const {
        std::vector<std::string> names;
        for (const auto& [name, maker] : m_makers) names.push_back(name);
        return names;
    }

private:
    std::map<std::string, Maker> m_makers;
};
