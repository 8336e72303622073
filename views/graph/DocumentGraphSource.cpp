/*
 * Adapts the document's model and view definition to the interfaces the graph works with.
 * DocumentModelSource forwards to a model pointer that may be null, and then answers 0, false or
 * an empty string. DocumentViewDefSource owns its view definition and holds one
 * DocumentModelSource, which getModel points at the view definition's current model.
 * applyDescription sets up the view definition that the column, axis and title queries then read.
 * No answers are kept here, so each call asks the document's classes again.
 */
#include "views/graph/DocumentGraphSource.h"

#include "DBCommon/YXOLiteException.h"
#include "model/ZynModel.h"
#include "model/ZynModelSynced.h"
#include "model/ZynModelInterface.h"
#include "views/ZynViewDef.h"

namespace graph {

int DocumentModelSource::getNumMeasurements() { return m_model ? m_model->getNumMeasurements() : 0; }
double DocumentModelSource::getSelectFrom() { return m_model ? m_model->getSelectFrom() : 0.0; }
double DocumentModelSource::getSelectTo() { return m_model ? m_model->getSelectTo() : 0.0; }
bool DocumentModelSource::isFirstData(unsigned row, bool sorted) { return m_model && m_model->isFirstData(row, sorted); }
std::string DocumentModelSource::getUnitType() { return m_model ? m_model->getUnitType() : std::string(); }
std::string DocumentModelSource::getUnitName() { return m_model ? m_model->getUnitName() : std::string(); }
std::string DocumentModelSource::getUnitTypeOfUnit(const std::string& unitName) {
    return m_model ? m_model->getUnitTypeOfUnit(unitName) : std::string();
}
int DocumentModelSource::load(const std::string& unitType, const std::string& unitName, double from, double to,
                              bool storeRange) {
    return m_model ? m_model->load(unitType, unitName, from, to, storeRange) : 0;
}

namespace {

// The model whose loads number the rows read through `model`: the document's model itself, or
// the document's model whose lists a view's copy reads.
CZynModel* rowsOwner(CZynModelInterface* model) {
    // A view's copy is resolved to the document's model it shares, because loads are counted
    // there. A null model passes both casts as null, so the callers test the result.
    if (auto* copy = dynamic_cast<CZynModelSynced*>(model)) return copy->sharedDocument();
    return dynamic_cast<CZynModel*>(model);
}

}  // namespace

// A result of 0 also stands for having no model that counts loads.
unsigned DocumentModelSource::loadNumber() {
    CZynModel* owner = rowsOwner(m_model);
    return owner ? owner->getLoadCount() : 0;
}

// Asks the same owner as loadNumber, so a number obtained there is compared by the model that
// counted it. Without an owner the result is false and left and kept are not touched.
bool DocumentModelSource::keptRowsSince(unsigned load, int& left, int& kept) {
    CZynModel* owner = rowsOwner(m_model);
    return owner && owner->keptRowsSince(load, left, kept);
}

// The view definition is made here and not replaced afterwards, which is why the forwarding
// methods below use m_viewDef without a null test, unlike those of DocumentModelSource.
DocumentViewDefSource::DocumentViewDefSource(CZynModelInterface* documentModel, CNLSHelperInterface* nls)
    : m_viewDef(std::make_unique<CZynViewDef>(documentModel, nls)) {}

// Defined here, where CZynViewDef is complete: the header only declares that class, and unique_ptr
// needs the full type to delete it.
DocumentViewDefSource::~DocumentViewDefSource() = default;

void DocumentViewDefSource::applyDescription(const std::string& name) {
    try {
        // Only YXOLiteException is caught; other exceptions reach the caller. After a caught one
        // the method returns normally, so the caller gets no sign of the failure beyond the log.
        m_viewDef->setViewDescription("xy", name);
    } catch (const YXOLiteException& e) {
        YXO_DUMP_EXCEPTION(e, "CZyntharViewXY::OnUpdate");
    }
}

// The wrapper is pointed at the view definition's current model on each call. The returned pointer
// is the address of a member, so it is the same every time, lives as long as this object and must
// not be deleted. A pointer kept from an earlier call follows the model set by the latest one.
GraphModelInterface* DocumentViewDefSource::getModel() {
    m_model.setModel(m_viewDef->getModel());
    return m_model.model() ? &m_model : nullptr;
}

int DocumentViewDefSource::getColumnCount() { return m_viewDef->getColumnCount(); }
int DocumentViewDefSource::getDateTimeColumn() { return m_viewDef->getDateTimeColumn(); }
std::string DocumentViewDefSource::getColumnName(int col) { return m_viewDef->getColumnName(col); }
std::string DocumentViewDefSource::getColumnUnit(int col) { return m_viewDef->getColumnUnit(col); }
bool DocumentViewDefSource::isColumnDateTime(int col) { return m_viewDef->isColumnDateTime(col); }
double DocumentViewDefSource::getDoubleValue(int row, int col, bool sorted, double dflt) {
    return m_viewDef->getDoubleValue(row, col, sorted, dflt);
}
std::string DocumentViewDefSource::getColumnFormat(int col) { return m_viewDef->getColumnFormat(col); }
int DocumentViewDefSource::getColumnRgb(int col) { return m_viewDef->getColumnRgb(col); }
bool DocumentViewDefSource::getDrawConnected(int col) { return m_viewDef->getDrawConnected(col); }
int DocumentViewDefSource::getColumnAxis(int col) { return m_viewDef->getColumnAxis(col); }
int DocumentViewDefSource::getIndependentColumn() { return m_viewDef->getIndependentColumn(); }
int DocumentViewDefSource::getFirstDependentColumn() { return m_viewDef->getFirstDependentColumn(); }

bool DocumentViewDefSource::isDateTimeAxis(int axis) { return m_viewDef->isDateTimeAxis(axis); }
bool DocumentViewDefSource::hasColumnsOnAxis(int axis) { return m_viewDef->hasColumnsOnAxis(axis); }
// The order of min and max is not checked here; TimeAxisPageModel::apply sorts its pair before
// calling.
void DocumentViewDefSource::setAxisRange(int axis, double min, double max) { m_viewDef->setAxisRange(axis, min, max); }
double DocumentViewDefSource::getAxisMinimum(int axis) { return m_viewDef->getAxisMinimum(axis); }
double DocumentViewDefSource::getAxisMaximum(int axis) { return m_viewDef->getAxisMaximum(axis); }
void DocumentViewDefSource::setAxisLowerAutoLimit(int axis, double v) { m_viewDef->setAxisLowerAutoLimit(axis, v); }
double DocumentViewDefSource::getAxisLowerAutoLimit(int axis) { return m_viewDef->getAxisLowerAutoLimit(axis); }
void DocumentViewDefSource::setAxisUpperAutoLimit(int axis, double v) { m_viewDef->setAxisUpperAutoLimit(axis, v); }
double DocumentViewDefSource::getAxisUpperAutoLimit(int axis) { return m_viewDef->getAxisUpperAutoLimit(axis); }
// The mask passes through as a plain int. The range 0 to 3 is enforced in AxisScaling.cpp, when a
// scaling page reads the mask back.
void DocumentViewDefSource::setAxisLowerAutoMask(int axis, int mask) { m_viewDef->setAxisLowerAutoMask(axis, mask); }
int DocumentViewDefSource::getAxisLowerAutoMask(int axis) { return m_viewDef->getAxisLowerAutoMask(axis); }
void DocumentViewDefSource::setAxisUpperAutoMask(int axis, int mask) { m_viewDef->setAxisUpperAutoMask(axis, mask); }
int DocumentViewDefSource::getAxisUpperAutoMask(int axis) { return m_viewDef->getAxisUpperAutoMask(axis); }
void DocumentViewDefSource::setAxisAutoscale(int axis, bool on) { m_viewDef->setAxisAutoscale(axis, on); }
void DocumentViewDefSource::setTimeAxisAutoscale(bool on) { m_viewDef->setTimeAxisAutoscale(on); }
bool DocumentViewDefSource::getAxisAutoscale(int axis) { return m_viewDef->getAxisAutoscale(axis); }
// The results come back through min and max, which are handed on without being preset here.
void DocumentViewDefSource::getColumnRange(int axis, double& min, double& max) {
    m_viewDef->getColumnRange(axis, min, max);
}
bool DocumentViewDefSource::getAxisInvDir(int axis) { return m_viewDef->getAxisInvDir(axis); }
bool DocumentViewDefSource::getAxisInvPos(int axis) { return m_viewDef->getAxisInvPos(axis); }

std::string DocumentViewDefSource::getTitle() { return m_viewDef->getTitle(); }
int DocumentViewDefSource::getScalePixel() { return m_viewDef->getScalePixel(); }
int DocumentViewDefSource::getBgColor() { return m_viewDef->getBgColor(); }
bool DocumentViewDefSource::hasInfoBar() { return m_viewDef->hasInfoBar(); }
int DocumentViewDefSource::getInfoBarPixel() { return m_viewDef->getInfoBarPixel(); }
int DocumentViewDefSource::getInfoBarColour(int row, bool sorted) { return m_viewDef->getInfoBarColour(row, sorted); }
std::vector<int> DocumentViewDefSource::getInfoBarColours() { return m_viewDef->getInfoBarColours(); }
bool DocumentViewDefSource::hasLimit() { return m_viewDef->hasLimit(); }
int DocumentViewDefSource::getLimitRgb() { return m_viewDef->getLimitRgb(); }
double DocumentViewDefSource::getLimitValue(int row, double dflt) { return m_viewDef->getLimitValue(row, dflt); }
std::string DocumentViewDefSource::getLimitText() { return m_viewDef->getLimitText(); }

}  // namespace graph
