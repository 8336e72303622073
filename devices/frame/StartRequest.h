#pragma once
// A measurement the main frame asked for: its type, and whether it waits for the device to be
// connected (the automatic start).

struct StartRequest {
    bool autoStartPending = false;
    int requestedType = -1;  // -1 none; 0 and 1 attended, 2 from the serial log port
};
