#pragma once
// The recalculation of a document's loaded data: with the parameter sets the results are bound
// to, with a changed copy of a parameter set, or back with the measurements' own sets.

#include <functional>

#include "model/RecalcDataInterface.h"

class DocumentHost;

class DocumentRecalc : public CRecalcDataInterface {
public:
    explicit DocumentRecalc(DocumentHost& host);
    void registerCommands();

    // The calculators recalculate the loaded range with the parameter sets the results are
    // bound to; then the document reloads that range.
    void OnRecalcCurrentParameters();
    // The loaded results bound to a parameter set chosen and changed in the parameter sheet.
    void OnDataRefit();
    // The loaded results bound back to their own parameter sets.
    void OnRestoreOriginalParameters();
    bool canRecalcData() override;
    bool hasRecalculatedData() override;
    bool recalcWithParameterSet(double date) override;

private:
    // The loaded range recalculated, after `bind` (when given) bound it to a parameter set, all
    // or nothing; then the document reloads the range. False (the user told why) when nothing
    // was stored.
    bool recalculateLoaded(const std::function<bool()>& bind);

    DocumentHost& m_host;
};
