#pragma once
// The one place where the program asks the user a question or shows a message.
//
// The shell installs an answerer that shows a Qt message box; tests install a scripted one.
// Without an answerer the message goes to standard error and the safe answer is given:
// Ok for a plain message, Cancel or No for a question.

#include <string>

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

struct MessageRequest {
    std::string text;
    std::string caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    // A notice with Ok only that does not hold the program (it may run unattended): shown
    // without waiting for the answer, which is Ok. One that comes while a message waits for
    // its answer is shown once that has one, never over it.
    bool modeless = false;
};

class MessageBoxInterface {
public:
    virtual ~MessageBoxInterface() = default;
    virtual MessageAnswer show(const MessageRequest& request) = 0;
};

// Installs the answerer (not owned; null removes it) and returns the previous one.
MessageBoxInterface* setMessageBoxAnswerer(MessageBoxInterface* answerer);
MessageBoxInterface* messageBoxAnswerer();

// The answer given when nobody can be asked.
MessageAnswer safeAnswer(MessageButtons buttons);

MessageAnswer showMessage(const MessageRequest& request);
inline MessageAnswer showMessage(const std::string& text, MessageIcon icon = MessageIcon::None,
                                 MessageButtons buttons = MessageButtons::Ok) {
    return showMessage(MessageRequest{text, std::string(), icon, buttons});
}
// A modeless notice (see MessageRequest::modeless).
inline void showNotice(const std::string& text, MessageIcon icon = MessageIcon::Information) {
    (void)showMessage(MessageRequest{text, std::string(), icon, MessageButtons::Ok, true});
}

}  // namespace platform
