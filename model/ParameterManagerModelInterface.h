#pragma once
// What the models read of the parameter manager's model, positioned by its owner on a unit
// and a parameter set.

#include <string>

class CParameterManagerModelInterface {
public:
    virtual ~CParameterManagerModelInterface() = default;
    // A field of the parameter in the current set: 0 external name, 1 dimension, 2 read
    // level, 3 write level, 4 value type ("str", "dbl", ...), 5 plausibility list, 6 and 7 the
    // error texts, 8 mapping list.
    virtual std::string getParameterDescription(const std::string& name, int field) = 0;
    // The parameter's value in the current set as display text.
    virtual std::string getParameterValue(const std::string& name) = 0;
};
