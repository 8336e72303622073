#pragma once
// The document's data into another file or out of its own: "Export (Database)" copies the
// unit's loaded data into a new database file; "Delete Data" deletes the marked or all loaded
// measurements with all their data.

#include <string>

class DocumentHost;

class DocumentArchive {
public:
    explicit DocumentArchive(DocumentHost& host);
    void registerCommands();

    // "Export (Database)": the unit's loaded data into a new database file.
    void OnSaveDataToDatabase();
    // "Delete Data": the marked or all loaded measurements deleted with all their data.
    void OnDeleteData();

private:
    // The save dialog of "Export (Database)" until a usable target is chosen; empty when cancelled.
    std::string chooseExportDatabase();

    DocumentHost& m_host;
};
