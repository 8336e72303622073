#pragma once
// The XY graph view of a document: the graph window bound to the document's model, its
// windows manager and its "xy" view descriptions.

#include <string>

#include "views/graph/DocumentGraphSource.h"
#include "views/graph/XYViewHost.h"
#include "views/graph/ui/ZyntharViewXY.h"
#include "views/ui/ViewBase.h"

namespace platform {
class CommandTarget;
class Document;
}  // namespace platform

namespace graph {

class XYDocumentView : private XYViewHost, public CZyntharViewXY, public DocumentViewBase {
public:
    explicit XYDocumentView(CZynMFCDocInterface& document);
    ~XYDocumentView() override;

    std::string getViewDescriptionName() override { return DocumentViewBase::m_descriptionName; }
    std::string getUnitType() override { return CZyntharViewXY::getUnitType(); }
    int getViewType() override { return ViewKindXY; }
    void onUpdate(const CViewUpdateHint* hint) override;

private:
    GraphModelInterface* documentModel() override;
    std::unique_ptr<GraphViewDefInterface> createViewDef(const std::string& descriptionName) override;
    void applyDescription(GraphViewDefInterface& viewDef, const std::string& descriptionName) override;
    std::string takeDescriptionName() override { return DocumentViewBase::m_descriptionName; }
    void updateAllViews() override;
    void showParametersHistoryAt(double time) override;
    bool editGraphicSettings(GraphViewDefInterface& viewDef) override;
    int accessLevel() override;

    DocumentModelSource m_documentModel;
};

// A new XY view of a document of the program, null for another document; `target` receives
// the view's command target.
QWidget* createXYDocumentView(platform::Document& document, platform::CommandTarget*& target);

}  // namespace graph
