// Wallpaper pages: the Wallpaper page (Default, Custom, Pick from SD) and the
// Pick-from-SD page that lists the card's 1920 x 1080 pictures with thumbnails and
// copies the chosen one to /userdata/custom_bg.<ext>. The two pages and the display
// page replace each other in the one page container.
#pragma once
#include <cstdint>

#include "image_loader.h"
#include "lvgl.h"
#include "menu_page.h"

#define WALLPAPER_SD_ROOT "/mnt/sdcard"
#define WALLPAPER_MAX_ENTRIES 64
#define WALLPAPER_WIDTH 1920
#define WALLPAPER_HEIGHT 1080

struct wallpaper_entry_t {
    char display_name[96]; // "folder/file" or "file"
    char path[256];        // full path below /mnt/sdcard
    uint8_t thumb_loaded;  // thumb holds the decoded thumbnail
    thumbnail_image_t thumb;
};

struct wallpaper_list_t {
    wallpaper_entry_t entries[WALLPAPER_MAX_ENTRIES];
    int32_t count;
};

// Fills list from the card: pictures at its root and in its first-level folders,
// 1920 x 1080 only, sorted by display name without regard to case.
void wallpaper_scan(wallpaper_list_t *list);
// Copies source to /userdata/custom_bg.<ext> through a temporary file and removes the
// custom pictures of the other extensions; 0 or -1 (an earlier custom picture kept).
int wallpaper_import_copy(const char *source);
