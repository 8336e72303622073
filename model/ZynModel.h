#pragma once
// The measurement data model of one open database file: the measurements of one unit and
// time range with the unit's lists row by row beside them, a selection, a sort order, cached
// parameter sets and observers.
//
// The loaded lists live in a shared store. A model given a data source (the document's
// model, for the copy of a view) takes the source's store when it asks for the same unit,
// range and channel, so every view keeps only its own sort order and selection marks.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DBCommon/Variant.h"
#include "model/ZynModelInterface.h"

class SQLiteDBFacade;

class CZynModel : public CZynModelInterface, public ZynBasisModel {
public:
    CZynModel();
    ~CZynModel() override;

    // Connection (ZynBasisModelInterface).
    bool connect(const std::string& dbPath) override { return ZynBasisModel::connect(dbPath); }
    SQLiteDBConnection* getConnection() override { return ZynBasisModel::getConnection(); }
    void setConnection(SQLiteDBConnection* connection) override { ZynBasisModel::setConnection(connection); }
    std::string getDBName() override { return ZynBasisModel::getDBName(); }
    int getStatus() override { return ZynBasisModel::getStatus(); }

    // Parameters and titles.
    std::string getFormattedTitle(const std::string& title, int index, double parameterSetTime) override;
    double getLatestParameterSetTime(const std::string& unitName) override;
    DataTable* getCachedDaObDataParaSet(double parameterSetTime, const std::string& category, int index,
                                        const std::string& unitName) override;
    std::vector<double> getDaObParameterSet(const std::string& unitName) override;
    std::string getUnitName() override { return m_unitName; }

    // Catalogues.
    std::unique_ptr<DataTable> getDaObUnits(const std::string& text, bool byCode, const std::string& filter) override;
    std::unique_ptr<DataTable> getDaObDeviceTypes(bool onlyUsed) override;
    int getNumDeviceTypes(bool onlyUsed) override;
    int getNumUnits(const std::string& unitType) override;

    // Loading and state.
    int load(const std::string& unitType, const std::string& unitName, double from, double to,
             bool storeRange) override;
    // Moves the loaded range of the same unit forward to [from, to] as live data come in:
    // rows before `from` go, rows from `changedSince` on (those a new import wrote or changed)
    // and the new ones are read; every other row stays as loaded. A full load when the
    // lists cannot follow (another unit, a range that does not move forward, a filter, lists
    // shared with a view's copy). Observers are told as after a load.
    int loadFollowing(double from, double to, double changedSince);
    // While true, a load that another program's hold refuses keeps the rows without telling the
    // observers: a device's live data, whose recorder says busy itself and publishes them again.
    void setRefusalsQuiet(bool quiet) { m_refusalsQuiet = quiet; }
    bool refusalsQuiet() const { return m_refusalsQuiet; }
    void selectDataNextSession() override;
    void selectDataPrevSession() override;
    void reload() override;
    int getNumMeasurements() override;
    bool isLoaded() override { return m_loaded; }
    std::string getUnitType() override { return m_unitType; }
    std::string getUnitTypeText() override { return m_unitTypeText; }
    std::string getUnitTypeOfUnit(const std::string& unitName) override;
    double getSelectFrom() override { return m_selectFrom; }
    double getSelectTo() override { return m_selectTo; }
    double getFirstDataTime() override { return m_firstDataTime; }
    double getLastDataTime() override { return m_lastDataTime; }
    void setUnitType(const std::string& unitType) override;
    void setUnitTypeText(const std::string& text) override { m_unitTypeText = text; }
    void setUnitName(const std::string& unitName) override;
    void setSelectFrom(double time) override { m_selectFrom = time; }
    void setSelectTo(double time) override { m_selectTo = time; }
    void setFirstDataTime(double time) override { m_firstDataTime = time; }
    void setLastDataTime(double time) override { m_lastDataTime = time; }
    void setChannelFilter(int channel) override { m_channelFilter = channel; }

    // Values, sorting and column ranges.
    double getDataAsDouble(unsigned row, const std::string& list, const std::string& column, bool sorted,
                           double dflt) override;
    std::string getDataAsString(unsigned row, const std::string& list, const std::string& column, bool sorted,
                                const std::string& dflt) override;
    void setSort(const std::string& list, const std::string& column, bool descending, bool numeric) override;
    double getUsedParameterValue(unsigned row, const std::string& name, bool sorted, double dflt) override;
    std::string getUsedParameterExternName(const std::string& name) override;
    bool isFirstData(unsigned row, bool sorted) override;
    bool isRecalculated(unsigned row, bool sorted) override;
    double getColumnValueA(const std::string& list, const std::string& column) override;
    double getColumnValueB(const std::string& list, const std::string& column) override;

    // Fields, selection and deletion.
    std::vector<FieldDescription> getFields(const std::string& unitType, const std::string& viewType,
                                            const std::string& dimension) override;
    void setSelection(const std::vector<unsigned>& rows, bool sorted) override;
    bool isSelected(unsigned row, bool sorted) override;
    std::vector<unsigned> getSelectedRows(bool sorted) override;
    std::vector<double> getSelectedTimes() override;
    std::vector<double> getMeasurementTimes() override;
    bool deleteData(const std::vector<double>& times) override;

    // Descriptions and parameter-set times.
    DataColumnDesc getDataDesc(const std::string& column, int viewPropertyType, const std::string& unitType) override;
    void deleteHelper() override;
    double getNewestMeasurementTime(const std::string& unitName) override;
    double getOldestMeasurementTime(const std::string& unitName) override;
    double getParameterSetTimeUsed(double measurementTime) override;
    bool setParameterSetTimeUsed(double parameterSetTime) override;
    bool getFlag() override { return m_hasUsedParameterSets; }

    // Text export and observers.
    std::string getAsciiExport(CViewDefInterface* view, bool onlySelected, int flags) override;
    void addObserver(CZynModelObserverInterface* observer, bool atFront) override;
    void removeObserver(CZynModelObserverInterface* observer) override;
    void reset() override;
    void setDataFilter(DataFilterInterface* filter) override { m_dataFilter = filter; }

    // Operations of the class alone.
    void notifyObservers(int hint);
    double getMeasurementTime(const std::string& unitName, const std::string& order);
    // The newest measurement time of the unit from `from` to `to`; NaN without one.
    double getNewestMeasurementTimeIn(const std::string& unitName, double from, double to);
    std::string getParameterValue(double parameterSetTime, const std::string& category, const std::string& name,
                                  const std::string& dflt);
    void clearParameterCache();
    void ladeCoParameterValueMap(double parameterSetTime, const std::string& unitName);
    double getParameterSetTime(double measurementTime, const std::string& unitName);
    double getMaxParameterSetDateForLastMeasurementDate();

    // The loaded table of a list, loading it on first use; null when it cannot be loaded or
    // is not row-aligned with the MeasurementList. The model keeps it.
    DataTable* selectData(const std::string& listName);
    double findParameterSetTime(double time, const std::string& unitName);
    // "RawDataList", "ResultList" and "CommentList" as the unit type's list; others unchanged.
    std::string getUnitListName(const std::string& genericName) const;
    // The list code of a unit type ("kv" -> "KV", "vq" -> "VEQTAL"); empty when it has none.
    static std::string unitListCode(const std::string& unitType);

    int getChannelFilter() const { return m_channelFilter; }
    DataFilterInterface* getDataFilter() const { return m_dataFilter; }
    const std::vector<int>& getSortOrder() const { return m_sortOrder; }
    // Counts the loads of this model; a model whose count moved holds new data.
    unsigned getLoadCount() const { return m_loadCount; }
    // True when the last load followed load `load` (loadFollowing): its first `left` rows went
    // and its next `kept` rows are the first rows now, unchanged.
    bool keptRowsSince(unsigned load, int& left, int& kept) const;
    // Loads take the loaded lists of `source` (not owned) when unit, range and channel match.
    void setDataSource(CZynModel* source) { m_dataSource = source; }
    // Whether this model and `other` read the same loaded lists (tests, benchmarks).
    bool sharesDataWith(const CZynModel& other) const;
    // Takes the rows of the data source's following load that came after the source's load
    // `sourceLoad`, when this model reads the source's lists: the source's range and marks, this
    // model's sort order. False (nothing changed) otherwise. Observers are told as after a load.
    bool followSource(unsigned sourceLoad);
    // Whether a sort order was set (setSort); without one rows are in time order.
    bool isSorted() const { return !m_sortList.empty(); }
    // The marks by row (1 marked, 0 not).
    const std::vector<char>& selectionMarks() const { return m_selection; }

private:
    struct Store;
    struct StoreKey;
    // What a load replaces of the unit shown, put back when another program's hold refuses the read.
    struct Shown;
    Shown shownNow() const;
    void putBack(Shown shown);
    void notifyLoadRefused();

    void resetFields();
    // The range of the device's unit goes to the settings; while it follows new lines the
    // file is written at most every half minute.
    void storeSelectedRange(bool following = false);
    bool followRows(double from, double to, double since, int& left, int& kept);
    // The rows of every loaded list from `since` to `to`; empty when a list cannot be read or its
    // rows do not line up with the measurements'.
    std::map<std::string, std::unique_ptr<DataTable>> readFollowingRows(double since, double to);
    // One list's rows: `front` rows leave at the front, those from `kept` on give way to `fresh`.
    bool moveListRows(const std::string& name, DataTable& t, const DataTable& fresh, int front, int kept);
    void clearData();
    void validateTecTypeAndUnitName();
    std::string findUnitTypeOfUnit(const std::string& unitName);
    bool checkUsedParameterSets();
    StoreKey storeKey() const;
    std::shared_ptr<Store> findStore(const StoreKey& key) const;
    void offerStore(const std::shared_ptr<Store>& store);
    std::shared_ptr<Store> loadStore(const StoreKey& key);
    // The column ranges of a loaded list into the store.
    void storeColumnRanges(const std::string& listName, const DataTable& table);
    void adoptStore(std::shared_ptr<Store> store);
    // After rows moved in the loaded lists: the load count, data times, sort order and the
    // values derived from the rows, as a load sets them; the marks stay as they are.
    void rowsMoved();
    std::unique_ptr<DataTable> newList(const std::string& listName, const VariantList& params);
    double measurementTime(const std::string& unitName, const std::string& order, const Variant& from, const Variant& to,
                           double none);
    std::unique_ptr<DataTable> loadList(const std::string& listName, const VariantList& params);
    std::unique_ptr<DataTable> loadFittingsOfRange();
    DataTable* measurements();
    int rowOf(unsigned row, bool sorted) const;
    void applySort();
    void buildUsedParameterValues(const std::string& name);
    DataTable* getViewPropertyList(int viewPropertyType, const std::string& unitType);
    std::string getColumnDimension(double time, const std::string& column, const std::string& dflt);
    bool saveSelectionIds();
    bool restoreSelectionIds();
    int markRowsDeletedByTime(DataTable* table, const std::vector<double>& times);
    bool deleteVeqtalMeasurements(const std::vector<double>& times);
    double sessionGap();
    void moveToSession(bool next);
    double parameterSetTimeOfFitting(double measurementTime, const std::string& unitName, bool quietWarning);

    std::vector<CZynModelObserverInterface*> m_observers;
    bool m_loaded = false;
    std::string m_parameterCacheUnitName;
    double m_parameterCacheTime = 999999.0;
    bool m_reloading = false;
    // The last load kept the rows shown (another program's hold refused the read).
    bool m_loadKept = false;
    bool m_refusalsQuiet = false;
    bool m_hasUsedParameterSets = false;
    SQLiteDBFacade* m_facade = nullptr;
    std::shared_ptr<Store> m_store;
    std::map<std::string, std::unique_ptr<DataTable>> m_parameterCache;
    std::unique_ptr<DataTable> m_viewPropertyCache;
    int m_viewPropertyType = 0;
    std::string m_viewPropertyUnitType;
    std::vector<char> m_selection;  // by row, 1 for a marked row
    std::vector<unsigned> m_selectedIds;
    std::string m_unitTypeText;
    std::string m_unitType;
    std::string m_unitName;
    double m_selectFrom = 0.0;
    double m_selectTo = 0.0;
    double m_firstDataTime = 0.0;
    double m_lastDataTime = 0.0;
    // The parameter-set time the column descriptions read, remembered for the unit and last
    // data time it was read for until the next load or change notice.
    struct DescriptionTime {
        bool valid = false;
        const void* connection = nullptr;
        std::string unitName;
        double lastDataTime = 0.0;
        double time = 0.0;
    } m_descriptionTime;
    double descriptionTime();
    // The column descriptions made from the cached view properties and parameter values, by
    // what they were made of; gone with either cache.
    struct DescriptionKey {
        std::string column;
        int viewPropertyType;
        std::string unitType;
        double time;
        const void* connection;
        std::string modelUnitType;
        std::string unitName;
        auto operator<=>(const DescriptionKey&) const = default;
    };
    std::map<DescriptionKey, DataColumnDesc> m_descriptions;
    std::vector<int> m_sortOrder;
    std::string m_sortList;
    std::string m_sortColumn;
    bool m_sortDescending = false;
    bool m_sortNumeric = false;
    int m_channelFilter = 0;
    std::vector<double> m_usedParameterValues;
    std::string m_usedParameterName;
    std::string m_usedParameterExternName;
    DataFilterInterface* m_dataFilter = nullptr;
    CZynModel* m_dataSource = nullptr;
    // Stores of other models (the views' copies) offered for sharing with further copies.
    std::vector<std::weak_ptr<Store>> m_offeredStores;
    unsigned m_loadCount = 0;
    // What the last following load kept of the one before.
    struct Followed {
        unsigned before = 0;
        unsigned after = 0;
        int left = 0;
        int kept = 0;
    } m_followed;
};
