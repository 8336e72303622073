#pragma once
// What the parameter manager's Recalc page asks of the document whose data it recalculates.

class CRecalcDataInterface {
public:
    virtual ~CRecalcDataInterface() = default;
    // A model with measurements of a unit type whose results can be calculated again.
    virtual bool canRecalcData() = 0;
    // Some loaded result is bound to a parameter set other than its own.
    virtual bool hasRecalculatedData() = 0;
    // Binds the loaded results to the parameter set of `date` (0: their own sets) and
    // recalculates them, all or nothing; false (the user told why) when nothing was stored.
    virtual bool recalcWithParameterSet(double date) = 0;
};
