#pragma once
// What the process read from one file and keeps across connections and models (a live
// measurement stores and calculates each line with models of their own) while the rows of the
// tables it was read from stand, as their change stamp tells. A stamp that moved, or another
// file, empties the kept value.

#include <mutex>
#include <string>

#include "DBCommon/SQLiteDBConnection.h"

template <class Value>
class KeptWhileUnchanged {
public:
    using Stamp = SQLiteDBConnection::ChangeStamp;

    // `use` sees the kept value, emptied first when `now` (the file's stamp taken at this
    // moment) is not the one it was kept with; `now` is then the stamp it is kept with.
    template <class Use>
    void read(const SQLiteDBConnection& c, const Stamp& now, Use use) {
        std::lock_guard lock(m_mutex);
        if (!now.known() || now != m_stamp || c.getPath() != m_path) {
            m_value = Value{};
            m_stamp = now;
            m_path = c.getPath();
        }
        use(m_value);
    }
    // `change` adds to the kept value what was read after the stamp `before` was taken, unless
    // the kept value belongs to another stamp or file by now.
    template <class Change>
    void keep(const SQLiteDBConnection& c, const Stamp& before, Change change) {
        std::lock_guard lock(m_mutex);
        if (before.known() && before == m_stamp && c.getPath() == m_path) change(m_value);
    }

private:
    std::mutex m_mutex;
    std::string m_path;
    Stamp m_stamp;
    Value m_value{};
};
