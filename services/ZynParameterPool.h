#pragma once
// The ini stores: "key TAB value" lines, "#" comments, CR LF on disk.
//
// ZynParameterPool ("Qel++.ini") keeps one value per key with built-in defaults and writes
// the file only when something changed; ZynMultiParameterPool ("Makros.ini") keeps every
// entry in file order. Both read the file once at construction and replace it atomically
// (".bak" then rename) under the named lock of its path.

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DBCommon/Variant.h"
#include "services/Singleton.h"

class ParameterPoolInterface {
public:
    virtual ~ParameterPoolInterface() = default;
    virtual Variant getParam(const std::string& key) = 0;
    // The value, or `fallback` without a log line when the key is missing (a setting that has
    // not been written yet).
    virtual Variant getParamOr(const std::string& key, const Variant& fallback) = 0;
    virtual VariantList getParamList(const std::string& key) = 0;
    virtual void setParamList(const std::string& key, const VariantList& list) = 0;
    virtual void setParam(const std::string& key, const Variant& value) = 0;
    virtual bool save() = 0;
};

class ZynParameterPool : public ParameterPoolInterface, public Singleton<ZynParameterPool> {
public:
    explicit ZynParameterPool(const std::string& path);
    ~ZynParameterPool() override = default;

    // The value set or read, else the default, else null after a WARN line.
    Variant getParam(const std::string& key) override;
    Variant getParamOr(const std::string& key, const Variant& fallback) override;
    // The value as text split at ";" (each item trimmed; a trailing ";" adds an empty item).
    VariantList getParamList(const std::string& key) override;
    void setParamList(const std::string& key, const VariantList& list) override;
    // A key that is empty or holds a TAB or line end, or a value whose text holds a line
    // end, would break the file's lines: it is refused with a WARN line.
    void setParam(const std::string& key, const Variant& value) override;
    // True when nothing changed or the file was replaced. A failed save changes nothing on
    // disk and is tried again by the next save. When the load could not read an existing
    // file, the save first reads it under the lock so its other keys are kept.
    bool save() override;
    // A value that changes with every line of a measurement: the file is replaced at most once
    // per `interval`; a save put off is made by the next save() or savePending().
    bool saveAtMostEvery(std::chrono::milliseconds interval);
    bool savePending();

    const std::string& getPath() const { return m_path; }

private:
    bool storable(const std::string& key, const Variant& value) const;
    void parse(const std::string& text, std::vector<int>& badLines);

    std::map<std::string, Variant> m_values;
    std::map<std::string, Variant> m_defaults;
    std::map<std::string, Variant> m_snapshot;
    std::string m_path;
    std::set<std::string> m_setKeys;  // keys set by callers since the load
    bool m_fileRead = false;           // the load read the file, or there was none
    bool m_pending = false;            // a save put off by saveAtMostEvery()
    std::chrono::steady_clock::time_point m_saved{};  // the file last replaced
};

// The program's ini store: "Qel++.ini" in the user data directory, created on first use.
ZynParameterPool* iniStore();

class MultiParameterPoolInterface {
public:
    virtual ~MultiParameterPoolInterface() = default;
    virtual VariantList getAll(const std::string& key) = 0;
    virtual Variant getFirst(const std::string& key) = 0;
    virtual void add(const std::string& key, const Variant& value) = 0;
    virtual bool save() = 0;
    virtual void clear() = 0;
};

class ZynMultiParameterPool : public MultiParameterPoolInterface {
public:
    // Reads the file; a line without TAB throws YXOLiteException.
    explicit ZynMultiParameterPool(const std::string& path);
    ~ZynMultiParameterPool() override = default;

    VariantList getAll(const std::string& key) override;
    Variant getFirst(const std::string& key) override;
    void add(const std::string& key, const Variant& value) override;
    // Writes every entry; refuses (false) to replace an existing file that the load could
    // not read, so a failed load never wipes the file.
    bool save() override;
    void clear() override { m_entries.clear(); }

private:
    std::vector<std::pair<std::string, Variant>> m_entries;
    std::string m_path;
    bool m_fileRead = false;
};
