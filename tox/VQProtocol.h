#pragma once
// The tox-test protocol: one header line of column titles and per exported tox-test
// measurement one data line, both of the same 187 TAB-separated cells (no TAB at either end,
// no line end). A line is built whole or not at all: any failure gives the empty text.
// Numbers are written in the classic format (decimal point, no digit grouping) whatever the
// user's locale; a missing or undefined value is an empty cell.

#include <functional>
#include <string>
#include <vector>

class DBConnection;

// One column: its kind (T type value, R result cell, P parameter, C comment, D device), the
// measurement type it reads, its catalogue key and the cell of the type's data object.
struct VQProtocolColumn {
    char kind;
    std::string measurementType;
    std::string key;
    std::string cell;
};

// The 187 columns in protocol order.
const std::vector<VQProtocolColumn>& vqProtocolColumns();

// What the builders read of the document: its connection, the unit of its data selection,
// and its title formatter (text, index, measurement date).
struct VQProtocolSource {
    DBConnection* connection = nullptr;
    std::string unitName;
    std::function<std::string(const std::string&, int, double)> formatTitle;
};

// The header line for the measurement at `dateTime`; empty on failure (logged).
std::string vqProtocolHeader(const VQProtocolSource& source, double dateTime);
// The data line of the measurement at `dateTime`; empty on failure (logged).
std::string vqProtocolDataLine(const VQProtocolSource& source, double dateTime);
// The device cell: a unit "VQ-..." is written as its analyser "MND-...".
std::string vqProtocolDevice(const std::string& unitName);
