#pragma once
// How long a test waits for an event that must come: long enough for a machine busy with other
// work (a load of 10 and more), and spent in full only when the event never comes. Tests assert
// what happened and in which order, never how fast.

namespace testsupport {

inline constexpr int kEventBoundMs = 60000;

}  // namespace testsupport
