// Test helper shared by the media chain tests: the recorder's capture and scaler set-up.
#pragma once

// Capture pipe 8 (1920x1080 RGB from /dev/video1, signal on) into scaler group 0,
// channel 0 (1920x1080 YUV420SP), started; the system is initialised first.
void rk_test_capture_scaler_start(void);
