// The display back-end of the stage and screen tests: counts the hand-overs instead of
// driving a panel. Its size is FAKE_DISP_W x FAKE_DISP_H, set per test target.
#pragma once
#include <atomic>

// Number of times the display layer took and gave back the panel.
extern std::atomic<int> disp_inits, disp_exits;
