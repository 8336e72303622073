#include "platform/ui/DocTemplate.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QStyle>
#include <algorithm>

#include "platform/ui/MdiFrame.h"

namespace platform {

MdiChildFrame::MdiChildFrame(Document& document, int viewType) : m_document(&document), m_viewType(viewType) {}

MdiChildFrame::~MdiChildFrame() {
    // The view goes first: it may still look at its document.
    delete widget();
    if (m_template) m_template->frameDestroyed(*this);
}

void MdiChildFrame::setView(QWidget* view, CommandTarget* target) {
    setWidget(view);
    m_viewTarget = target;
}

void MdiChildFrame::closeEvent(QCloseEvent* event) {
    // Closed before (File > Close closes every window of its document): nothing to ask again.
    if (m_closed) {
        event->accept();
        return;
    }
    if (m_template && !m_template->canClose(*this)) {
        event->ignore();
        return;
    }
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    // Gone for the document from now on, though deleted only once the event loop has it.
    m_closed = true;
    deleteLater();
}

MultiDocTemplate::MultiDocTemplate(DocumentFactory documents, FrameFactory frames)
    : m_documentFactory(std::move(documents)), m_frameFactory(std::move(frames)) {}

MultiDocTemplate::~MultiDocTemplate() { closeAllDocuments(); }

Document* MultiDocTemplate::openDocumentFile(const std::string& path, bool addToRecent, bool makeVisible) {
    if (!m_window) return nullptr;
    std::unique_ptr<Document> doc = m_documentFactory();
    if (!doc || !doc->onOpenDocument(path)) return nullptr;
    doc->setPathName(path);
    return adopt(std::move(doc), addToRecent, makeVisible);
}

Document* MultiDocTemplate::openNewDocument(bool makeVisible) {
    if (!m_window) return nullptr;
    std::unique_ptr<Document> doc = m_documentFactory();
    if (!doc || !doc->onNewDocument()) return nullptr;
    const bool named = !doc->getPathName().empty();
    return adopt(std::move(doc), named, makeVisible);
}

Document* MultiDocTemplate::adopt(std::unique_ptr<Document> doc, bool addToRecent, bool makeVisible) {
    Document* d = doc.get();
    d->setTitleObserver([this, d](const std::string&) { retitle(*d); });
    m_documents.push_back(std::move(doc));
    if (addToRecent && m_recentFileHook) m_recentFileHook(d->getPathName());
    // A document without a frame would never close; it goes with the failed frame.
    if (!createFrame(*d, makeVisible)) {
        auto it = std::find_if(m_documents.begin(), m_documents.end(), [d](const auto& p) { return p.get() == d; });
        if (it != m_documents.end()) m_documents.erase(it);
        return nullptr;
    }
    return d;
}

MdiChildFrame* MultiDocTemplate::createFrame(Document& document, bool makeVisible) {
    if (!m_window) return nullptr;
    MdiChildFrame* frame = m_frameFactory(document);
    if (!frame) return nullptr;
    frame->m_template = this;
    m_frames.push_back(frame);
    QMdiArea* area = m_window->mdiArea();
    area->addSubWindow(frame);
    // A new window takes most of the area and is cascaded below the title of the previous
    // one, starting again at the top left where it would leave the visible area.
    if (area->width() > 100 && area->height() > 100) {
        frame->resize(area->size() * 0.7);
        const int step = std::max(frame->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, frame), 16);
        const int room = std::min(area->width() - frame->width(), area->height() - frame->height());
        const int places = std::max(room / step, 0) + 1;
        const int n = static_cast<int>(area->subWindowList().size()) - 1;
        frame->move(QPoint(1, 1) * ((n % places) * step));
    }
    retitle(document);
    if (makeVisible) {
        frame->show();
        area->setActiveSubWindow(frame);
    }
    return frame;
}

std::vector<Document*> MultiDocTemplate::documents() const {
    std::vector<Document*> out;
    for (const auto& d : m_documents) out.push_back(d.get());
    return out;
}

std::vector<MdiChildFrame*> MultiDocTemplate::framesOf(const Document& document) const {
    std::vector<MdiChildFrame*> out;
    for (MdiChildFrame* f : m_frames) {
        if (f->document() == &document) out.push_back(f);
    }
    return out;
}

void MultiDocTemplate::closeAllDocuments() {
    while (!m_frames.empty()) delete m_frames.back();
    m_documents.clear();
}

bool MultiDocTemplate::canClose(MdiChildFrame& frame) {
    // Frames closed before it (File > Close closes them one after another) do not count.
    const auto frames = framesOf(*frame.document());
    const bool last =
        std::none_of(frames.begin(), frames.end(), [&](const MdiChildFrame* f) { return f != &frame && !f->m_closed; });
    return frame.document()->canCloseFrame(frame.viewType(), last);
}

void MultiDocTemplate::frameDestroyed(MdiChildFrame& frame) {
    m_frames.erase(std::remove(m_frames.begin(), m_frames.end(), &frame), m_frames.end());
    Document* doc = frame.document();
    if (!framesOf(*doc).empty()) {
        retitle(*doc);
        return;
    }
    auto it = std::find_if(m_documents.begin(), m_documents.end(), [doc](const auto& p) { return p.get() == doc; });
    if (it != m_documents.end()) m_documents.erase(it);
}

void MultiDocTemplate::retitle(const Document& document) {
    auto frames = framesOf(document);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        std::string title = document.getTitle();
        if (frames.size() > 1) title += ":" + std::to_string(i + 1);
        frames[i]->setWindowTitle(QString::fromStdString(title));
    }
}

}  // namespace platform
