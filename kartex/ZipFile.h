#pragma once
// The zip archive of a KMZ file, over minizip: deflated entries carrying the local time at
// which they were added.

#include <string>

class CZipFileInterface {
public:
    virtual ~CZipFileInterface() = default;
    // False when there is no archive or the entry could not be written completely.
    virtual bool addFile(const std::string& name, const void* bytes, int length) = 0;
};

class CZipFile : public CZipFileInterface {
public:
    // Removes any file at `path` and creates a new archive there (none when that fails).
    explicit CZipFile(const std::string& path);
    // Closes the archive (the archive is complete on disk only after this).
    ~CZipFile() override;
    CZipFile(const CZipFile&) = delete;
    CZipFile& operator=(const CZipFile&) = delete;

    bool addFile(const std::string& name, const void* bytes, int length) override;
    bool isOpen() const { return m_zip != nullptr; }
    // Closes the archive now; true when it was open, every entry was written and the archive
    // was closed without error.
    bool close();

private:
    void* m_zip = nullptr;
    bool m_failed = false;
};
