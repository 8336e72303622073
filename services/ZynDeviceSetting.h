#pragma once
// One device unit's XML settings file ("kv.xml", "mnd.xml", ...): single parameters and
// named value-key maps. Changes collect in memory; save() splices the changed elements
// into the file's text, so the rest of the file and its layout stay as they are.

#include <map>
#include <memory>
#include <set>
#include <string>

#include "DBCommon/Variant.h"

class CNLSHelperInterface;
class XmlDocument;
class XmlElement;

class DeviceSettingInterface {
public:
    virtual ~DeviceSettingInterface() = default;
    virtual void setSingleParameter(const std::string& name, const Variant& value) = 0;
    virtual void delSingleParameter(const std::string& name) = 0;
    virtual Variant getSingleParameter(const std::string& name) = 0;
    virtual bool hasSingleParameter(const std::string& name) = 0;
    virtual void setVarKeyDataMapParam(const std::string& name, const ParamSet& map) = 0;
    virtual ParamSet getVarKeyDataMapParam(const std::string& name) = 0;
    virtual bool hasVarKeyDataMapParam(const std::string& name) = 0;
    virtual bool save() = 0;
    virtual bool load(const std::string& path) = 0;
    virtual bool isFileLoaded() = 0;
};

class ZynDeviceSetting : public DeviceSettingInterface {
public:
    // Reads the file (a missing or unreadable one leaves the sets empty).
    ZynDeviceSetting(const std::string& path, CNLSHelperInterface* converter);
    ~ZynDeviceSetting() override;

    // The process-wide object of "mnd.xml" in the user data directory.
    static ZynDeviceSetting* getInstance(CNLSHelperInterface* converter = nullptr);
    static void deleteInstance();
    // The process-wide object of the tox-test file, made from its first caller's path.
    static ZynDeviceSetting* getVQInstance(const std::string& path, CNLSHelperInterface* converter = nullptr);
    static void deleteVQInstance();

    void setSingleParameter(const std::string& name, const Variant& value) override;
    void delSingleParameter(const std::string& name) override;
    Variant getSingleParameter(const std::string& name) override;
    bool hasSingleParameter(const std::string& name) override;
    void setVarKeyDataMapParam(const std::string& name, const ParamSet& map) override;
    ParamSet getVarKeyDataMapParam(const std::string& name) override;
    bool hasVarKeyDataMapParam(const std::string& name) override;
    // Writes the pending changes and reads the file again. False when a change could not
    // be written: the file's lock was taken, the file was not read (locked, unreadable or
    // not parsable) so writing would lose its content, or no place was found for it. The
    // changes that were not written stay pending and in memory.
    bool save() override;
    // Reads and parses the file; true when it parsed (a missing file parses as empty).
    bool load(const std::string& path) override;
    bool isFileLoaded() override { return m_fileLoaded; }

    const std::string& getText() const { return m_text; }

private:
    enum class Write { Done, NoPlace, Failed };

    void readText();
    void parseKonfigDatei();
    void loadSets();
    Write writeSingle(const std::string& name, const Variant& value);
    Write writeMap(const std::string& name, const ParamSet& map);
    Write removeSingle(const std::string& name);
    Write splice(std::size_t begin, std::size_t end, const std::string& insert);
    Write saveAndReparse(const std::string& text);
    const XmlElement* findSingle(const std::string& name, const XmlElement** section,
                                 const XmlElement** last) const;

    std::set<std::string> m_pendingSets;
    std::set<std::string> m_pendingDeletes;
    std::set<std::string> m_pendingMaps;
    std::unique_ptr<XmlElement> m_root;
    std::unique_ptr<XmlDocument> m_document;
    std::string m_text;
    std::string m_path;
    bool m_fileLoaded = false;
    bool m_textFromFile = false;  // the text is the file's (or there is no file)
    bool m_parsed = false;
    bool m_converting = false;  // a converted text is being stored: no second conversion
    ParamSet m_params;
    std::map<std::string, ParamSet> m_maps;
    CNLSHelperInterface* m_converter;
};
