/*
 * Opens databases for the main frame and builds the view inside each child frame. A path passes
 * the device-data test, then the check for a file held by another program, then the frame's choice
 * of path, before the base template makes the document. The view type set beforehand travels
 * separately: the next child frame takes it, and it selects a factory from the one table the whole
 * process shares.
 */
#include "shell/DocTemplate.h"

#include <QWidget>
#include <filesystem>
#include <map>
#include <utility>

#include "model/ZynDBHandler.h"
#include "shell/MainFrame.h"
#include "shell/ShellController.h"

namespace {

std::map<ViewType, ViewFactory>& viewFactories() {
    // Made on first use, so a view class can be registered even during static initialisation.
    static std::map<ViewType, ViewFactory> factories;
    return factories;
}

ViewParts makeView(ViewType viewClass, platform::Document& document) {
    auto& factories = viewFactories();
    auto it = factories.find(viewClass);
    // A fish-tank view without a factory becomes the summary view; if that has none either, the
    // frame gets an empty widget without a command target.
    if (it == factories.end()) it = factories.find(ViewSummary);
    if (it == factories.end()) return {new QWidget, nullptr};
    return it->second(document);
}

}  // namespace

ViewType viewClassOf(int viewType) {
    switch (viewType) {
        case ViewList:
        case ViewXY:
        case ViewFullscreen:
        case ViewFishTank:
        case ViewAlarmDisplay: return static_cast<ViewType>(viewType);
        default: return ViewSummary;
    }
}

bool hasViewClass(ViewType viewClass) { return viewFactories().count(viewClass) != 0; }

void registerViewClass(ViewType viewClass, ViewFactory factory) {
    if (factory) {
        viewFactories()[viewClass] = std::move(factory);
    } else {
        viewFactories().erase(viewClass);
    }
}

CChildFrame::CChildFrame(platform::Document& document, int viewType) : platform::MdiChildFrame(document, viewType) {
    ViewParts view = makeView(viewClassOf(viewType), document);
    setView(view.widget, view.target);
}

CZyntharMultiDocTemplate::CZyntharMultiDocTemplate(DocumentFactory documents)
    : platform::MultiDocTemplate(std::move(documents),
                                 [this](platform::Document& doc) -> platform::MdiChildFrame* {
                                     // Taken and set back to 0, so a frame made without a new
                                     // request shows the summary view.
                                     return new CChildFrame(doc, std::exchange(m_nextViewType, 0));
                                 }) {}

int CZyntharMultiDocTemplate::MatchDocType(const std::string&, platform::Document** match) const {
    if (match) *match = nullptr;
    return kMatchConfidence;
}

void CZyntharMultiDocTemplate::setMainFrame(CMainFrame* frame) {
    m_mainFrame = frame;
    attachFrameWindow(frame);
}

platform::Document* CZyntharMultiDocTemplate::openDocumentFile(const std::string& path, bool addToRecent,
                                                              bool makeVisible) {
    // A device data file is imported, never opened as a database: no document is made for it.
    if (CShellController::fileKind(path) == FileKind::DeviceData) {
        if (m_importDeviceFile) m_importDeviceFile(path);
        return nullptr;
    }
    // A database another program holds is busy: the user may try again or give up, before the
    // new document (and the choice of its first view) reads the file.
    std::error_code ec;
    // An empty path or a file not found skips the check; with the error code, a failing lookup
    // counts as not found instead of throwing.
    if (!path.empty() && std::filesystem::exists(path, ec) &&
        checkWhileHeldAsking(*ZynDBHandler::getInstance(), path) == DatabaseCheck::Held) {
        return nullptr;
    }
    std::string toOpen = path;
    if (m_mainFrame && !path.empty()) {
        std::string resolved = m_mainFrame->resolveOpenPath(path);
        if (!resolved.empty()) {
            toOpen = resolved;
            m_mainFrame->setOpeningPath(toOpen);
        }
    }
    platform::Document* doc = platform::MultiDocTemplate::openDocumentFile(toOpen, addToRecent, makeVisible);
    if (m_mainFrame) m_mainFrame->setOpeningPath(std::string());
    // Only after a document was made: a failed opening leaves the requested path in the list.
    if (doc && toOpen != path && m_removeRecent) m_removeRecent(path);
    return doc;
}
