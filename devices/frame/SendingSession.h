#pragma once
// The name under which a control's imports are dispatched: a session of the database file that
// only sends data-change events and takes none (the dispatch passes its own events by). A
// control that takes no events owns one instead of being a session itself.

#include <functional>
#include <string>
#include <utility>

#include "model/ModelSession.h"

class SendingSession final : public ZynModelSessionInterface {
public:
    // `name`: the database file the imports go into ("" while there is none).
    explicit SendingSession(std::function<std::string()> name) : m_name(std::move(name)) {}
    std::string getSessionName() override { return m_name ? m_name() : std::string(); }
    void reload(DataEvent*) override {}
    ZynDocSessionInterface* getDocSession() override { return nullptr; }

private:
    std::function<std::string()> m_name;
};
