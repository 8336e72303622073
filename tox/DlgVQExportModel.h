#pragma once
// The logic of the export measurement dialog ("Veqtal Data Export", 229): the unit's
// measurements as "date time - sample name" entries in ascending order, the entry the user
// chose last, and at the end the choice loaded into the export model.

#include <string>
#include <vector>

class VeqtalExportModel;

class DlgVQExportModel {
public:
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;
    static constexpr int dialogId = 229;
    static constexpr int measurementControl = 1892;

    // The model must stand at VQ_LS_LOADED and outlive this object.
    explicit DlgVQExportModel(VeqtalExportModel& model) : m_model(model) {}

    // Reads the measurements; no entry is chosen.
    void init();
    const std::vector<std::string>& entries() const { return m_entries; }
    const std::vector<double>& times() const { return m_times; }
    // The entry chosen in the list (-1: none).
    void select(int index);
    // The dialog's result after its window closed with `modalResult`: the chosen measurement
    // is loaded into the model (whichever button closed it); IdCancel without a choice or
    // when the model refuses it.
    int finish(int modalResult);

private:
    VeqtalExportModel& m_model;
    std::vector<double> m_times;
    std::vector<std::string> m_entries;
    int m_selected = -1;
};
