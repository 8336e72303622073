#pragma once
// The document of a multiple-document window: one opened file, its path and title, and the
// commands it handles while one of its windows is active. Its windows belong to the window
// layer; they hear of title changes through the title observer.

#include <functional>
#include <string>

#include "platform/Commands.h"

namespace platform {

class Document : public CommandTarget {
public:
    using TitleObserver = std::function<void(const std::string& title)>;

    ~Document() override = default;

    // An empty document; false refuses it.
    virtual bool onNewDocument() { return true; }
    // Opens the file; false refuses it (the document is then discarded unseen).
    virtual bool onOpenDocument(const std::string& path) = 0;
    // Whether the window of the given view type may close; `lastView` when it is the
    // document's last window, which closes the document.
    virtual bool canCloseFrame(int viewType, bool lastView) { return true; }

    // Stores the path and makes its file name the title.
    virtual void setPathName(const std::string& path);
    const std::string& getPathName() const { return m_path; }
    virtual void setTitle(const std::string& title);
    const std::string& getTitle() const { return m_title; }

    void setTitleObserver(TitleObserver observer) { m_titleObserver = std::move(observer); }

private:
    std::string m_path;
    std::string m_title;
    TitleObserver m_titleObserver;
};

}  // namespace platform
