#pragma once
// The document of a multiple-document window: one opened file, its path and title, and the
// commands it handles while one of its windows is active. Its windows belong to the window
// layer; they hear of title changes through the title observer.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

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

    // The object of type T that others keep with the document (one per type), made at the
    // first ask and ended with the document.
    template <typename T>
    T& attachment() {
        std::shared_ptr<void>& slot = m_attachments[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

private:
    std::string m_path;
    std::string m_title;
    TitleObserver m_titleObserver;
    std::map<std::type_index, std::shared_ptr<void>> m_attachments;
};

}  // namespace platform
