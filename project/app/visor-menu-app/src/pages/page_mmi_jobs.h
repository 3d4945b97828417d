// The MMI page's background jobs: the buzzer pattern and the LED test program, each on
// a thread of its own, and the hand-over of the display to dvr_player for the playback
// test. All calls come from the UI thread.
#pragma once

#define MMI_LED_TEST_PATH "/oem/usr/bin/vq_rgbled_test"
#define MMI_LED_RESTORE_CMD "/oem/usr/bin/vq_rgbled_cli effect flow 0 0 &"
#define MMI_PLAYBACK_CLIP "/mnt/sdcard/video/aging.mp4"

// Starts the five beeps unless they run; a thread that ended by itself is joined first.
void mmi_buzzer_start();
// Stops and joins a running pattern ("[mmi] buzzer: stopped"); joins an ended one.
void mmi_buzzer_stop();

// Starts vq_rgbled_test 120 on the LED thread unless it runs.
void mmi_led_start();
// A running test: its child ended with SIGTERM, the thread joined, the strip restored to
// the flow effect. A test that ended by itself is only joined.
void mmi_led_stop();

// Releases keys and display, runs dvr_player on the aging clip and waits for it, then
// sets the display up again (once a second while that fails) and takes the keys back;
// done runs then. False, and nothing played, while the display is still being set up
// again after an earlier player.
bool mmi_playback_run(void (*done)());
