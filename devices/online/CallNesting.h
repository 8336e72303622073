#pragma once
// A process-wide counter of calls that the message loop may nest (a measurement start, a tick
// of the step machine): it starts at -1, is raised while the call runs, and only the call that
// finds it at 0 goes on.

struct CallNesting {
    int& n;
    explicit CallNesting(int& counter) : n(counter) { ++n; }
    ~CallNesting() { --n; }
    CallNesting(const CallNesting&) = delete;
    CallNesting& operator=(const CallNesting&) = delete;
};
