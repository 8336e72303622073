#pragma once
// The keeper of the view descriptions: "Views.xml" in the user data directory, completed
// with the generated default views of every unit type when it is made.
//
// The descriptor holds the whole file text and its parsed tree. Every change is spliced into
// the newest text of the file and written back atomically (".bak", then rename) under the
// file's named lock; a file that is locked elsewhere, cannot be read or does not parse is
// never overwritten. A file that does not parse at start-up is kept aside under a new name.
//
// Default views are stored under their English names and handed out under the names of the
// active language; names of views the user made pass unchanged. All names are UTF-8.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/Singleton.h"
#include "views/ViewDescription.h"

class CNLSHelperInterface;
class XmlElement;

class ViewDescriptorInterface {
public:
    virtual ~ViewDescriptorInterface() = default;
    // The names of a unit type's views of a view type (every type for ""), in file order. A
    // name that equals an earlier one once localised is left out with a warning.
    virtual std::vector<std::string> getViews(const std::string& unitType, const std::string& viewType) = 0;
    // A new description of the named view; a view the file lacks gives the defaults.
    virtual std::unique_ptr<ViewDescription> getViewDescription(const std::string& unitType,
                                                                const std::string& viewType,
                                                                const std::string& name) = 0;
    virtual bool isDefaultView(const std::string& unitType, const std::string& viewType, const std::string& name) = 0;
    // Stores the description (reset: deletes it, or puts back the generated default view).
    // False when the file could not be written; the descriptor then still holds the change.
    virtual bool saveView(ViewDescriptionInterface& description, bool reset) = 0;
};

class ZynViewDescriptor : public ViewDescriptorInterface {
public:
    // Loads the file, sets a broken file aside, fills the default view names in the active
    // language and adds the default views the file lacks.
    ZynViewDescriptor(const std::string& path, CNLSHelperInterface* nls);
    ~ZynViewDescriptor() override;
    ZynViewDescriptor(const ZynViewDescriptor&) = delete;
    ZynViewDescriptor& operator=(const ZynViewDescriptor&) = delete;

    std::vector<std::string> getViews(const std::string& unitType, const std::string& viewType) override;
    std::unique_ptr<ViewDescription> getViewDescription(const std::string& unitType, const std::string& viewType,
                                                        const std::string& name) override;
    bool isDefaultView(const std::string& unitType, const std::string& viewType, const std::string& name) override;
    bool saveView(ViewDescriptionInterface& description, bool reset) override;

    // Reads the file into the held text and tree; throws when the text does not parse.
    virtual void parseKonfigDatei();
    // The text of one View element.
    virtual std::string toXml(ViewDescriptionInterface& description, bool isDefault);
    // Fills `description` with the default view of that unit type, view type and name (in
    // the active language or in English); throws for a name that is no default view.
    virtual void addDefaultView(const std::string& unitType, const std::string& viewType, const std::string& name,
                                ViewDescriptionInterface& description);
    // Appends the localised names of the unit type's default views of the view type.
    virtual void addDefaultViews(const std::string& unitType, const std::string& viewType,
                                 std::vector<std::string>& names);

    // The file text up to its first NUL byte; the empty document when the file cannot be
    // read or its lock is held elsewhere.
    std::string fgetstr(const std::string& path);
    bool hasView(const std::string& unitType, const std::string& viewType, const std::string& name);
    // Adds every default view the file lacks, in one write.
    bool insertMissingDefaultViews();
    // The complete set of default views, in the order they are added to the file.
    std::vector<std::unique_ptr<ViewDescription>> writeDefaultViews();

    const std::string& getPath() const { return m_path; }
    const std::string& getText() const { return m_text; }
    // Whether the last change reached the file.
    bool lastSaveWritten() const { return m_lastSaveWritten; }

    // Default view names: filled by the constructor in the language active at that moment.
    static void fillDefaultViewNames();
    static std::string getViewNameEnglish(const std::string& unitType, const std::string& viewType,
                                          const std::string& name);
    static std::string getViewNameLocalised(const std::string& unitType, const std::string& viewType,
                                            const std::string& name);
    static std::string getScaleTitleLocalised(const std::string& title);
    // Whether the name is the name of one of the unit type's default views of the view type in
    // any language the program carries.
    static bool isDefaultNameOfAnyLanguage(const std::string& unitType, const std::string& viewType,
                                           const std::string& name);

    // The parsed tree of a text (internal).
    struct Parsed;

    static constexpr const char* kEmptyDocument = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?><Views></Views>";

private:
    enum class FileState { Read, Missing, Unavailable };

    FileState readFile(std::string& text);
    void adopt(std::string text);
    void setBrokenFileAside();
    // Runs `edit` on the newest text of the file (or the held text when there is no file),
    // writes the result and keeps it. False when nothing was written.
    template <typename Edit>
    bool modify(Edit edit);
    bool writeFile(const std::string& text);
    std::string withNewView(const std::string& text, const XmlElement& root, const std::string& element) const;
    void readView(const XmlElement& view, const std::string& name, bool isDefault, ViewDescriptionInterface& d);

    std::string m_text;
    std::string m_path;
    std::unique_ptr<Parsed> m_parsed;
    CNLSHelperInterface* m_nls;
    bool m_lastSaveWritten = false;
};

// The program's descriptor of "Views.xml", made at first use. The application object sets the
// holder up with the file's path and the code-page helper and destroys it at shut-down.
class ProgramViews : public Singleton<ProgramViews> {
public:
    ProgramViews(std::string path, CNLSHelperInterface* nls);
    ~ProgramViews();
    ZynViewDescriptor* descriptor();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    CNLSHelperInterface* m_nls;
    std::unique_ptr<ZynViewDescriptor> m_descriptor;
};

// The program's descriptor; null while no ProgramViews is set up.
ZynViewDescriptor* programViewDescriptor();
