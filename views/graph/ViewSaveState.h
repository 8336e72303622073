#pragma once
// The scaling state of an XY graph that "Default Scaling" returns to: the selected time range
// of the model and the autoscale flags of the three axes.

#include "views/graph/GraphSource.h"

namespace graph {

class CViewSaveStateInterface {
public:
    virtual ~CViewSaveStateInterface() = default;
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual bool hasChanged() = 0;
    virtual void setViewDef(GraphViewDefInterface* viewDef) = 0;
};

class CZynViewSaveState : public CViewSaveStateInterface {
public:
    // Neither is owned.
    CZynViewSaveState(GraphModelInterface* model, GraphViewDefInterface* viewDef)
        : m_model(model), m_viewDef(viewDef) {}

    void save() override;
    // Reloads the saved range (when it differs) and sets the saved autoscale flags again.
    void restore() override;
    bool hasChanged() override;
    void setViewDef(GraphViewDefInterface* viewDef) override { m_viewDef = viewDef; }

private:
    bool hasSavedRange() const { return m_start != 0.0 && m_end != 0.0; }

    GraphModelInterface* m_model;
    GraphViewDefInterface* m_viewDef;
    double m_start = 0.0;
    double m_end = 0.0;
    bool m_saved = false;
    bool m_autoscale[3] = {false, false, false};
};

}  // namespace graph
