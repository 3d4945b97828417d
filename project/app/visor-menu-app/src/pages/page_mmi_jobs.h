// The MMI page's background jobs: the buzzer pattern and the LED test program, each on
// a thread of its own, and the hand-over of the display to dvr_player for the playback
// test. All calls come from the UI thread.
#pragma once

#define MMI_LED_TEST_PATH "/oem/usr/bin/vq_rgbled_test"
#define MMI_LED_RESTORE_CMD "/oem/usr/bin/vq_rgbled_cli effect flow 0 0 &"
#define MMI_PLAYBACK_CLIP "/mnt/sdcard/video/aging.mp4"
// The menu's rest note: what the page has driven away from rest, for the next start when
// the menu ends without running its code (killed, crashed).
#define MMI_REST_NOTE "/var/run/visor_menu_app.rest"
#define MMI_REST_LED "mmi_led" // the strip under the LED test: the page's restore puts it back

// Starts the five beeps unless they run; a thread that ended by itself is joined first.
void mmi_buzzer_start();
// Stops and joins a running pattern ("[mmi] buzzer: stopped"); joins an ended one.
void mmi_buzzer_stop();

// Starts vq_rgbled_test 120 on the LED thread unless it runs.
void mmi_led_start();
// A running test: its child ended with SIGTERM, the thread joined, the strip restored to
// the flow effect. A test that ended by itself is only joined.
void mmi_led_stop();
// The rest note's action handler for the next start: MMI_REST_LED runs the page's LED
// restore. 0 when it was run, -1 for another key.
int mmi_rest_action(const char *key, const char *rest, void *ctx);

// Releases keys and display, runs dvr_player on the aging clip and waits for it, then
// sets the display up again (once a second while that fails) and takes the keys back;
// done runs then. False, and nothing played, while the display is still being set up
// again after an earlier player.
bool mmi_playback_run(void (*done)());
