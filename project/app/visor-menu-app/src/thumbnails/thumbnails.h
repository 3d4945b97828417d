// Video thumbnails of the menu's Video tab: the cache on the SD card named by the
// FNV-1a 64 hash of the recording's file name, the 128-job queue, the worker that runs
// thumb_maker one at a time while no recording is active, and the four display slots.
#pragma once
#include <cstdint>
#include <string>

#include "lvgl.h"

#define THUMB_DIR "/mnt/sdcard/.video_thumbs"
#define THUMB_SIZE 144
#define THUMB_BYTES (THUMB_SIZE * THUMB_SIZE * 4) // 82944
#define THUMB_QUEUE_LEN 128
#define THUMB_PATH_MAX 255
#define THUMB_KEY_LEN 16
#define THUMB_SLOTS 4
#define THUMB_DISPLAY_MS 500
#define THUMB_FAILED_MAX 512 // keys of failed runs remembered, as many as the list holds
#define THUMB_RECORDING_MARKER "/tmp/recording_active"
#define THUMB_MAKER_NAME "thumb_maker"
#define THUMB_MAKER_FIRST "/usr/bin/thumb_maker"
#define THUMB_MAKER_SECOND "/oem/usr/bin/thumb_maker"

// The key of a file name (no folder): 16 lower-case hexadecimal digits.
std::string thumb_key(const char *file_name);
// THUMB_DIR "/<key>.bgra".
std::string thumb_cache_path(const std::string &key);
// The cache file exists and is THUMB_BYTES long.
bool thumb_cache_valid(const std::string &key);

// Queue (thumbnails_queue.cpp). Adds a job unless a queued one has the key or the key's
// thumb_maker run failed; a full queue drops it. Wakes the worker.
void thumb_enqueue(const char *video_path, const std::string &key);
// thumb_cache_valid, and thumb_enqueue when not valid.
bool thumb_request(const char *video_path, const std::string &key);
// Number of queued jobs.
int thumb_queue_jobs();
// True when key's thumb_maker run failed since the failures were last forgotten.
bool thumb_failed(const std::string &key);
// Offers every recording again (the display does so when the list changed).
void thumb_failed_forget();

// Worker (thumbnails_worker.cpp).
void thumb_worker_start();
// Stops and joins the worker, empties the queue, kills a running thumb_maker and reaps it.
void thumb_worker_stop();
bool thumb_worker_running();
// The pid of the last thumb_maker started and not yet judged (0 when none).
int thumb_worker_child();

// Display (thumbnails_display.cpp). What the Video tab lends the display timer.
struct thumb_view_t {
    lv_obj_t *images[THUMB_SLOTS];
    int (*video_count)();
    const char *(*video_path)(int index); // full path; null when there is no such video
    int (*first_visible)();
};
// The view the display timer fills (kept by pointer; null unbinds).
void thumb_display_bind(const thumb_view_t *view);
// The slot's descriptor for key, reading the cache file when the slot holds another key;
// null when the file is not exactly THUMB_BYTES long.
const lv_img_dsc_t *thumb_display_load(int slot, const std::string &key);
void thumb_display_clear();
// One pass of the display timer; a list that changed since the last pass forgets the
// failed runs.
void thumb_display_pass();
void thumb_display_timer_create();
void thumb_display_timer_delete();
bool thumb_display_timer_exists();
// While the menu does not show the Video tab (playback, the menu hidden): timer and
// worker off, then on again with the slot keys cleared.
void video_thumbs_pause();
void video_thumbs_resume();
