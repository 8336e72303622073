/*
 * Passes calls of the model interface straight on to the object behind m_wrapped, arguments and
 * results unchanged. The pointer is tested anew at each call, so a null one is harmless at any
 * time and a subclass that repoints it redirects the very next call. No rows, sort order, marks or
 * range are kept here: they belong to the wrapped model, so two decorators around one model see
 * each other's changes. Calls the wrapped model makes on itself stay inside it and do not pass
 * through an override in a subclass.
 */
#include "model/ZynModelDecorator.h"

#include "DBCommon/DataTable.h"

std::string CZynModelDecorator::getFormattedTitle(const std::string& title, int index, double parameterSetTime) {
    return m_wrapped ? m_wrapped->getFormattedTitle(title, index, parameterSetTime) : std::string();
}

double CZynModelDecorator::getLatestParameterSetTime(const std::string& unitName) {
    return m_wrapped ? m_wrapped->getLatestParameterSetTime(unitName) : 0.0;
}

// The table pointer is handed on as received. The decorator neither copies nor frees the table, so
// how long it stays valid is up to the wrapped model.
DataTable* CZynModelDecorator::getCachedDaObDataParaSet(double parameterSetTime, const std::string& category, int index, const std::string& unitName) {
    return m_wrapped ? m_wrapped->getCachedDaObDataParaSet(parameterSetTime, category, index, unitName) : nullptr;
}

std::vector<double> CZynModelDecorator::getDaObParameterSet(const std::string& unitName) {
    return m_wrapped ? m_wrapped->getDaObParameterSet(unitName) : std::vector<double>();
}

std::string CZynModelDecorator::getUnitName() {
    return m_wrapped ? m_wrapped->getUnitName() : std::string();
}

// Ownership of the table moves through to the caller, who must check for null. The conditional
// converts nullptr to an empty unique_ptr, and code that may destroy such a pointer needs the
// complete DataTable type, hence the DataTable.h include.
std::unique_ptr<DataTable> CZynModelDecorator::getDaObUnits(const std::string& text, bool byCode, const std::string& filter) {
    return m_wrapped ? m_wrapped->getDaObUnits(text, byCode, filter) : nullptr;
}

std::unique_ptr<DataTable> CZynModelDecorator::getDaObDeviceTypes(bool onlyUsed) {
    return m_wrapped ? m_wrapped->getDaObDeviceTypes(onlyUsed) : nullptr;
}

int CZynModelDecorator::getNumDeviceTypes(bool onlyUsed) {
    return m_wrapped ? m_wrapped->getNumDeviceTypes(onlyUsed) : 0;
}

int CZynModelDecorator::getNumUnits(const std::string& unitType) {
    return m_wrapped ? m_wrapped->getNumUnits(unitType) : 0;
}

// Without a wrapped model the request is not remembered: after load("kv", "U1", 10.0, 20.0, true)
// the result is 0, and getSelectFrom and getSelectTo still give 0.0.
int CZynModelDecorator::load(const std::string& unitType, const std::string& unitName, double from, double to, bool storeRange) {
    return m_wrapped ? m_wrapped->load(unitType, unitName, from, to, storeRange) : 0;
}

// The step changes the wrapped model itself, so whoever else reads that model sees the other
// session too. A subclass that overrides load is not called if the wrapped model loads as part of
// this step.
void CZynModelDecorator::selectDataNextSession() {
    if (m_wrapped) m_wrapped->selectDataNextSession();
}

void CZynModelDecorator::selectDataPrevSession() {
    if (m_wrapped) m_wrapped->selectDataPrevSession();
}

void CZynModelDecorator::reload() {
    if (m_wrapped) m_wrapped->reload();
}

// A count of 0 can mean an empty model or no model at all; isLoaded answers false in the latter
// case, and getWrapped tells the two apart.
int CZynModelDecorator::getNumMeasurements() {
    return m_wrapped ? m_wrapped->getNumMeasurements() : 0;
}

bool CZynModelDecorator::isLoaded() {
    return m_wrapped ? m_wrapped->isLoaded() : false;
}

std::string CZynModelDecorator::getUnitType() {
    return m_wrapped ? m_wrapped->getUnitType() : std::string();
}

std::string CZynModelDecorator::getUnitTypeText() {
    return m_wrapped ? m_wrapped->getUnitTypeText() : std::string();
}

std::string CZynModelDecorator::getUnitTypeOfUnit(const std::string& unitName) {
    return m_wrapped ? m_wrapped->getUnitTypeOfUnit(unitName) : std::string();
}

// The 0.0 without a wrapped model equals the value a CZynModel starts with, so callers cannot read
// from it whether a range was set.
double CZynModelDecorator::getSelectFrom() {
    return m_wrapped ? m_wrapped->getSelectFrom() : 0.0;
}

double CZynModelDecorator::getSelectTo() {
    return m_wrapped ? m_wrapped->getSelectTo() : 0.0;
}

double CZynModelDecorator::getFirstDataTime() {
    return m_wrapped ? m_wrapped->getFirstDataTime() : 0.0;
}

double CZynModelDecorator::getLastDataTime() {
    return m_wrapped ? m_wrapped->getLastDataTime() : 0.0;
}

void CZynModelDecorator::setUnitType(const std::string& unitType) {
    if (m_wrapped) m_wrapped->setUnitType(unitType);
}

void CZynModelDecorator::setUnitTypeText(const std::string& text) {
    if (m_wrapped) m_wrapped->setUnitTypeText(text);
}

void CZynModelDecorator::setUnitName(const std::string& unitName) {
    if (m_wrapped) m_wrapped->setUnitName(unitName);
}

// With a CZynModel behind it this only stores the bound; the loaded rows stay as they are until a
// load. The same holds for setSelectTo and setChannelFilter.
void CZynModelDecorator::setSelectFrom(double time) {
    if (m_wrapped) m_wrapped->setSelectFrom(time);
}

void CZynModelDecorator::setSelectTo(double time) {
    if (m_wrapped) m_wrapped->setSelectTo(time);
}

void CZynModelDecorator::setFirstDataTime(double time) {
    if (m_wrapped) m_wrapped->setFirstDataTime(time);
}

void CZynModelDecorator::setLastDataTime(double time) {
    if (m_wrapped) m_wrapped->setLastDataTime(time);
}

void CZynModelDecorator::setChannelFilter(int channel) {
    if (m_wrapped) m_wrapped->setChannelFilter(channel);
}

double CZynModelDecorator::getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted, double dflt) {
    return m_wrapped ? m_wrapped->getDataAsDouble(row, list, column, sorted, dflt) : 0.0;
}

// As with the numeric reader, dflt is not used when there is no model: the result is then an empty
// string.
std::string CZynModelDecorator::getDataAsString(unsigned row, const std::string& list, const std::string& column, bool sorted, const std::string& dflt) {
    return m_wrapped ? m_wrapped->getDataAsString(row, list, column, sorted, dflt) : std::string();
}

// The order is set in the wrapped model and so applies to all its users. Row numbers passed with
// sorted = true may mean other measurements afterwards.
void CZynModelDecorator::setSort(const std::string& list, const std::string& column, bool descending, bool numeric) {
    if (m_wrapped) m_wrapped->setSort(list, column, descending, numeric);
}

// Differs from getDataAsDouble: here a missing model gives the caller's dflt, so -1.0 passed in
// comes back as -1.0.
double CZynModelDecorator::getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) {
    return m_wrapped ? m_wrapped->getUsedParameterValue(row, name, sorted, dflt) : dflt;
}

std::string CZynModelDecorator::getUsedParameterExternName(const std::string& name) {
    return m_wrapped ? m_wrapped->getUsedParameterExternName(name) : std::string();
}

bool CZynModelDecorator::isFirstData(unsigned row, bool sorted) {
    return m_wrapped ? m_wrapped->isFirstData(row, sorted) : false;
}

bool CZynModelDecorator::isRecalculated(unsigned row, bool sorted) {
    return m_wrapped ? m_wrapped->isRecalculated(row, sorted) : false;
}

double CZynModelDecorator::getColumnValueA(const std::string& list, const std::string& column) {
    return m_wrapped ? m_wrapped->getColumnValueA(list, column) : 0.0;
}

double CZynModelDecorator::getColumnValueB(const std::string& list, const std::string& column) {
    return m_wrapped ? m_wrapped->getColumnValueB(list, column) : 0.0;
}

std::vector<FieldDescription> CZynModelDecorator::getFields(const std::string& unitType, const std::string& viewType, const std::string& dimension) {
    return m_wrapped ? m_wrapped->getFields(unitType, viewType, dimension) : std::vector<FieldDescription>();
}

// Row numbers and the sorted flag go on untranslated. A subclass that numbers rows differently has
// to convert them here, in isSelected, in getSelectedRows and in the row readers alike, or marks
// and values will refer to different rows.
void CZynModelDecorator::setSelection(const std::vector<unsigned>& rows, bool sorted) {
    if (m_wrapped) m_wrapped->setSelection(rows, sorted);
}

bool CZynModelDecorator::isSelected(unsigned row, bool sorted) {
    return m_wrapped ? m_wrapped->isSelected(row, sorted) : false;
}

std::vector<unsigned> CZynModelDecorator::getSelectedRows(bool sorted) {
    return m_wrapped ? m_wrapped->getSelectedRows(sorted) : std::vector<unsigned>{};
}

std::vector<double> CZynModelDecorator::getSelectedTimes() {
    return m_wrapped ? m_wrapped->getSelectedTimes() : std::vector<double>();
}

std::vector<double> CZynModelDecorator::getMeasurementTimes() {
    return m_wrapped ? m_wrapped->getMeasurementTimes() : std::vector<double>();
}

// Measurements are named by their times, not by row, so sort order plays no part in the call.
// False is also the answer when there is no model to delete from.
bool CZynModelDecorator::deleteData(const std::vector<double>& times) {
    return m_wrapped ? m_wrapped->deleteData(times) : false;
}

// Without a model the caller gets a default-constructed description rather than an error.
DataColumnDesc CZynModelDecorator::getDataDesc(const std::string& column, int viewPropertyType, const std::string& unitType) {
    return m_wrapped ? m_wrapped->getDataDesc(column, viewPropertyType, unitType) : DataColumnDesc();
}

void CZynModelDecorator::deleteHelper() {
    if (m_wrapped) m_wrapped->deleteHelper();
}

double CZynModelDecorator::getNewestMeasurementTime(const std::string& unitName) {
    return m_wrapped ? m_wrapped->getNewestMeasurementTime(unitName) : 0.0;
}

double CZynModelDecorator::getOldestMeasurementTime(const std::string& unitName) {
    return m_wrapped ? m_wrapped->getOldestMeasurementTime(unitName) : 0.0;
}

double CZynModelDecorator::getParameterSetTimeUsed(double measurementTime) {
    return m_wrapped ? m_wrapped->getParameterSetTimeUsed(measurementTime) : 0.0;
}

bool CZynModelDecorator::setParameterSetTimeUsed(double parameterSetTime) {
    return m_wrapped ? m_wrapped->setParameterSetTimeUsed(parameterSetTime) : false;
}

bool CZynModelDecorator::getFlag() {
    return m_wrapped ? m_wrapped->getFlag() : false;
}

// The wrapped model builds the text from what it reads itself. A subclass that changes
// getDataAsString alone therefore does not change this export; it must override this method as
// well.
std::string CZynModelDecorator::getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) {
    return m_wrapped ? m_wrapped->getAsciiExport(view, onlySelected, flags) : std::string();
}

// The observer is registered with the wrapped model and is told of changes by that model, not by
// the decorator. With no model the registration is dropped and is not made up for later.
void CZynModelDecorator::addObserver(CZynModelObserverInterface* observer, bool atFront) {
    if (m_wrapped) m_wrapped->addObserver(observer, atFront);
}

// Goes to the model m_wrapped points to now. An observer added before a subclass repointed
// m_wrapped stays registered with the earlier model.
void CZynModelDecorator::removeObserver(CZynModelObserverInterface* observer) {
    if (m_wrapped) m_wrapped->removeObserver(observer);
}

void CZynModelDecorator::reset() {
    if (m_wrapped) m_wrapped->reset();
}

// CZynModel keeps the bare pointer, so the filter has to live as long as that model may use it.
void CZynModelDecorator::setDataFilter(DataFilterInterface* filter) {
    if (m_wrapped) m_wrapped->setDataFilter(filter);
}

// Connects the wrapped model itself, so the change reaches everyone who uses that model. False
// also stands for having no model.
bool CZynModelDecorator::connect(const std::string& dbPath) {
    return m_wrapped ? m_wrapped->connect(dbPath) : false;
}

SQLiteDBConnection* CZynModelDecorator::getConnection() {
    return m_wrapped ? m_wrapped->getConnection() : nullptr;
}

// The pointer is only passed on; the decorator keeps no connection of its own, and getConnection
// asks the wrapped model each time.
void CZynModelDecorator::setConnection(SQLiteDBConnection* connection) {
    if (m_wrapped) m_wrapped->setConnection(connection);
}

std::string CZynModelDecorator::getDBName() {
    return m_wrapped ? m_wrapped->getDBName() : std::string();
}

int CZynModelDecorator::getStatus() {
    return m_wrapped ? m_wrapped->getStatus() : 0;
}
