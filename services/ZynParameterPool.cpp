/*
 * Two stores keep "key TAB value" lines in memory and write them back under a lockfile.
 * ZynParameterPool holds one value per key with built-in defaults behind it, and compares its
 * values with a snapshot to see whether a save is needed. ZynMultiParameterPool keeps repeated
 * keys in order. Both remember whether their file was read, so that save doesn't replace content
 * that was never loaded.
 */
#include "services/ZynParameterPool.h"

#include "DBCommon/Logger.h"
#include "DBCommon/TextHelpers.h"
#include "DBCommon/YXOLiteException.h"
#include "services/AppDirs.h"
#include "services/Lockfile.h"
#include "services/SettingsFile.h"

namespace {

// Entry under which a failed read leaves its reason in the store. renderEntries leaves it out, so
// it never reaches the file.
const char* const kErrorKey = "_error_";
const char* const kBadLine = "Parameterdatei fehlerhaft in Zeile: ";

bool hasLineEnd(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// Calls `entry(key, value)` for each "key TAB value" line; collects the numbers of lines
// without a TAB. Comments ("#" first) and empty lines count for the numbering.
template <class Entry>
void forEachLine(const std::string& text, std::vector<int>& badLines, Entry entry) {
    forEachTextLine(text, [&](int number, std::string_view line) {
        if (line.empty() || line[0] == '#') return;
        // Only the first tab separates, so a value may contain tabs itself: "a", tab, "b", tab,
        // "c" gives key "a" and the rest as its value.
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos) {
            badLines.push_back(number);
            return;
        }
        entry(std::string(line.substr(0, tab)), std::string(line.substr(tab + 1)));
    }, /*keepCr=*/true);
}

template <class Entries>
std::string renderEntries(const Entries& entries) {
    std::string text;
    for (const auto& [key, value] : entries) {
        if (key == kErrorKey) continue;
        text += key;
        text += '\t';
        text += value.getAsString(std::string());
        text += '\n';
    }
    return text;
}

}  // namespace

// --- ZynParameterPool ---------------------------------------------------------------------

ZynParameterPool::ZynParameterPool(const std::string& path) : m_path(path) {
    // Defaults are kept apart from m_values: they answer only for keys without a value, and save
    // doesn't write them.
    m_defaults["appVersion"] = Variant(-1);
    m_defaults["autoopen"] = Variant("false");
    m_defaults["language"] = Variant("English");
    m_defaults["loggermodulsUsed"] = Variant("STD;ERR;WARN");
    m_defaults["loggersize"] = Variant(1);
    // Digests of the administrator and the expert master password.
    m_defaults["admindigest"] =
        Variant("3e80b0a513a6a96d4cb66b96e04afd41dc667143d947f275323534f16e0abcb7");
    m_defaults["expertmasterdigest"] =
        Variant("12db1ba1aa58eaa31b836f9ed518d89fca3dea3daeb1d30a3500ca263ad7a580");

    std::vector<int> badLines;
    auto lock = createLockfile(m_path);
    // A lock object that is already unlocked right after creation means the lock wasn't obtained,
    // so the file is not touched.
    if (!lock || lock->isUnlocked()) {
        m_values[kErrorKey] = Variant("lock failed");
    } else {
        std::string text;
        FileReadResult r = readTextFile(m_path, text);
        if (r == FileReadResult::Ok) {
            parse(text, badLines);
            m_fileRead = true;
        } else {
            m_values[kErrorKey] = Variant("open failed");
            // A missing file counts as read, since there is nothing a save could lose. Any other
            // failure leaves the flag false, and save then reads the file before writing.
            m_fileRead = (r == FileReadResult::Missing);
        }
        lock->unlock();
    }
    // Taken after an error entry may have been added, so that entry alone doesn't count as a
    // change to be saved.
    m_snapshot = m_values;
    // Logged once the store is complete: the first log line may read the store itself.
    for (int n : badLines) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterPool::ZynParameterPool", kBadLine + std::to_string(n));
    }
}

void ZynParameterPool::parse(const std::string& text, std::vector<int>& badLines) {
    forEachLine(text, badLines, [this](const std::string& key, const std::string& value) {
        // When a key occurs more than once in the file, its last line wins.
        m_values[key] = Variant(value);
    });
}

Variant ZynParameterPool::getParam(const std::string& key) {
    auto it = m_values.find(key);
    if (it != m_values.end()) return it->second;
    auto d = m_defaults.find(key);
    if (d != m_defaults.end()) return d->second;
    ZYN_LOG(LoggerInterface::WARN, "ZynParameterPool::getParam", "unbekannter Parameter: " + key);
    return Variant();
}

Variant ZynParameterPool::getParamOr(const std::string& key, const Variant& fallback) {
    // Both maps are checked first because getParam logs a warning for an unknown key. Here such a
    // key is expected and quietly gives the fallback.
    if (m_values.count(key) || m_defaults.count(key)) return getParam(key);
    return fallback;
}

VariantList ZynParameterPool::getParamList(const std::string& key) {
    Variant v = getParam(key);
    if (v.isNull()) return {};
    return splitToVariants(v.getAsString(std::string()), ';');
}

// "STD" and "ERR" are stored as "STD;ERR". getParamList splits at each semicolon, so an element
// containing one comes back as two.
void ZynParameterPool::setParamList(const std::string& key, const VariantList& list) {
    std::string text;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) text += ';';
        text += list[i].getAsString(std::string());
    }
    setParam(key, Variant(text));
}

bool ZynParameterPool::storable(const std::string& key, const Variant& value) const {
    // These are the characters that would break the line format: a tab in the key would move the
    // split, and a line end in either part would start a new line. A tab in the value is harmless,
    // as only the first one separates.
    if (key.empty() || key.find('\t') != std::string::npos || hasLineEnd(key) ||
        hasLineEnd(value.getAsString(std::string()))) {
        ZYN_LOG(LoggerInterface::WARN, "ZynParameterPool::setParam",
                "ungültiger Parameter: " + key);
        return false;
    }
    return true;
}

void ZynParameterPool::setParam(const std::string& key, const Variant& value) {
    if (!storable(key, value)) return;
    m_values[key] = value;
    // Records which keys the program set itself, so that a later read inside save doesn't
    // overwrite them with the file's values.
    m_setKeys.insert(key);
}

bool ZynParameterPool::save() {
    if (m_values == m_snapshot) return true;
    auto lock = createLockfile(m_path);
    if (!lock || lock->isUnlocked()) return false;
    // The constructor couldn't read the file, so its content is merged in now. If the file holds
    // "language" and the program has set only "loggersize", both are written; for a key in both
    // places the program's value wins.
    if (!m_fileRead) {
        std::string text;
        FileReadResult r = readTextFile(m_path, text);
        // The file is there but still unreadable, so writing would lose its content. The values
        // stay in memory and differ from the snapshot, so a later save tries again.
        if (r == FileReadResult::Failed) return false;
        if (r == FileReadResult::Ok) {
            std::vector<int> badLines;
            forEachLine(text, badLines, [this](const std::string& key, const std::string& value) {
                if (!m_setKeys.count(key)) m_values[key] = Variant(value);
            });
        }
        m_fileRead = true;
    }
    bool ok = replaceTextFile(*lock, m_path, renderEntries(m_values));
    lock->unlock();
    // The snapshot moves only after a successful write, otherwise the next call would take unsaved
    // changes for saved ones.
    if (ok) {
        m_snapshot = m_values;
        m_pending = false;
        m_saved = std::chrono::steady_clock::now();
    }
    return ok;
}

bool ZynParameterPool::saveAtMostEvery(std::chrono::milliseconds interval) {
    if (m_values == m_snapshot) return true;
    // A zero time point means nothing was saved yet, so the first change is written at once. With
    // an interval of 1000 ms, a change 300 ms after a save is only marked as pending, and true
    // then means postponed, not written. savePending writes it later.
    if (m_saved != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() - m_saved < interval) {
        m_pending = true;
        return true;
    }
    return save();
}

bool ZynParameterPool::savePending() { return !m_pending || save(); }

ZynParameterPool* iniStore() {
    // Once made, the store keeps its path: no look at the folders on every call.
    if (ZynParameterPool* made = Singleton<ZynParameterPool>::peekInstance()) return made;
    return Singleton<ZynParameterPool>::getInstance(resolveUserFile(getUserDataDir() + "Qel++.ini"));
}

// --- ZynMultiParameterPool ----------------------------------------------------------------

ZynMultiParameterPool::ZynMultiParameterPool(const std::string& path) : m_path(path) {
    auto lock = createLockfile(m_path);
    // Without the lock the constructor returns before m_fileRead is set, which makes save look at
    // the file again before writing.
    if (!lock || lock->isUnlocked()) {
        add(kErrorKey, Variant("lock failed"));
        return;
    }
    std::string text;
    FileReadResult r = readTextFile(m_path, text);
    if (r != FileReadResult::Ok) {
        add(kErrorKey, Variant("open failed"));
        m_fileRead = (r == FileReadResult::Missing);
        return;
    }
    std::vector<int> badLines;
    forEachLine(text, badLines, [this, &badLines](const std::string& key, const std::string& value) {
        // Entries after the first malformed line are ignored, since the construction ends in an
        // exception naming that line. ZynParameterPool, in contrast, logs such lines and keeps the
        // rest.
        if (badLines.empty()) add(key, Variant(value));
    });
    if (!badLines.empty()) {
        lock->unlock();
        YXO_THROW("ZynMultiParameterPool::ZynMultiParameterPool", kBadLine + std::to_string(badLines.front()));
    }
    m_fileRead = true;
}

VariantList ZynMultiParameterPool::getAll(const std::string& key) {
    VariantList out;
    for (const auto& [k, v] : m_entries) {
        if (k == key) out.push_back(v);
    }
    return out;
}

// With repeated keys the earliest entry wins, the reverse of ZynParameterPool, where the last one
// does. A null Variant means the key is absent, and nothing is logged.
Variant ZynMultiParameterPool::getFirst(const std::string& key) {
    for (const auto& [k, v] : m_entries) {
        if (k == key) return v;
    }
    return Variant();
}

// Appends without looking for the key, so a caller that wants to replace entries has to clear the
// store first.
void ZynMultiParameterPool::add(const std::string& key, const Variant& value) {
    m_entries.emplace_back(key, value);
}

bool ZynMultiParameterPool::save() {
    auto lock = createLockfile(m_path);
    if (!lock || lock->isUnlocked()) return false;
    if (!m_fileRead) {
        std::string text;
        // There is no merging here: if the file was never read, saving goes ahead only when no
        // file exists. Even a file that has become readable is refused, because its entries are
        // not in memory.
        if (readTextFile(m_path, text) != FileReadResult::Missing) {
            ZYN_LOG(LoggerInterface::WARN, "ZynMultiParameterPool::save",
                    "Datei wurde nicht gelesen und wird nicht überschrieben: " + m_path);
            return false;
        }
        m_fileRead = true;
    }
    bool ok = replaceTextFile(*lock, m_path, renderEntries(m_entries));
    lock->unlock();
    return ok;
}
