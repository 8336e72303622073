#pragma once
// The read model of the tox-test protocol export on the connection of an open database: a
// unit, then one tox-test measurement of it, then the tables the protocol reads, among them
// one data object per measurement type with one row per mapped analyser measurement,
// calculated on demand by the type's calculator. Every table handed out belongs to the
// caller. Each operation checks the load level it needs; at the wrong level it logs one
// warning and returns its empty result.

#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"

class DataTable;
class DBConnection;

enum VQLoadLevel : int { VQ_LS_UNLOADED = 0, VQ_LS_LOADED = 200, VQ_LS_MLOADED = 300 };

class VeqtalExportModel {
public:
    // The connection is borrowed and must outlive the model.
    explicit VeqtalExportModel(DBConnection* connection);
    virtual ~VeqtalExportModel();

    bool load(const std::string& unitName);
    // The DateTime of every measurement of the unit, ascending.
    std::vector<double> getMessungDaten();
    // The sample name (comment10) of the measurement at that DateTime.
    std::string getProbenNamen(double dateTime);
    bool loadMessung(double dateTime);
    double getMeasurementDateTime() const { return m_measurementDateTime; }
    std::string getUnitName() const { return m_unitName; }
    std::string getDatabasePath() const { return m_databasePath; }

    std::unique_ptr<DataTable> getDaObVQResultList();
    std::unique_ptr<DataTable> getDaObParameterValue();
    std::unique_ptr<DataTable> getDaObVQCommentList();
    std::unique_ptr<DataTable> getDaObVQMeasurmentTypeList();
    // One row per analyser measurement mapped to the type; null when one cannot be calculated.
    std::unique_ptr<DataTable> getDaObForMeasurementType(const std::string& measurementType);

    // The empty export data object (32 columns).
    static std::unique_ptr<DataTable> createExportDaOb();
    // The type's writer appends one row with the type's result values; -1 for an unknown type.
    static int appendResultData(const std::string& measurementType, DataTable& daOb, ParamSet results);

private:
    bool atLevel(int level, const char* function, const std::string& expected) const;
    std::unique_ptr<DataTable> loadList(const std::string& list, const VariantList& params);

    DBConnection* m_connection;
    std::string m_databasePath;
    int m_level = VQ_LS_UNLOADED;
    std::string m_unitName;
    double m_measurementDateTime = Variant::NoDouble;
};
