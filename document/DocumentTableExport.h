#pragma once
// The table export: one measurement as a line of text shaped by a "tableexport" view
// description (measured values, values of the parameter set the measurement used, fixed
// texts), copied to the clipboard; "KV correction" exports are also appended to a text file.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class DocumentHost;

class DocumentTableExport {
public:
    // The "Copy as..." slots of the list view's popup.
    static constexpr std::size_t kTableExportSlots = 20;

    explicit DocumentTableExport(DocumentHost& host);

    // The names of the "tableexport" descriptions of the shown unit type, at most one per slot.
    std::vector<std::string> tableExportNames();
    // The table export of the measurement at `time` (its parameter set's values included);
    // empty when no row has that time, nothing when the parameter set cannot be read.
    std::optional<std::string> buildTableExport(const std::string& descriptionName, double time);
    // "Copy as...": the table export to the clipboard; a "KV correction" export without
    // missing values is also appended to a text file chosen by the user. When the parameter
    // set cannot be read the clipboard keeps its content and the user is told.
    void copyTableExportToClipboard(const std::string& descriptionName, double time);
    // Appends the text and CR LF to a file chosen in a save dialog.
    void saveTextToFile(const std::string& text);

private:
    DocumentHost& m_host;
};
