#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {
std::atomic<MessageBoxInterface*> g_answerer{nullptr};
}

MessageBoxInterface* setMessageBoxAnswerer(MessageBoxInterface* answerer) { return g_answerer.exchange(answerer); }

MessageBoxInterface* messageBoxAnswerer() { return g_answerer.load(); }

MessageAnswer safeAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::Ok: return MessageAnswer::Ok;
        case MessageButtons::YesNo: return MessageAnswer::No;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
        case MessageButtons::RetryCancel: return MessageAnswer::Cancel;
    }
    return MessageAnswer::Cancel;
}

MessageAnswer showMessage(const MessageRequest& request) {
    if (MessageBoxInterface* a = g_answerer.load()) return a->show(request);
    std::fprintf(stderr, "%s%s%s\n", request.caption.c_str(), request.caption.empty() ? "" : ": ",
                 request.text.c_str());
    return safeAnswer(request.buttons);
}

}  // namespace platform
