#pragma once
// The windows manager: opens, finds, activates and closes the views of the documents,
// chooses the view a document shows first, hands a new view the name of its view
// description, and remembers the online document (the one that receives the device's data).
//
// It works on the multiple-document window through a host that the shell attaches.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/Singleton.h"

class CZynDocViewInterface;
class CZynMFCDocInterface;
class CZynModelInterface;
class QELViewInterface;
class SQLiteDBConnection;
class ViewDescription;
class ViewDescriptionInterface;
class ZynDocSessionInterface;

namespace platform {
class Document;
}

// The multiple-document window as the manager uses it.
class WindowsHostInterface {
public:
    virtual ~WindowsHostInterface() = default;
    // The document of the active child frame, or null.
    virtual platform::Document* activeDocument() = 0;
    // The view of the active child frame, or null.
    virtual CZynDocViewInterface* activeView() = 0;
    virtual bool hasActiveChild() = 0;
    virtual std::vector<platform::Document*> documents() = 0;
    // The view type of the next window made.
    virtual void setNextViewType(int viewType) = 0;
    // Makes a further window of the document now, with a view of the next view type.
    virtual void newWindow(platform::Document& document) = 0;
    // Closes every window of the document, and so the document.
    virtual void closeDocument(platform::Document& document) = 0;
    // Runs the command once the event loop is back.
    virtual void postCommand(std::uint32_t id) = 0;
    // Shows the active child frame with the command; -1 toggles maximised and normal.
    virtual void showActiveChild(int command) = 0;
    // The path of the document being opened.
    virtual std::string openingPath() = 0;
    // Width and height of the main window's client area (0 without one).
    virtual std::pair<int, int> clientAreaSize() { return {0, 0}; }
};

class WindowsManagerInterface {
public:
    virtual ~WindowsManagerInterface() = default;
    virtual void prepareFirstView(CZynMFCDocInterface* document, const std::string& unitType) = 0;
    virtual std::string getCurrViewType() = 0;
    virtual bool createNewView(const std::string& viewType, const std::string& descriptionName,
                               CZynMFCDocInterface* document) = 0;
    virtual void closeOtherViews(CZynMFCDocInterface* document) = 0;
    virtual void onDocumentActivated(CZynMFCDocInterface* document) = 0;
    virtual void ensureSummaryView(CZynMFCDocInterface* document) = 0;
    virtual CZynMFCDocInterface* getActiveDocument() = 0;
    virtual QELViewInterface* getActiveQELView() = 0;
    virtual bool openViews(ViewDescriptionInterface& description) = 0;
    virtual bool activateMatchingView(ViewDescriptionInterface& description) = 0;
    virtual void openNewView(ViewDescriptionInterface& description, CZynMFCDocInterface* document) = 0;
    virtual bool activateExactView(ViewDescriptionInterface& description) = 0;
    virtual bool hasOnlySummaryView(CZynMFCDocInterface* document) = 0;
    virtual void showActiveChild(int command) = 0;
    virtual void closeViewsOfDocument(CZynMFCDocInterface* document) = 0;
    virtual bool isOnlineDocument(ZynDocSessionInterface* session) = 0;
    virtual ZynDocSessionInterface* getOnlineDocument() = 0;
    virtual SQLiteDBConnection* getOnlineConnection() = 0;
    virtual void releaseOnlineDocument(ZynDocSessionInterface* session) = 0;
    virtual bool isViewOpen(ViewDescriptionInterface& description) = 0;
    virtual void closeDocumentsWithPath(const std::string& path, CZynMFCDocInterface* keep) = 0;

    // View-type numbers and texts ("undef", "list", "xy", "summary", "fullscreen", "fishtank",
    // "alarmdisplay"); anything else is logged and thrown.
    static std::string ViewTypeToString(int viewType);
    static int StringToViewType(const std::string& text);
};

class ZynWindowsManager : public WindowsManagerInterface, public Singleton<ZynWindowsManager> {
public:
    static constexpr const char* kViewUndef = "ViewUndef";
    static constexpr std::uint32_t kDocumentReady = 33247;

    ZynWindowsManager() = default;
    ~ZynWindowsManager() override;

    // The host is owned; null detaches (nothing is then opened or closed).
    void setHost(std::unique_ptr<WindowsHostInterface> host);
    WindowsHostInterface* host() const { return m_host.get(); }

    void prepareFirstView(CZynMFCDocInterface* document, const std::string& unitType) override;
    std::string getCurrViewType() override;
    bool createNewView(const std::string& viewType, const std::string& descriptionName,
                       CZynMFCDocInterface* document) override;
    void closeOtherViews(CZynMFCDocInterface* document) override;
    void onDocumentActivated(CZynMFCDocInterface* document) override;
    void ensureSummaryView(CZynMFCDocInterface* document) override;
    CZynMFCDocInterface* getActiveDocument() override;
    QELViewInterface* getActiveQELView() override;
    bool openViews(ViewDescriptionInterface& description) override;
    bool activateMatchingView(ViewDescriptionInterface& description) override;
    void openNewView(ViewDescriptionInterface& description, CZynMFCDocInterface* document) override;
    bool activateExactView(ViewDescriptionInterface& description) override;
    bool hasOnlySummaryView(CZynMFCDocInterface* document) override;
    void showActiveChild(int command) override;
    void closeViewsOfDocument(CZynMFCDocInterface* document) override;
    bool isOnlineDocument(ZynDocSessionInterface* session) override;
    ZynDocSessionInterface* getOnlineDocument() override;
    SQLiteDBConnection* getOnlineConnection() override;
    void releaseOnlineDocument(ZynDocSessionInterface* session) override;
    bool isViewOpen(ViewDescriptionInterface& description) override;
    void closeDocumentsWithPath(const std::string& path, CZynMFCDocInterface* keep) override;

    // The description of the first view of a unit type (the first list view, else the first
    // XY view); null when there is none. An empty unit type means the model's.
    std::unique_ptr<ViewDescription> getBestViewDescription(CZynModelInterface* model, std::string unitType);

    // Views of the document whose unit type is `unitType`; -1 for a null document.
    int countViewsOfUnitType(CZynMFCDocInterface* document, const std::string& unitType);

private:
    std::string chooseFirstView(CZynModelInterface* model, const std::string& unitType);
    bool activateView(ViewDescriptionInterface& description, bool exact);
    template <typename Match>
    void closeViews(CZynMFCDocInterface* document, Match match);
    void closeViewsOfType(CZynMFCDocInterface* document, const std::string& viewType);
    CZynMFCDocInterface* toDocument(platform::Document* document) const;

    std::string m_currentName = kViewUndef;
    ZynDocSessionInterface* m_onlineDocument = nullptr;
    SQLiteDBConnection* m_onlineConnection = nullptr;
    std::unique_ptr<WindowsHostInterface> m_host;
};

// Opens a new window of the view class on the document (none for a document without views).
void openDocumentView(platform::Document& document, int viewType);

