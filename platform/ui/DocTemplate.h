#pragma once
// Documents and their MDI windows.
//
// A document template makes a document for a file, opens it and shows it in a child frame
// of the main window; a document lives as long as it has frames. Which document class and
// which frame (with which view) are made is left to the template's two factories.

#include <QMdiSubWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Document.h"

namespace platform {

class MdiFrameWindow;
class MultiDocTemplate;

class MdiChildFrame : public QMdiSubWindow {
public:
    MdiChildFrame(Document& document, int viewType);
    ~MdiChildFrame() override;

    Document* document() const { return m_document; }
    int viewType() const { return m_viewType; }

    // The view shown in the frame (owned by the frame) and its command target, if it has one.
    void setView(QWidget* view, CommandTarget* target);
    QWidget* view() const { return widget(); }
    CommandTarget* viewTarget() const { return m_viewTarget; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class MultiDocTemplate;
    Document* m_document;
    int m_viewType;
    CommandTarget* m_viewTarget = nullptr;
    MultiDocTemplate* m_template = nullptr;
    bool m_closed = false;  // its close was accepted; deleted later
};

class MultiDocTemplate {
public:
    using DocumentFactory = std::function<std::unique_ptr<Document>()>;
    // Makes a frame with its view for the document; null when it cannot.
    using FrameFactory = std::function<MdiChildFrame*(Document& document)>;
    using RecentFileHook = std::function<void(const std::string& path)>;

    MultiDocTemplate(DocumentFactory documents, FrameFactory frames);
    virtual ~MultiDocTemplate();
    MultiDocTemplate(const MultiDocTemplate&) = delete;
    MultiDocTemplate& operator=(const MultiDocTemplate&) = delete;

    // The main window the frames go into; none means no document can be shown.
    void attachFrameWindow(MdiFrameWindow* frame) { m_window = frame; }
    MdiFrameWindow* frameWindow() const { return m_window; }
    void setRecentFileHook(RecentFileHook hook) { m_recentFileHook = std::move(hook); }

    // Makes a document, opens the file in it and shows it in a new frame. Null when the
    // document refused the file (it is then discarded) or no frame could be made.
    virtual Document* openDocumentFile(const std::string& path, bool addToRecent, bool makeVisible);
    // Makes an empty document (File, New) and shows it in a new frame; null when the document
    // refused (it is then discarded). A path the document took goes to the recent files.
    Document* openNewDocument(bool makeVisible);
    // Another frame for an open document.
    MdiChildFrame* createFrame(Document& document, bool makeVisible = true);

    std::vector<Document*> documents() const;
    std::vector<MdiChildFrame*> framesOf(const Document& document) const;
    // Closes every frame and document without asking.
    void closeAllDocuments();

private:
    friend class MdiChildFrame;
    Document* adopt(std::unique_ptr<Document> doc, bool addToRecent, bool makeVisible);
    bool canClose(MdiChildFrame& frame);
    void frameDestroyed(MdiChildFrame& frame);
    void retitle(const Document& document);

    DocumentFactory m_documentFactory;
    FrameFactory m_frameFactory;
    RecentFileHook m_recentFileHook;
    MdiFrameWindow* m_window = nullptr;
    std::vector<std::unique_ptr<Document>> m_documents;
    std::vector<MdiChildFrame*> m_frames;
};

}  // namespace platform
