#pragma once
// The imports of instrument data files into the document's database: kvf files and the
// Wendrik's own files, one reservation and savepoint per file.

#include <string>
#include <vector>

class CKVFImporter;
class DocumentHost;
class FortschrittsanzeigeInterface;
class ZynImportModelInterface;

class DocumentImport {
public:
    explicit DocumentImport(DocumentHost& host);
    void registerCommands();

    // The kvf files chosen by the user.
    void OnImportKvfFile();
    // Imports the kvf files in order, each in one reservation and savepoint of the database.
    void OnFileImportKvf(const std::vector<std::string>& paths);
    // Command 33106: Wendrik files chosen by the user, imported in order like kvf files.
    void OnFileImportWd();

private:
    // Connects the import model to the document's database; false (the user told when another
    // program holds the file and they gave up) when it cannot.
    bool connectTarget(ZynImportModelInterface& model, const std::string& dbPath, const char* function);
    // The file loop of the kvf (`kvf`) and the Wendrik imports on a connected import model.
    void importFiles(const std::vector<std::string>& paths, ZynImportModelInterface& model, CKVFImporter& importer,
                     bool kvf);
    // One file in a run of its own, published when imported; the error code when it failed.
    enum class FileOutcome { Imported, Failed, Refused };
    FileOutcome importFile(const std::string& path, ZynImportModelInterface& model, CKVFImporter& importer, bool kvf,
                           FortschrittsanzeigeInterface* display, int& code);

    DocumentHost& m_host;
};
