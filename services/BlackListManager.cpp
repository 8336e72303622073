/*
 * Keeps revoked digests in a sorted set in memory and brings it in line with a file and with
 * database tables. loadFile() comes first, since it sets the path that writeFile() needs;
 * mergeWithTable() then exchanges entries with one table per call. isAllowed() answers from the
 * set alone, so a merged entry counts at once.
 */
#include "services/BlackListManager.h"

#include "DBCommon/DataTable.h"
#include "DBCommon/Logger.h"
#include "DBCommon/YXOLiteException.h"
#include "services/Lockfile.h"
#include "services/SettingsFile.h"

namespace {
bool isDigestText(const std::string& s) {
    return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}
}  // namespace

bool CBlackListManager::loadFile(const std::string& path) {
    m_path = path;
    if (path.empty()) return false;
    auto lock = createLockfile(path);
    if (!lock || lock->isUnlocked()) return false;
    std::string text;
    FileReadResult r = readBinaryFile(path, text);
    // Released before writeFile() below, which takes its own lock on the same path.
    lock->unlock();
    if (r == FileReadResult::Failed) {
        ZYN_LOG(LoggerInterface::WARN, "CBlackListManager::loadFile", "Datei konnte nicht gelesen werden: " + path);
        return false;
    }
    forEachTextLine(text, [&](int number, std::string_view view) {
        std::string line(view);
        if (line.empty()) return;
        if (!isDigestText(line)) {
            ZYN_LOG(LoggerInterface::WARN, "CBlackListManager::loadFile",
                    path + " Zeile " + std::to_string(number) + ": kein Hashwert");
        }
        m_entries.insert(line);
    });
    // Also reached when the read ended as neither Ok nor Failed; the set is then written out
    // although the method returns false.
    writeFile();
    return r == FileReadResult::Ok;
}

bool CBlackListManager::writeFile() {
    if (m_path.empty()) return false;
    std::string text;
    for (const auto& e : m_entries) text += e + "\n";
    auto lock = createLockfile(m_path);
    if (!lock || lock->isUnlocked()) return false;
    // The text goes to a ".bak" file beside the list first, and the list is replaced only after
    // that write succeeded.
    bool ok = writeBinaryFile(m_path + ".bak", text) && lock->replaceFile(m_path + ".bak", m_path);
    lock->unlock();
    return ok;
}

bool CBlackListManager::mergeWithTable(DataTable* table) {
    if (!table) return false;
    bool setGrew = false;
    bool tableSaved = false;
    try {
        for (int row = 0; row < table->getRowCount(); ++row) {
            std::string name = table->getAsString(row, "Name", std::string());
            if (!name.empty() && m_entries.insert(name).second) setGrew = true;
        }
        bool tableGrew = false;
        // Runs after the table's names have joined the set, so those are found again and rows are
        // added just for entries the table lacks.
        for (const auto& entry : m_entries) {
            if (table->findRow("Name", Variant(entry), 0) != DataTable::notFound) continue;
            int row = table->insertDataSet();
            table->setValue(row, "Name", Variant(entry));
            tableGrew = true;
        }
        if (tableGrew) tableSaved = table->save(nullptr);
    } catch (const std::exception& e) {
        YXO_DUMP_EXCEPTION(e, "CBlackListManager::mergeWithTable");
        tableSaved = false;
    }
    // Stands outside the try block, so names gathered before an exception still reach the file.
    bool fileSaved = setGrew && writeFile();
    return tableSaved || fileSaved;
}

bool CBlackListManager::isAllowed(const std::string& digest) {
    return digest.empty() || m_entries.count(digest) == 0;
}
