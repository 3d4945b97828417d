// Stage wait of the recording stages: the stage's time in 200 ms slices, with the
// FPGA's video input switched to the SoC output for 3 s after every 10 s of K4X7 feed.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_workflow.h"
#include "devctl_client.h"
#include "scenario.h"

int wait_for_stage_with_input_switch(int duration_s)
{
    int64_t deadline = mono_ms() + (int64_t)duration_s * 1000;
    int64_t next_switch = mono_ms() + SCN_SWITCH_PERIOD_MS;
    for (;;) {
        if (mono_ms() >= deadline)
            return 0;
        if (ag_should_stop())
            return -1;
        if (mono_ms() >= next_switch) {
            AG_LOGI("input_switch: video_input -> 1 (SoC)");
            devctl_set_video_input(1);
            for (int i = 0; i < SCN_SWITCH_CHECKS; i++) {
                if (mono_ms() >= deadline)
                    break;
                if (ag_should_stop()) {
                    devctl_set_video_input(0);
                    return -1;
                }
                ag_sleep_ms(SCN_WAIT_SLICE_MS);
            }
            AG_LOGI("input_switch: video_input -> 0 (FPV)");
            devctl_set_video_input(0);
            next_switch = mono_ms() + SCN_SWITCH_PERIOD_MS;
        }
        ag_sleep_ms(SCN_WAIT_SLICE_MS);
    }
}
