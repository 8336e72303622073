#pragma once
// The process-wide holder of the access level, the language, the expert password digest,
// the run flags and the path of the program's view descriptions; observers hear of
// access-level changes.
//
// The database handler and the database facade's language belong to other layers; the
// application object hands the controller an AppControlerWiring for them when it makes it.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/Singleton.h"

class CNLSHelperInterface;

class AppControlerObserverInterface {
public:
    virtual ~AppControlerObserverInterface() = default;
    virtual void onAccessLevelChanged() = 0;
};

class AppControler {
public:
    virtual ~AppControler() = default;
    virtual std::string getViewDescriptorPath() = 0;
    virtual bool getFlag(int id) = 0;
    virtual void setFlag(int id) = 0;
    virtual void clearFlag(int id) = 0;
    virtual void setLanguage(const std::string& language) = 0;
    virtual std::string getLanguage() = 0;
    virtual int getAccessLevel() = 0;
    virtual void setAccessLevel(int level) = 0;
    virtual std::string getExpertPassword() = 0;
    virtual void setExpertPassword(const std::string& digest) = 0;
    virtual void addObserver(AppControlerObserverInterface* observer) = 0;
    virtual void removeObserver(AppControlerObserverInterface* observer) = 0;
};

struct AppControlerWiring {
    // Creates the database handler singleton with the code-page helper if it is not there.
    std::function<void(CNLSHelperInterface*)> createDatabaseHandler;
    // Passes the running language to the database facade.
    std::function<void(const std::string&)> setFacadeLanguage;
};

class ZynAppControler : public AppControler, public Singleton<ZynAppControler> {
public:
    // Flag 0: the go-ahead of a running import or calculation.
    static constexpr int FlagGoAhead = 0;

    explicit ZynAppControler(CNLSHelperInterface* helper = nullptr, AppControlerWiring wiring = {});
    ~ZynAppControler() override = default;

    // "Views.xml" in the user data directory (copied there from the program directory).
    std::string getViewDescriptorPath() override { return m_viewDescriptorPath; }
    bool getFlag(int id) override;
    void setFlag(int id) override { m_flags[id] = true; }
    void clearFlag(int id) override { m_flags[id] = false; }
    // Stores a new language for the next start (the running one stays); an unknown name
    // is logged and thrown.
    void setLanguage(const std::string& language) override;
    std::string getLanguage() override { return m_language; }
    int getAccessLevel() override { return m_accessLevel; }
    // 30000 is kept as 20000; a change writes "accesslevel" and tells the observers.
    void setAccessLevel(int level) override;
    std::string getExpertPassword() override;
    // In the ini store's memory only; the caller saves the store.
    void setExpertPassword(const std::string& digest) override;
    // A new observer is told the current level at once.
    void addObserver(AppControlerObserverInterface* observer) override;
    void removeObserver(AppControlerObserverInterface* observer) override;

    bool hasFlag(int id) const { return m_flags.count(id) > 0; }

private:
    AppControlerWiring m_wiring;
    std::string m_viewDescriptorPath;
    std::map<int, bool> m_flags;
    int m_accessLevel = 40000;
    std::string m_language;
    std::vector<AppControlerObserverInterface*> m_observers;
};
