#pragma once
// The abstract facade through which tables load and save themselves.

#include <string>

class DataTable;

class DBFacade {
public:
    virtual ~DBFacade() = default;
    // Runs the table's SELECT on its connection; false (after a WARN dump) on failure.
    virtual bool loadData(DataTable* table) = 0;
    // Hands the table to the saver of its list name; raises when the save fails.
    virtual bool saveData(DataTable* table) = 0;
};
