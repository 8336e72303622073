#pragma once
// Answers the program's message boxes from a script and records what was asked.

#include <deque>
#include <functional>
#include <vector>

#include "platform/MessageBox.h"

namespace testsupport {

class ScriptedMessageBox : public platform::MessageBoxInterface {
public:
    explicit ScriptedMessageBox(std::deque<platform::MessageAnswer> answers = {}) : m_answers(std::move(answers)) {
        m_previous = platform::setMessageBoxAnswerer(this);
    }
    ~ScriptedMessageBox() override { platform::setMessageBoxAnswerer(m_previous); }
    ScriptedMessageBox(const ScriptedMessageBox&) = delete;
    ScriptedMessageBox& operator=(const ScriptedMessageBox&) = delete;

    // The next scripted answer; the safe answer once the script is used up.
    platform::MessageAnswer show(const platform::MessageRequest& request) override {
        asked.push_back(request);
        if (whileAsked) whileAsked(request);
        if (m_answers.empty()) return platform::safeAnswer(request.buttons);
        auto a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::vector<platform::MessageRequest> asked;
    // Runs while the user reads a message, before the answer (what another program does meanwhile).
    std::function<void(const platform::MessageRequest&)> whileAsked;

private:
    std::deque<platform::MessageAnswer> m_answers;
    platform::MessageBoxInterface* m_previous = nullptr;
};

}  // namespace testsupport
