#pragma once
// Instruments for the import tests: a connection that answers each command line at once from a
// script, and the script of an instrument with a data memory of stored records. The same
// script can play the instrument on a pseudo-terminal (ScriptedPeer).

#include <cstdio>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "comm/Connection.h"
#include "comm/LineCodec.h"
#include "devices/frame/ScriptedConnection.h"

namespace testsupport {

using Send = framefakes::ScriptedConnection::Send;
using InstrumentScript = framefakes::ScriptedConnection::Script;

// A connection that answers each command line at once from a script (the frame's scripted
// connection on the machine's clock).
using ScriptedInstrument = framefakes::ScriptedConnection;

// A line with the checksum field the instruments may append; a wrong one when `bad`.
inline std::string withChecksum(const std::string& line, bool bad = false) {
    char field[8];
    std::snprintf(field, sizeof field, " P%02X", (linecodec::byteSum(line) + (bad ? 1 : 0)) & 0xFF);
    return line + field;
}

// The answer of an instrument whose clock is right to "100" (date) or "102" (time); "" for
// another line.
inline std::string rightClockAnswer(const std::string& line) {
    if (line != "100" && line != "102") return {};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char answer[32];
    if (line == "100")
        std::snprintf(answer, sizeof answer, "101 %d %d %d\r", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    else
        std::snprintf(answer, sizeof answer, "103 %d %d %d\r", t.tm_hour, t.tm_min, t.tm_sec);
    return answer;
}

// The data memory of an instrument: "300 0 0" the count, "300 count first" a block of records
// followed by "301" (a block of one is how the time of a record is asked).
struct RecordMemory {
    std::vector<std::string> records;  // the stored result lines
    // Lets a test change a record line as it goes out (attempt counts from 0 per index).
    std::function<std::string(int index, int attempt, const std::string& line)> tamper;
    // After this many record lines the instrument falls silent (-1: never).
    int silentAfter = -1;
    bool checksums = false;
    int linesSent = 0;
    std::vector<int> attempts;

    static std::string recordLine(int i, double time, double pressure = 1.0) {
        char text[200];
        std::snprintf(text, sizeof text, "555 C1 %.10f C6 %d C2 %.3f C3 20.5 19.5 C4 -100 -2 -3 -4 -5 -6 -7 -8 C5 15.25",
                      time, i, pressure);
        return text;
    }
    // Record times about 1.4 minutes apart, exact in the lines' ten decimals.
    static double timeOf(int i) { return 45000.0 + i / 1024.0; }
    static RecordMemory withRecords(int n) {
        RecordMemory m;
        for (int i = 0; i < n; ++i) m.records.push_back(recordLine(i, timeOf(i)));
        return m;
    }

    void answer(const std::string& line, const Send& send) {
        auto out = [&](const std::string& l) { send((checksums ? withChecksum(l) : l) + "\r"); };
        int a = -1, b = -1;
        const int n = static_cast<int>(records.size());
        if (line == "000") {
            out("001");
        } else if (line == "300 0 0") {
            out("301 0 " + std::to_string(n));
        } else if (std::sscanf(line.c_str(), "300 %d %d", &a, &b) == 2) {
            for (int i = b; i < b + a && i < n; ++i) {
                if (silentAfter >= 0 && linesSent >= silentAfter) return;
                ++linesSent;
                if (attempts.size() < records.size()) attempts.resize(records.size(), 0);
                std::string rec = records[static_cast<std::size_t>(i)];
                if (tamper) rec = tamper(i, attempts[static_cast<std::size_t>(i)], rec);
                ++attempts[static_cast<std::size_t>(i)];
                if (!rec.empty()) send(rec + "\r");
            }
            out("301 0 " + std::to_string(n));
        } else {
            out("801 Error: unknown Code");
        }
    }
    InstrumentScript script() {
        return [this](const std::string& line, const Send& send) { answer(line, send); };
    }
};

}  // namespace testsupport
