#pragma once
// The message-box answerer of the running program: a Qt message box, modal, over the
// window that the parent provider names (none before the main window exists).

#include <functional>
#include <string>

#include "platform/MessageBox.h"

class QWidget;

namespace platform {

class QtMessageBoxAnswerer : public MessageBoxInterface {
public:
    using ParentProvider = std::function<QWidget*()>;

    // `defaultCaption` titles boxes that bring no caption of their own.
    explicit QtMessageBoxAnswerer(std::string defaultCaption, ParentProvider parent = nullptr)
        : m_caption(std::move(defaultCaption)), m_parent(std::move(parent)) {}

    MessageAnswer show(const MessageRequest& request) override;

private:
    std::string m_caption;
    ParentProvider m_parent;
};

}  // namespace platform
