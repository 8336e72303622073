#pragma once
// The comment-field template "cmt.xml": the titles, types and use of the comment fields
// comment1 ... comment19 of every unit type, written from one database's catalogue and
// applied to another's. The general field comment0 is never part of it. The file is read
// and replaced under its named lock; a new text goes through path + ".bak" and a rename, and
// a text without any unit type never replaces a template.

#include <string>
#include <vector>

class DBConnection;

class CCommentTemplate {
public:
    CCommentTemplate(DBConnection* connection, std::string filePath)
        : m_filePath(std::move(filePath)), m_connection(connection) {}
    virtual ~CCommentTemplate() = default;

    // Applies the file to the catalogue; false when the file is missing, locked or of another
    // root, or when a unit type or field of it could not be applied.
    bool updateDBFromTemplate();
    // Writes the file from the catalogue of all unit types; false when nothing was written.
    bool updateTemplateFromDB();
    std::vector<std::string> getUnitTypes();
    bool appendTemplateFromDBForUnittype(const std::string& unitCode, std::string& text);

    static std::string escapeXml(std::string text);
    static std::string unescapeXml(std::string text);

private:
    std::string m_filePath;
    DBConnection* m_connection;
};
