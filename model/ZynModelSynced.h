#pragma once
// The model through which a view reads the document's model: a copy of its own with the
// view's channel filter and sort order, kept on the document's unit and range, with the
// selection shared in both directions (rows translated through the measurement times).
//
// The copy reads the document model's loaded lists whenever its channel filter gives the same
// rows, so a view adds only its sort order, selection marks and row maps.

#include <memory>
#include <string>
#include <vector>

#include "model/ZynModelDecorator.h"

class CZynModel;

class CZynModelSynced : public CZynModelDecorator, public CZynModelObserverInterface {
public:
    // `document` is not owned and outlives this model; null gives a model without copy.
    explicit CZynModelSynced(CZynModelInterface* document);
    ~CZynModelSynced() override;

    // The document's model while this copy reads the document's own lists, else null.
    CZynModel* sharedDocument() const;

    int getNumMeasurements() override;
    void setChannelFilter(int channel) override;
    double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                           double dflt) override;
    std::string getDataAsString(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                const std::string& dflt) override;
    void setSort(const std::string& list, const std::string& column, bool descending, bool numeric) override;
    double getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) override;
    std::string getUsedParameterExternName(const std::string& name) override;
    bool isFirstData(unsigned row, bool sorted) override;
    bool isRecalculated(unsigned row, bool sorted) override;
    double getColumnValueA(const std::string& list, const std::string& column) override;
    double getColumnValueB(const std::string& list, const std::string& column) override;
    void setSelection(const std::vector<unsigned>& rows, bool sorted) override;
    bool isSelected(unsigned row, bool sorted) override;
    std::vector<unsigned> getSelectedRows(bool sorted) override;
    std::vector<double> getSelectedTimes() override;
    std::vector<double> getMeasurementTimes() override;
    void deleteHelper() override;
    std::string getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) override;
    void addObserver(CZynModelObserverInterface* observer, bool atFront) override;
    void removeObserver(CZynModelObserverInterface* observer) override;

    void modelChanged(int hint) override;

    void resynchronise();
    void syncSelection();
    void forwardSelection(const std::vector<unsigned>& rows, bool sorted);
    // The document model's row (or sorted position) of the copy's; a row beyond the copy
    // is its own; a row whose time the document lacks gives a row beyond the document.
    unsigned toModelRow(unsigned row, bool sorted);

    CZynModel* getCopy() const { return m_copy.get(); }

private:
    // Whether the copy holds the rows of the document's unit and range as last read.
    bool inStep();

    void rebuildRowMaps();
    // The copy reads the document's lists in the same order: rows and positions are the same.
    bool sameRows() const;

    std::unique_ptr<CZynModel> m_copy;
    CZynModel* m_document = nullptr;  // the wrapped model when it is a CZynModel
    std::vector<unsigned> m_rowMap;
    std::vector<unsigned> m_sortedRowMap;
    unsigned m_syncedLoad = 0;
};
