/*
 * Handlers of both kinds sit in one table in registration order, and a lookup takes the first
 * entry that fits. Routing asks the targets of the chain in turn and stops at the first that
 * answers, so order decides in both places.
 */
#include "platform/Commands.h"

namespace platform {

void CommandTarget::onCommandRange(CommandId first, CommandId last, Handler handler) {
    m_entries.push_back(Entry{first, last, std::move(handler), nullptr});
}

void CommandTarget::onUpdateRange(CommandId first, CommandId last, UpdateHandler handler) {
    m_entries.push_back(Entry{first, last, nullptr, std::move(handler)});
}

const CommandTarget::Entry* CommandTarget::find(CommandId id, bool update) const {
    for (const Entry& e : m_entries) {
        if (id < e.first || id > e.last) continue;
        // An entry of the other kind is passed over and the search goes on. With a range 10 to 20
        // registered before a handler for 15, the range gets 15.
        if (update ? static_cast<bool>(e.update) : static_cast<bool>(e.handler)) return &e;
    }
    return nullptr;
}

bool CommandTarget::runCommand(CommandId id) {
    const Entry* e = find(id, false);
    if (!e) return false;
    // A copy: the handler may change this target's table.
    Handler h = e->handler;
    h(id);
    return true;
}

bool CommandTarget::runUpdate(CommandState& state) {
    const Entry* e = find(state.id, true);
    if (!e) return false;
    UpdateHandler h = e->update;
    h(state);
    return true;
}

bool CommandTarget::hasCommand(CommandId id) const { return find(id, false) != nullptr; }

bool routeCommand(const std::vector<CommandTarget*>& chain, CommandId id) {
    for (CommandTarget* t : chain) {
        if (t && t->runCommand(id)) return true;
    }
    return false;
}

void routeUpdate(const std::vector<CommandTarget*>& chain, CommandState& state) {
    for (CommandTarget* t : chain) {
        if (t && t->runUpdate(state)) return;
    }
    bool handled = false;
    for (CommandTarget* t : chain) handled = handled || (t && t->hasCommand(state.id));
    // Overwrites whatever the caller had put in enabled; the other fields stay untouched.
    state.enabled = handled;
}

}  // namespace platform
