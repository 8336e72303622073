#pragma once
// The data a document shows: the unit and time range selected on opening, in the selection
// dialog or for a period of the summary's unit, the range moved or narrowed by the navigation
// commands, the neighbouring measuring session, the depth filter and F8's fullscreen list.

#include <memory>
#include <string>

class DataFilterInterface;
class DepthFilter;
class DocumentHost;

class DocumentSelection {
public:
    // Range codes of selectDataForUnit.
    enum Range : int { AllData = 0, LastDay, LastWeek, LastMonth, LastYear };

    explicit DocumentSelection(DocumentHost& host);
    ~DocumentSelection();
    void registerCommands();

    // The selection on opening a database: from the ini store, else the only unit of the
    // configured type, for the day of its newest measurement. True with a main window and a model.
    bool loadSelectedData();
    // The selection loaded when nothing is loaded yet.
    bool ensureDataLoaded();
    // Loads the unit for a period ending at the midnight after its newest measurement.
    void selectDataForUnit(int range, const std::string& unitName);
    // The unit the summary view's right click reported.
    const std::string& summaryUnit() const { return m_summaryUnit; }
    void setSummaryUnit(const std::string& unitName) { m_summaryUnit = unitName; }
    void OnSelectData();
    void OnSelectPeriod(int range);

    // First, Back, Forward, Last, 6 Hours, 1 Day, 1 Week: the new range loaded and stored.
    void moveRange(int command);
    // The previous or next measuring session of the unit.
    void stepSession(bool next);
    // The last hour before the end of the selected range, loaded and stored.
    void OnInterval1Hour();

    // Switches the depth filter off, or on after its dialog with valid values; the model reloads.
    void OnDepthFilter();
    // The active filter, or null.
    DataFilterInterface* activeFilter() const { return m_activeFilter; }

    // Whether the model shows the unit type configured in the ini store.
    bool isConfiguredUnitType();
    // F8: the list description assigned to the configured unit type shown in fullscreen form.
    void OnAccF8();

private:
    DocumentHost& m_host;
    std::string m_summaryUnit;
    DataFilterInterface* m_activeFilter = nullptr;
    std::unique_ptr<DepthFilter> m_depthFilter;
};
