#pragma once
// The parameter manager opened from a document: History, Templates and Recalc of the
// document's unit, the history of the unit picked in the summary or of the set of a
// measurement, and the main frame's "Online" parameters.

#include <string>

class CRecalcDataInterface;
class DocumentHost;
struct DocumentEnvironment;

class DocumentParameterManager {
public:
    // `recalc` recalculates the document's data with a set of the manager's Recalc page.
    DocumentParameterManager(DocumentHost& host, CRecalcDataInterface& recalc);
    void registerCommands();

    // The parameter manager on the document's unit (or `unitName`) from the page `startPage`,
    // with the set of `date` shown first (-1 the newest); the date of the set current at OK,
    // -1 otherwise.
    double open(int startPage, double date = -1.0, const std::string& unitName = "");
    // The history on the set the measurement at `time` was calculated with.
    void showHistoryAt(double time);
    // The main frame's "Online" parameters without a document: the connected device's alone.
    static void openDeviceParameters(const DocumentEnvironment& environment);

private:
    DocumentHost& m_host;
    CRecalcDataInterface& m_recalc;
};
