// The daemon's calibration hand-shake as tick scripts: per 100 ms pass the
// pending command and the module's status bytes go in; the byte sent on the
// line and the published calibration state come out. Each pass brings a new
// status frame unless it is marked SAME.
#include "htk_calib.h"
#include "htk_frame.h"
#include "htk_log_capture.h"

#include <gtest/gtest.h>
#include <vector>

struct pass_t {
    uint8_t cmd;       // pending command taken in this pass
    uint8_t status[4]; // echo, type, progress, error
    int send;          // byte sent on the line, -1 none
    uint8_t state;     // published calib_state
    int same = 0;      // SAME: no status frame arrived since the last pass
};

enum { IDLE = HTK_CALIB_IDLE, RUN = HTK_CALIB_RUNNING, OK = HTK_CALIB_SUCCESS, FAIL = HTK_CALIB_FAILED };
enum { SAME = 1 };

static std::vector<pass_t> repeat(pass_t p, int n) { return std::vector<pass_t>((size_t)n, p); }

static std::vector<pass_t> join(std::initializer_list<std::vector<pass_t>> parts)
{
    std::vector<pass_t> out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

static const int HOLD = HTK_RESULT_HOLD_PASSES - 1; // passes after the deciding one

struct script_t {
    const char *name;
    std::vector<pass_t> passes;
    const char *log; // a line the script must log, or nullptr
};

static const script_t scripts[] = {
    {"acce while the module runs a gyro calibration, then success",
     join({{{1, {0, 2, 0, 0}, 0, RUN}, {0, {0, 2, 0, 0}, 5, RUN}, {0, {5, 0, 0, 0}, 5, RUN},
            {0, {5, 0, 0, 0}, 1, RUN}, {0, {1, 1, 0, 0}, 1, RUN}, {0, {1, 1, 50, 0}, 0, RUN},
            {0, {1, 0, 100, 2}, 0, OK}},
           repeat({0, {1, 0, 100, 2}, -1, OK}, HOLD),
           {{0, {1, 0, 100, 2}, -1, IDLE}}}),
     "calib success"},
    {"quit attempts run out after 51 passes",
     join({{{1, {0, 2, 0, 0}, 0, RUN}}, repeat({0, {0, 2, 0, 0}, 5, RUN}, 49), {{0, {0, 2, 0, 0}, 5, FAIL}},
           repeat({0, {0, 2, 0, 0}, -1, FAIL}, HOLD), {{0, {0, 2, 0, 0}, -1, IDLE}}}),
     "quit timeout"},
    // The frame taken in the pass that first sends the command left the module before it.
    {"acce rejected while waiting for the acknowledgement",
     {{1, {0, 0, 0, 0}, 0, RUN}, {0, {0, 0, 0, 0}, 1, RUN}, {0, {0x81, 0, 0, 0}, 1, FAIL},
      {0, {0x81, 0, 0, 0}, -1, FAIL}},
     "calib rejected"},
    {"a retry after a rejection is judged on frames taken after it went out",
     {{1, {0x81, 0, 0, 0}, 0, RUN}, {0, {0x81, 0, 0, 0}, 1, RUN}, {0, {0x81, 0, 0, 0}, 1, RUN, SAME},
      {0, {1, 1, 0, 0}, 1, RUN}, {0, {1, 1, 50, 0}, 0, RUN}},
     "calib ack (ctyp=1)"},
    {"magn fails while running",
     {{3, {0, 0, 0, 0}, 0, RUN}, {0, {0, 0, 0, 0}, 3, RUN}, {0, {3, 3, 10, 0}, 3, RUN}, {0, {3, 3, 40, 0}, 0, RUN},
      {0, {0x83, 0, 0, 7}, 0, FAIL}},
     "calib failed (err=7%)"},
    {"acknowledged gyro completes when the module goes idle with another echo",
     {{2, {0, 0, 0, 0}, 0, RUN}, {0, {0, 0, 0, 0}, 2, RUN}, {0, {0, 2, 0, 0}, 2, RUN}, {0, {0, 0, 0, 4}, 0, OK}},
     "calib complete (err=4%)"},
    {"zero during a calibration is sent at once and returns to idle",
     {{1, {0, 0, 0, 0}, 0, RUN}, {0, {0, 0, 0, 0}, 1, RUN}, {0, {1, 1, 0, 0}, 1, RUN}, {4, {1, 1, 30, 0}, 4, IDLE},
      {0, {4, 0, 0, 0}, -1, IDLE}},
     nullptr},
    {"quit with no calibration is sent, nothing follows", {{5, {0, 0, 0, 0}, 5, IDLE}, {0, {5, 0, 0, 0}, -1, IDLE}},
     nullptr},
    {"a new calibration while waiting for the acknowledgement is ignored",
     {{1, {0, 0, 0, 0}, 0, RUN}, {2, {0, 0, 0, 0}, 1, RUN}, {0, {0, 2, 0, 0}, 1, RUN}, {0, {1, 1, 0, 0}, 1, RUN},
      {0, {1, 1, 0, 0}, 0, RUN}},
     nullptr},
    {"a new calibration while running restarts it",
     {{1, {0, 0, 0, 0}, 0, RUN}, {0, {0, 0, 0, 0}, 1, RUN}, {0, {1, 1, 0, 0}, 1, RUN}, {3, {1, 1, 20, 0}, 0, RUN},
      {0, {1, 1, 20, 0}, 5, RUN}},
     nullptr},
    {"the held result gives way to the next command",
     {{2, {0, 0, 0, 0}, 0, RUN}, {0, {0, 0, 0, 0}, 2, RUN}, {0, {2, 2, 0, 0}, 2, RUN}, {0, {2, 0, 0, 0}, 0, OK},
      {0, {2, 0, 0, 0}, -1, OK}, {2, {2, 0, 0, 0}, 0, RUN}},
     nullptr},
    {"no command, no traffic", {{0, {0, 0, 0, 0}, -1, IDLE}, {0, {0, 1, 50, 0}, -1, IDLE}}, nullptr},
};

TEST(HtkCalib, TickScripts)
{
    for (const script_t &s : scripts) {
        htk_calib_t c = {};
        htk_log_lines().clear();
        uint32_t seq = 0;
        for (size_t i = 0; i < s.passes.size(); i++) {
            const pass_t &p = s.passes[i];
            if (!p.same)
                seq++;
            int sent = htk_calib_command(&c, p.cmd);
            uint8_t state = htk_calib_step(&c, p.status, seq);
            ASSERT_EQ(sent, p.send) << s.name << ", pass " << i + 1;
            ASSERT_EQ(state, p.state) << s.name << ", pass " << i + 1;
        }
        if (s.log) {
            EXPECT_TRUE(htk_logged(s.log)) << s.name;
        }
    }
}

TEST(HtkCalib, PublishesTheCommandBeingRun)
{
    htk_calib_t c = {};
    const uint8_t idle[4] = {0, 0, 0, 0}, acked[4] = {3, 3, 0, 0}, done[4] = {3, 0, 100, 1};
    htk_calib_command(&c, HTK_CMD_MAGN);
    htk_calib_step(&c, idle, 1);
    EXPECT_EQ(c.cmd_running, HTK_CMD_MAGN);
    htk_calib_command(&c, 0);
    htk_calib_step(&c, idle, 2);
    htk_calib_command(&c, 0);
    htk_calib_step(&c, acked, 3);
    EXPECT_EQ(c.cmd_running, HTK_CMD_MAGN);
    htk_calib_command(&c, 0);
    EXPECT_EQ(htk_calib_step(&c, done, 4), HTK_CALIB_SUCCESS);
    EXPECT_EQ(c.cmd_running, 0);
    EXPECT_TRUE(htk_logged("calib start cmd=0x03"));
    EXPECT_TRUE(htk_logged("calib ack (ctyp=3)"));
}
