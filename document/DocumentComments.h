#pragma once
// The comments of a document's measurements: the comment fields of its unit type, the
// comment values of one measurement or of all marked ones, and the comment-field template
// offered to a new database.

#include <memory>
#include <string>
#include <vector>

class DataTable;
class DocumentHost;
class KommentarFeld;

class DocumentComments {
public:
    explicit DocumentComments(DocumentHost& host);
    void registerCommands();

    // "Comment Fields": the comment fields of the document's unit type.
    void OnCommentFields();
    // The comments of the measurement at `time`, written after the dialog to it or to all
    // marked measurements.
    void editCommentsFor(double time);
    // Asks whether the comment-field template applies to the new database.
    void offerCommentTemplate();

    static std::string getCommentListNameFor(const std::string& unitType);
    // The loaded comment list of the unit for one time (to 0) or a range; null on failure.
    std::unique_ptr<DataTable> getCommentDaObFor(double from, double to);
    static bool readCommentFields(const DataTable* list, std::vector<KommentarFeld>& fields);
    static bool writeCommentFields(DataTable* list, int row, const std::vector<KommentarFeld>& fields);

private:
    DocumentHost& m_host;
};
