#pragma once
// Dialog 238 "Path to database": tells the user that a database in the program directory
// is moved to the user data directory (old location 1905, new location 1907, OK only).

#include <QDialog>
#include <string>

class CMigrateDBPath : public QDialog {
public:
    CMigrateDBPath(const std::string& oldLocation, const std::string& newLocation, const std::string& relativePath,
                   QWidget* parent);

    const std::string& relativePath() const { return m_relativePath; }

private:
    std::string m_relativePath;
};
