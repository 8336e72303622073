/*
 * Binds the graph window to a document by answering the window's host calls from the document and
 * passing the document's update hints on to the window. The object is its own host: the window
 * base receives a reference to it and calls back through XYViewHost. The view definitions it
 * creates are DocumentViewDefSource objects, and the calls that receive one back cast to that
 * type.
 */
#include "views/graph/ui/XYDocumentView.h"

#include "DBCommon/Logger.h"
#include "platform/Document.h"
#include "services/AppControler.h"
#include "services/NLSHelper.h"
#include "views/ViewUpdateHint.h"
#include "views/ZynViewDef.h"
#include "views/ui/ViewEditorDialogs.h"

namespace graph {
namespace {

// One helper serves all view definitions; being static, it outlives the views that hold its
// address.
CNLSHelperInterface* dateFormatter() {
    static CWinNLSHelper helper;
    return &helper;
}

}  // namespace

XYDocumentView::XYDocumentView(CZynMFCDocInterface& document)
    : CZyntharViewXY(static_cast<XYViewHost&>(*this)), DocumentViewBase(*this, document, true) {
    // Must wait for the constructor's body: the update calls back into the host functions, which
    // need this class's overrides and m_documentModel to be in place.
    CZyntharViewXY::onUpdate();
}

XYDocumentView::~XYDocumentView() {
    // The render thread ends before the view definitions it drew from go.
    renderThread().stop();
}

void XYDocumentView::onUpdate(const CViewUpdateHint* hint) {
    if (hint) {
        CZyntharViewXY::onUpdate(hint->getCode(), hint->getText());
    } else {
        CZyntharViewXY::onUpdate();
    }
}

GraphModelInterface* XYDocumentView::documentModel() {
    // Set again on each call, so a model that the document has exchanged is picked up while the
    // returned address stays the same.
    m_documentModel.setModel(document().getModel());
    return m_documentModel.model() ? &m_documentModel : nullptr;
}

std::unique_ptr<GraphViewDefInterface> XYDocumentView::createViewDef(const std::string& descriptionName) {
    auto viewDef = std::make_unique<DocumentViewDefSource>(document().getModel(), dateFormatter());
    viewDef->applyDescription(descriptionName);
    return viewDef;
}

void XYDocumentView::applyDescription(GraphViewDefInterface& viewDef, const std::string& descriptionName) {
    // A view definition of another type is left unchanged.
    if (auto* source = dynamic_cast<DocumentViewDefSource*>(&viewDef)) source->applyDescription(descriptionName);
}

void XYDocumentView::updateAllViews() { document().updateAllViews(nullptr); }

void XYDocumentView::showParametersHistoryAt(double time) { document().showParameterHistoryAt(time); }

bool XYDocumentView::editGraphicSettings(GraphViewDefInterface& viewDef) {
    auto* source = dynamic_cast<DocumentViewDefSource*>(&viewDef);
    ViewDescription* description = source ? source->viewDef().getViewDescription() : nullptr;
    if (!description) return false;
    return vieweditorui::editViewOfDescription(true, *description, document().getPathText(), this);
}

int XYDocumentView::accessLevel() { return ZynAppControler::getInstance()->getAccessLevel(); }

QWidget* createXYDocumentView(platform::Document& document, platform::CommandTarget*& target) {
    // Cleared first, so the caller holds no old target when the document is of another type and
    // null is returned.
    target = nullptr;
    auto* doc = dynamic_cast<CZynMFCDocInterface*>(&document);
    if (!doc) return nullptr;
    auto* view = new XYDocumentView(*doc);
    target = view;
    return view;
}

}  // namespace graph
