#pragma once
// The program's document template and its MDI child frame.
//
// The template opens every database it is asked for and lets the main frame choose the path
// that is really opened; a device data file makes no document, it goes to the template's
// import. A child frame shows the view class of the view type that was asked for right
// before it was made.

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/DocTemplate.h"

class QWidget;

// View types of the windows manager.
enum ViewType : int { ViewList = 1, ViewXY = 2, ViewSummary = 3, ViewFullscreen = 4, ViewFishTank = 5, ViewAlarmDisplay = 6 };

// The view class a frame makes for a view type: 1, 2, 4, 5 and 6 their own, every other
// value (0 included) the summary view.
ViewType viewClassOf(int viewType);

// A view: its widget (owned by the frame) and its command target, if it has one.
struct ViewParts {
    QWidget* widget = nullptr;
    platform::CommandTarget* target = nullptr;
};
using ViewFactory = std::function<ViewParts(platform::Document& document)>;

// The factory of a view class; the summary view's factory also serves classes that have
// none yet. Null removes it.
void registerViewClass(ViewType viewClass, ViewFactory factory);
bool hasViewClass(ViewType viewClass);

class CChildFrame : public platform::MdiChildFrame {
public:
    // Makes the view of the view type's class.
    CChildFrame(platform::Document& document, int viewType);

    int getViewType() const { return viewType(); }
};

class CMainFrame;

class CZyntharMultiDocTemplate : public platform::MultiDocTemplate {
public:
    using RecentFileRemover = std::function<void(const std::string& path)>;
    using DeviceFileImport = std::function<void(const std::string& path)>;

    explicit CZyntharMultiDocTemplate(DocumentFactory documents);

    // Every path is "yes, attempt as a foreign type"; no document is reported as open.
    static constexpr int kMatchConfidence = 3;
    int MatchDocType(const std::string& path, platform::Document** match) const;

    // The frame decides the path to open; when it chose another one, the requested path
    // leaves the recent-file list. A device data file is handed to the import (no document
    // is made for it) and gives null.
    platform::Document* openDocumentFile(const std::string& path, bool addToRecent, bool makeVisible) override;

    // The view type of the next frame; set right before a frame is asked for, taken (and
    // cleared) by that frame.
    void setNextViewType(int viewType) { m_nextViewType = viewType; }
    int pendingViewType() const { return m_nextViewType; }

    void setMainFrame(CMainFrame* frame);
    void setRecentFileRemover(RecentFileRemover remover) { m_removeRecent = std::move(remover); }
    void setDeviceFileImport(DeviceFileImport import) { m_importDeviceFile = std::move(import); }

private:
    CMainFrame* m_mainFrame = nullptr;
    RecentFileRemover m_removeRecent;
    DeviceFileImport m_importDeviceFile;
    int m_nextViewType = 0;
};
