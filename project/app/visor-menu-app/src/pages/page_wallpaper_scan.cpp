// Wallpaper scan of the card: PNG and JPEG files at its root and one folder level down
// whose header says 1920 x 1080. Entries whose path or name do not fit their fields,
// or whose name the settings file cannot hold, are skipped.
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "image_decode.h"
#include "page_wallpaper.h"

static bool wallpaper_has_ext(const char *name)
{
    size_t n = strlen(name);
    for (const char *ext : {".png", ".jpg", ".jpeg"}) {
        size_t e = strlen(ext);
        if (n >= e && strcasecmp(name + n - e, ext) == 0)
            return true;
    }
    return false;
}

// The settings file keeps the name between double quotes without escapes.
static bool wallpaper_name_storable(const char *name)
{
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        if (*p == '"' || *p == '\\' || *p < 0x20 || *p == 0x7F)
            return false;
    return true;
}

static void wallpaper_scan_folder(wallpaper_list_t *list, const char *dir_path, const char *prefix)
{
    DIR *dir = opendir(dir_path);
    if (!dir) {
        printf("[WALLPAPER] opendir(%s) failed: %s\n", dir_path, strerror(errno));
        return;
    }
    while (list->count < WALLPAPER_MAX_ENTRIES) {
        struct dirent *e = readdir(dir);
        if (!e)
            break;
        if (e->d_name[0] == '.' || !wallpaper_has_ext(e->d_name))
            continue;
        wallpaper_entry_t *w = &list->entries[list->count];
        int path_len = snprintf(w->path, sizeof w->path, "%s/%s", dir_path, e->d_name);
        int name_len = prefix[0] ? snprintf(w->display_name, sizeof w->display_name, "%s/%s", prefix, e->d_name)
                                 : snprintf(w->display_name, sizeof w->display_name, "%s", e->d_name);
        if (path_len >= (int)sizeof w->path || name_len >= (int)sizeof w->display_name) {
            printf("[WALLPAPER] skip %s/%s: name too long\n", dir_path, e->d_name);
            continue;
        }
        if (!wallpaper_name_storable(w->display_name)) {
            printf("[WALLPAPER] skip %s: name not storable in the settings\n", w->path);
            continue;
        }
        int width = 0, height = 0;
        if (image_probe_size(w->path, &width, &height) != 0) {
            printf("[WALLPAPER] header parse failed: %s\n", w->path);
            continue;
        }
        if (width != WALLPAPER_WIDTH || height != WALLPAPER_HEIGHT) {
            printf("[WALLPAPER] reject %s (%dx%d != %dx%d)\n", w->path, width, height, WALLPAPER_WIDTH,
                   WALLPAPER_HEIGHT);
            continue;
        }
        w->thumb_loaded = 0;
        w->thumb = {};
        list->count++;
        printf("[WALLPAPER] accept %s\n", w->display_name);
    }
    closedir(dir);
}

static bool wallpaper_is_dir(const char *parent, const struct dirent *e)
{
    if (e->d_type != DT_UNKNOWN)
        return e->d_type == DT_DIR;
    char path[512];
    snprintf(path, sizeof path, "%s/%s", parent, e->d_name);
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Stable: equal names keep their scan order.
static void wallpaper_sort(wallpaper_list_t *list)
{
    for (int32_t i = 1; i < list->count; i++) {
        wallpaper_entry_t key = list->entries[i];
        int32_t j = i - 1;
        while (j >= 0 && strcasecmp(list->entries[j].display_name, key.display_name) > 0) {
            list->entries[j + 1] = list->entries[j];
            j--;
        }
        list->entries[j + 1] = key;
    }
}

void wallpaper_scan(wallpaper_list_t *list)
{
    list->count = 0;
    wallpaper_scan_folder(list, WALLPAPER_SD_ROOT, "");
    DIR *dir = opendir(WALLPAPER_SD_ROOT);
    if (!dir) {
        printf("[WALLPAPER] opendir(%s) failed: %s\n", WALLPAPER_SD_ROOT, strerror(errno));
    } else {
        while (list->count < WALLPAPER_MAX_ENTRIES) {
            struct dirent *e = readdir(dir);
            if (!e)
                break;
            if (e->d_name[0] == '.' || !wallpaper_is_dir(WALLPAPER_SD_ROOT, e))
                continue;
            char sub[512];
            if (snprintf(sub, sizeof sub, "%s/%s", WALLPAPER_SD_ROOT, e->d_name) >= (int)sizeof sub)
                continue;
            wallpaper_scan_folder(list, sub, e->d_name);
        }
        closedir(dir);
    }
    wallpaper_sort(list);
    printf("[WALLPAPER] %d valid 1920x1080 wallpaper(s) on SD\n", (int)list->count);
}
