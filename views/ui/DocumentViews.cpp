/*
 * Creates the widget for a view type and fits the program's multiple-document window to the
 * interface the windows manager works through. The adapter caches no window or document: it asks
 * the frame window for the active child and the template for the open documents at the time of
 * each call, so its answers follow the user's clicks. The two callbacks handed to the factory
 * carry the next view type out and the opening path in, and either may be empty.
 */
#include "views/ui/DocumentViews.h"

#include <QMdiArea>

#include "platform/ui/DocTemplate.h"
#include "platform/ui/MdiFrame.h"
#include "views/ViewInterface.h"
#include "views/ui/FullscreenView.h"
#include "views/ui/ListView.h"
#include "views/ui/SummaryView.h"

// The target is cleared first, so it stays null for the summary and fullscreen views and on every
// failure; only the list view sets it. A document without the data document interface gives null,
// as does an unlisted type such as 2. The widget has no parent yet, so the caller has to place it
// or delete it.
QWidget* createDocumentView(int viewType, platform::Document& document, platform::CommandTarget*& target) {
    target = nullptr;
    auto* doc = dynamic_cast<CZynMFCDocInterface*>(&document);
    if (!doc) return nullptr;
    switch (viewType) {
        case ViewKindList: {
            auto* view = new CZyntharViewList(*doc);
            target = view;
            return view;
        }
        case ViewKindSummary: return new CZyntharViewSummary(*doc);
        case ViewKindFullscreen: return new CZyntharViewFullscreen(*doc);
        default: return nullptr;
    }
}

namespace {

// Keeps references to the template and the window, so both must outlive the host.
class MdiWindowsHost : public WindowsHostInterface {
public:
    MdiWindowsHost(platform::MultiDocTemplate& documents, platform::MdiFrameWindow& window,
                   std::function<void(int)> setNextViewType, std::function<std::string()> openingPath)
        : m_documents(documents), m_window(window), m_setNextViewType(std::move(setNextViewType)),
          m_openingPath(std::move(openingPath)) {}

    platform::Document* activeDocument() override {
        platform::MdiChildFrame* child = m_window.activeChildFrame();
        return child ? child->document() : nullptr;
    }
    // Null has two meanings here: no active child, or a child whose view lacks this interface.
    // hasActiveChild tells the two apart.
    CZynDocViewInterface* activeView() override {
        platform::MdiChildFrame* child = m_window.activeChildFrame();
        return child ? dynamic_cast<CZynDocViewInterface*>(child->view()) : nullptr;
    }
    bool hasActiveChild() override { return m_window.activeChildFrame() != nullptr; }
    std::vector<platform::Document*> documents() override { return m_documents.documents(); }
    void setNextViewType(int viewType) override {
        // Calling an empty std::function throws, hence the test; without a callback the request is
        // dropped.
        if (m_setNextViewType) m_setNextViewType(viewType);
    }
    void newWindow(platform::Document& document) override { (void)m_documents.createFrame(document, true); }
    void closeDocument(platform::Document& document) override {
        // Closes without asking, as the document's own close does.
        for (platform::MdiChildFrame* frame : m_documents.framesOf(document)) delete frame;
    }
    void postCommand(std::uint32_t id) override { m_window.postCommand(id); }
    void showActiveChild(int command) override {
        platform::MdiChildFrame* child = m_window.activeChildFrame();
        if (!child) return;
        // -1 toggles between maximised and normal, 3 maximises, and any other command restores the
        // normal size.
        const bool maximise = command == -1 ? !child->isMaximized() : command == 3;
        if (maximise) {
            child->showMaximized();
        } else {
            child->showNormal();
        }
    }
    std::string openingPath() override { return m_openingPath ? m_openingPath() : std::string(); }
    std::pair<int, int> clientAreaSize() override {
        const QMdiArea* area = m_window.mdiArea();
        if (!area) return {0, 0};
        // The viewport is the part of the area in which child windows lie, without frame and
        // scroll bars.
        const QSize size = area->viewport() ? area->viewport()->size() : area->size();
        return {size.width(), size.height()};
    }

private:
    platform::MultiDocTemplate& m_documents;
    platform::MdiFrameWindow& m_window;
    std::function<void(int)> m_setNextViewType;
    std::function<std::string()> m_openingPath;
};

}  // namespace

std::unique_ptr<WindowsHostInterface> makeMdiWindowsHost(platform::MultiDocTemplate& documents,
                                                         platform::MdiFrameWindow& window,
                                                         std::function<void(int viewType)> setNextViewType,
                                                         std::function<std::string()> openingPath) {
    return std::make_unique<MdiWindowsHost>(documents, window, std::move(setNextViewType), std::move(openingPath));
}
