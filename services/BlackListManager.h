#pragma once
// The revocation list: password digests that are no longer accepted, kept in "bl.lst" (one
// entry per line) and in the table T_Blacklist ("BlacklistList") of every database the
// program opens; a merge spreads entries both ways and never removes one.

#include <set>
#include <string>

#include "services/Singleton.h"

class DataTable;

class CBlackListManagerInterface {
public:
    virtual ~CBlackListManagerInterface() = default;
    virtual bool loadFile(const std::string& path) = 0;
    virtual bool mergeWithTable(DataTable* table) = 0;
    virtual bool isAllowed(const std::string& digest) = 0;
};

class CBlackListManager : public CBlackListManagerInterface, public Singleton<CBlackListManager> {
public:
    CBlackListManager() = default;
    ~CBlackListManager() override = default;

    // Reads the list file into the set and writes the set back (sorted, "\n" line ends).
    // True when the file was read. A file that exists but cannot be read is left alone.
    // Lines that are no digest text are kept but reported at WARN.
    bool loadFile(const std::string& path) override;
    // Adds the table's names to the set and the set's entries to the table (saved through
    // its list); rewrites the file when the set grew. True when either was changed and saved.
    bool mergeWithTable(DataTable* table) override;
    // False when the digest is listed; an empty digest is always allowed.
    bool isAllowed(const std::string& digest) override;

    const std::set<std::string>& entries() const { return m_entries; }

private:
    bool writeFile();

    std::set<std::string> m_entries;
    std::string m_path;
};
