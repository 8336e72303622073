#pragma once
// File > Export (ASCII): the loaded data, shaped by an "asciiexport" view description, to a
// text file (names, units, one line per row).

#include <string>
#include <vector>

#include "platform/Commands.h"

class DocumentHost;

class DocumentExport {
public:
    explicit DocumentExport(DocumentHost& host);
    void registerCommands();

    // The names of the unit type's "asciiexport" descriptions, at most one per command id.
    std::vector<std::string> asciiExportNames();
    // Command 33112 + k: the k-th "asciiexport" description to a text file.
    void OnAsciiExport(platform::CommandId id);
    // The text of an "asciiexport" description (names, units, rows; only the marked rows
    // when `markedOnly`).
    std::string buildAsciiExport(const std::string& descriptionName, bool markedOnly);

private:
    DocumentHost& m_host;
};
