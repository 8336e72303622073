#pragma once
// Command ids and their handlers.
//
// Every menu item and toolbar button carries the program's command id. A command target
// keeps a table of handlers by id or id range; a window routes a command through a chain of
// targets (the active view, its document, the frame, the application) until one handles it.
// Before a menu opens, each item's state is asked the same way: the first target with an
// update handler for the id decides; without one the item is enabled exactly when some
// target of the chain has a command handler for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using CommandId = std::uint32_t;

// What an update handler may set for one command; unset fields keep the item as it is.
struct CommandState {
    CommandId id = 0;
    bool enabled = true;
    std::optional<bool> checked;
    bool radio = false;  // a set check mark is drawn as a radio mark
    std::optional<std::string> text;
    std::optional<bool> visible;  // false takes the item out of its menu

    void enable(bool on) { enabled = on; }
    void show(bool on) { visible = on; }
    void setCheck(bool on) { checked = on; }
    void setRadio(bool on) {
        checked = on;
        radio = true;
    }
    void setText(std::string t) { text = std::move(t); }
};

class CommandTarget {
public:
    using Handler = std::function<void(CommandId id)>;
    using UpdateHandler = std::function<void(CommandState& state)>;

    virtual ~CommandTarget() = default;

    void onCommand(CommandId id, Handler handler) { onCommandRange(id, id, std::move(handler)); }
    void onCommandRange(CommandId first, CommandId last, Handler handler);
    void onUpdate(CommandId id, UpdateHandler handler) { onUpdateRange(id, id, std::move(handler)); }
    void onUpdateRange(CommandId first, CommandId last, UpdateHandler handler);

    // Runs the command handler of `id`; false when this target has none.
    virtual bool runCommand(CommandId id);
    // Runs the update handler of `state.id`; false when this target has none.
    virtual bool runUpdate(CommandState& state);
    virtual bool hasCommand(CommandId id) const;

private:
    struct Entry {
        CommandId first;
        CommandId last;
        Handler handler;
        UpdateHandler update;
    };
    const Entry* find(CommandId id, bool update) const;
    std::vector<Entry> m_entries;
};

// Routes through `chain` in order (null entries are skipped). True when a target handled it.
bool routeCommand(const std::vector<CommandTarget*>& chain, CommandId id);
// Fills `state` from the chain as described above.
void routeUpdate(const std::vector<CommandTarget*>& chain, CommandState& state);

}  // namespace platform
