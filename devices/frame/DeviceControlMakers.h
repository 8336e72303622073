#pragma once
// The makers of the device controls, by family. Each family brings its own: its ui library
// defines one entry function that adds its maker (the build lists the families and calls every
// one's entry function, see devices/families.list); the shell's factory makes the control of a
// unit type with the maker of the family the unit catalogue names for it. The entry function
// also enters what else the family brings to the program: the factories of its calculators,
// the document views of its own with the documents' commands that open them, and the services
// it keeps while the program runs.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/frame/DeviceControlContext.h"
#include "devices/frame/DocumentFace.h"

class CZynMFCOnlineDeviceInterface;
class QWidget;
namespace platform {
class Document;
}

class DeviceControlMakers {
public:
    using Maker = std::function<std::unique_ptr<CZynMFCOnlineDeviceInterface>(const DeviceControlContext&)>;
    // A document view of the family's own: its widget for the document.
    using ViewMaker = std::function<QWidget*(platform::Document&)>;
    struct View {
        int viewType;  // the main window's view class
        ViewMaker make;
    };
    // Enters the family's commands into a new document, with what they reach of it.
    using DocumentCommands = std::function<void(platform::Document&, const DocumentFace&)>;
    // A service the family keeps: made when the program starts, ended when it ends.
    struct Service {
        std::function<void()> start;
        std::function<void()> stop;
    };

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

    // Enters the factories of the family's calculators; the main window runs it before it makes
    // the calculators. Calculators several families share (the kit's) are entered by one
    // function that each of them adds: it runs once.
    using CalculatorEntry = void (*)();
    void addCalculators(CalculatorEntry enter) {
        if (std::find(m_calculators.begin(), m_calculators.end(), enter) == m_calculators.end()) {
            m_calculators.push_back(enter);
        }
    }
    void enterCalculators() const {
        for (CalculatorEntry enter : m_calculators) enter();
    }
    void addView(int viewType, ViewMaker make) { m_views.push_back({viewType, std::move(make)}); }
    const std::vector<View>& views() const { return m_views; }
    void addDocumentCommands(DocumentCommands enter) { m_documentCommands.push_back(std::move(enter)); }
    void enterDocumentCommands(platform::Document& document, const DocumentFace& face) const {
        for (const auto& enter : m_documentCommands) enter(document, face);
    }
    void addService(std::function<void()> start, std::function<void()> stop) {
        m_services.push_back({std::move(start), std::move(stop)});
    }
    const std::vector<Service>& services() const { return m_services; }

private:
    std::map<std::string, Maker> m_makers;
    std::vector<CalculatorEntry> m_calculators;
    std::vector<View> m_views;
    std::vector<DocumentCommands> m_documentCommands;
    std::vector<Service> m_services;
};
