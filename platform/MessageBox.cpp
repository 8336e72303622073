#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <utility>
#include <vector>

namespace platform {
namespace {
std::atomic<MessageBoxInterface*> g_answerer{nullptr};
// The messages of this thread that wait for their answer, and the notices that wait for them.
thread_local int t_asking = 0;
thread_local std::vector<MessageRequest> t_waitingNotices;

class Asking {
public:
    Asking() { ++t_asking; }
    ~Asking() { --t_asking; }
    Asking(const Asking&) = delete;
    Asking& operator=(const Asking&) = delete;
};
}  // namespace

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
    if (MessageBoxInterface* a = g_answerer.load()) {
        // One at a time: a notice never covers a message that waits for its answer; it comes
        // once that has one.
        if (request.modeless && t_asking > 0) {
            t_waitingNotices.push_back(request);
            return MessageAnswer::Ok;
        }
        if (request.modeless) return a->show(request);
        MessageAnswer answer = safeAnswer(request.buttons);
        {
            const Asking asking;
            answer = a->show(request);
        }
        if (t_asking == 0) {
            for (const MessageRequest& notice : std::exchange(t_waitingNotices, {})) (void)showMessage(notice);
        }
        return answer;
    }
    std::fprintf(stderr, "%s%s%s\n", request.caption.c_str(), request.caption.empty() ? "" : ": ",
                 request.text.c_str());
    return safeAnswer(request.buttons);
}

}  // namespace platform
