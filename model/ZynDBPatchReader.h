#pragma once
// The reader of the schema patch file "SchemaPatches.xml".
//
// The document element holds "Patch" elements with the attributes "version" and
// "nextVersion" (-1 for the last), each with an "SQLSkript" element as its first child whose
// text is the patch's SQL. The file is read once per process; a missing file gives no patches.

#include <memory>
#include <string>

#include "DBCommon/DBJobs.h"
#include "services/Singleton.h"

class CNLSHelperInterface;
class XmlDocument;
class XmlElement;

class DBPatchReaderInterface {
public:
    virtual ~DBPatchReaderInterface() = default;
    // Every patch of the file, in a new queue; a non-empty path reads that file first.
    virtual std::unique_ptr<DBSkriptQueue> getDBSkripte(const std::string& path) = 0;
};

class ZynDBPatchReader : public DBPatchReaderInterface, public Singleton<ZynDBPatchReader> {
public:
    // Reads and parses the file at once; a file that does not parse throws.
    ZynDBPatchReader(const std::string& path, CNLSHelperInterface* helper);
    ~ZynDBPatchReader() override;

    std::unique_ptr<DBSkriptQueue> getDBSkripte(const std::string& path) override;
    virtual void parseKonfigDatei();

private:
    std::string m_path;
    std::string m_text;
    CNLSHelperInterface* m_helper;
    std::unique_ptr<XmlElement> m_root;
    std::unique_ptr<XmlDocument> m_document;
};
