#pragma once
// What an XY graph view needs of its document, its view definition and the program around
// it. The document's side implements it; tests implement it over tables in memory.

#include <memory>
#include <string>

#include "views/graph/GraphSource.h"

namespace graph {

class XYViewHost {
public:
    virtual ~XYViewHost() = default;

    // The document's model; null without a document or a model.
    virtual GraphModelInterface* documentModel() = 0;
    // A new view definition on the document's model with the named "xy" description applied.
    virtual std::unique_ptr<GraphViewDefInterface> createViewDef(const std::string& descriptionName) = 0;
    // Applies the description to the view definition again (after the model or the
    // description changed).
    virtual void applyDescription(GraphViewDefInterface& viewDef, const std::string& descriptionName) = 0;
    // The description name prepared for the view being created; asked once per view.
    virtual std::string takeDescriptionName() = 0;
    // Updates every view of the document (no hint).
    virtual void updateAllViews() = 0;
    // Shows the parameter history valid at the time.
    virtual void showParametersHistoryAt(double time) = 0;
    // Edits the graph attributes of the view's description; true when it was changed.
    virtual bool editGraphicSettings(GraphViewDefInterface& viewDef) = 0;
    virtual int accessLevel() = 0;
};

}  // namespace graph
