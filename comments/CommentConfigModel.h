#pragma once
// The comment fields of a unit type as the view-property catalogue of a database defines
// them ("comment0" ... "comment19": title, type, in use), read and changed through the
// catalogue list. The user sees two simplified types: text 40152 ("Text") and 40151
// ("Number"). A client is told (`update`) after every load and every visible change.

#include <memory>
#include <string>
#include <vector>

class DataTable;
class DBConnection;

class CCommentConfigClientInterface {
public:
    virtual ~CCommentConfigClientInterface() = default;
    virtual void update() = 0;
};

class CCommentConfigModelInterface {
public:
    virtual ~CCommentConfigModelInterface() = default;
    // Writes the changed rows; throws YXOLiteException when the database refuses them.
    virtual void save() = 0;
    virtual void setClient(CCommentConfigClientInterface* client) = 0;
    virtual void removeClient(CCommentConfigClientInterface* client) = 0;
    virtual bool reload(DBConnection* connection) = 0;
    virtual bool setUnittype(const std::string& unitCode) = 0;
    virtual void setMode(int minimumUseLevel) = 0;
    virtual std::string getUnittype() = 0;
    virtual void dump() = 0;
    virtual int getCommentIndex(int index) = 0;
    virtual std::vector<std::string> getUnittypes(int& selected) = 0;
    virtual bool setUnittypeIndex(int index) = 0;
    virtual std::vector<std::string> getCommentTypes() = 0;
    virtual int getCommentCount() = 0;
    virtual std::string getCommentTitle(int index) = 0;
    virtual bool setCommentTitle(int index, const std::string& title) = 0;
    virtual bool getIsUsed(int index) = 0;
    virtual bool setIsUsed(int index, bool used) = 0;
    virtual std::string getCommentType(int index) = 0;
    virtual bool setCommentType(int index, const std::string& simplifiedType) = 0;
    virtual bool isChanged() = 0;
    // Saves pending changes and writes "cmt.xml" of all unit types; false when the template
    // could not be written.
    virtual bool saveTemplate() = 0;
    // Throws YXOLiteException for a bad index.
    virtual std::string getCommentName(int index) = 0;
};

class CCommentConfigModel : public CCommentConfigModelInterface {
public:
    // With `firstField` false the general field comment0 is hidden. Throws when the database
    // has no unit types, or with the text 40082 when another program holds it.
    CCommentConfigModel(DBConnection* connection, bool firstField);
    ~CCommentConfigModel() override;

    void save() override { saveDaObColumnProperty(); }
    void setClient(CCommentConfigClientInterface* client) override;
    void removeClient(CCommentConfigClientInterface* client) override;
    bool reload(DBConnection* connection) override;
    bool setUnittype(const std::string& unitCode) override;
    void setMode(int minimumUseLevel) override { m_mode = minimumUseLevel; }
    std::string getUnittype() override { return m_unitType; }
    void dump() override;
    int getCommentIndex(int index) override;
    std::vector<std::string> getUnittypes(int& selected) override;
    bool setUnittypeIndex(int index) override;
    std::vector<std::string> getCommentTypes() override { return m_types; }
    int getCommentCount() override;
    std::string getCommentTitle(int index) override;
    bool setCommentTitle(int index, const std::string& title) override;
    bool getIsUsed(int index) override;
    bool setIsUsed(int index, bool used) override;
    std::string getCommentType(int index) override;
    bool setCommentType(int index, const std::string& simplifiedType) override;
    bool isChanged() override { return m_changed; }
    bool saveTemplate() override;
    std::string getCommentName(int index) override;

    // The template path: the user data directory followed by "cmt.xml".
    static std::string templatePath();

protected:
    virtual void reloadDaObColumnProperty();
    virtual void saveDaObColumnProperty();
    virtual std::string getSimplifyDataType(const std::string& stored);
    virtual std::string getComplexDataType(const std::string& simplified);

private:
    int row(int index) const { return m_firstField ? index : index + 1; }
    bool validRow(int r) const;
    void changed();

    bool m_changed = false;
    int m_selected = 0;
    bool m_firstField;
    int m_mode = 1;
    std::string m_unitType;
    DBConnection* m_connection;
    CCommentConfigClientInterface* m_client = nullptr;
    std::unique_ptr<DataTable> m_list;
    std::vector<std::string> m_unitTexts;
    std::vector<std::string> m_unitNames;
    std::vector<std::string> m_types;
};

// The texts of the comment dialogs and questions.
namespace commenttext {
std::string text(unsigned id);
inline constexpr unsigned kText = 40152;
inline constexpr unsigned kNumber = 40151;
inline constexpr unsigned kDatabaseBusy = 40082;
}  // namespace commenttext
