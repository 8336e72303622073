/*
 * Writes in-memory blocks as entries of a new archive through minizip. A failed entry does not
 * stop later ones, but it is remembered until close() reports on the whole archive.
 */
#include "kartex/ZipFile.h"

#include <zip.h>

#include <cstdio>
#include <ctime>

CZipFile::CZipFile(const std::string& path) {
    std::remove(path.c_str());
    m_zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
}

CZipFile::~CZipFile() { close(); }

bool CZipFile::addFile(const std::string& name, const void* bytes, int length) {
    if (!m_zip) return false;
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    // Passed as std::tm counts them, months from 0 and years from 1900: March 2024 gives 2 and
    // 124.
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year);
    const int opened = zipOpenNewFileInZip(m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                           Z_DEFAULT_COMPRESSION);
    const int written = zipWriteInFileInZip(m_zip, bytes, static_cast<unsigned>(length));
    const int closed = zipCloseFileInZip(m_zip);
    const bool ok = opened == ZIP_OK && written == ZIP_OK && closed == ZIP_OK;
    // Never reset, so one bad entry spoils the archive even if later ones succeed.
    if (!ok) m_failed = true;
    return ok;
}

bool CZipFile::close() {
    if (!m_zip) return false;
    const int closed = zipClose(m_zip, nullptr);
    // Makes a second close(), such as the destructor's, a no-op that returns false.
    m_zip = nullptr;
    return closed == ZIP_OK && !m_failed;
}
