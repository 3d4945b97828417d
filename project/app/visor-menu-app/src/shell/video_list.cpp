// The Video tab's list: scan of /mnt/sdcard/video into fixed storage of 512 names and
// paths, sorted newest first; a name or path that does not fit is skipped, never cut.
#include "video_list.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nav.h"

// Keeps a snapshot of the recordings folder in one static struct, which the count, path and name
// getters read by index. A rescan refills the entries, hands the row count to the navigation and
// compares the names with those of the last reported list; sync and delete both go through it. The
// strings the getters return lie in that static storage, so a rescan can put another recording
// behind the same pointer.
struct video_entry_t {
    char name[VIDEO_NAME_MAX + 1];
    char path[VIDEO_PATH_MAX + 1];
};

static struct {
    video_entry_t entries[VIDEO_LIST_MAX];
    int32_t count;
    char prev_names[VIDEO_LIST_MAX][VIDEO_NAME_MAX + 1];
    int32_t prev_count;
} video_list;

// A recording's name: not hidden, at least 4 characters, ending in ".mp4" in any case
// of the letters.
static bool video_name_ok(const char *name)
{
    size_t n = strlen(name);
    // With fewer than 4 characters, name + n - 4 would point before the string.
    if (name[0] == '.' || n < 4)
        return false;
    const char *e = name + n - 4;
    return e[0] == '.' && (e[1] == 'M' || e[1] == 'm') && (e[2] == 'P' || e[2] == 'p') && e[3] == '4';
}

static void video_list_scan()
{
    video_list.count = 0;
    DIR *dir = opendir(VIDEO_DIR);
    if (!dir) {
        printf("[VIDEO] cannot open %s\n", VIDEO_DIR);
        return;
    }
    struct dirent *de;
    // The count is tested first, so entries[count] is inside the array whenever a name is read.
    while (video_list.count < VIDEO_LIST_MAX && (de = readdir(dir)) != nullptr) {
        if (!video_name_ok(de->d_name))
            continue;
        video_entry_t *v = &video_list.entries[video_list.count];
        if (strlen(de->d_name) > VIDEO_NAME_MAX)
            continue;
        // snprintf returns the length it wanted to write, so n at or above the buffer size means a
        // cut path. A 127-character name needs 17 + 1 + 127 = 145 characters, within the 255
        // allowed.
        int n = snprintf(v->path, sizeof v->path, "%s/%s", VIDEO_DIR, de->d_name);
        if (n < 0 || (size_t)n >= sizeof v->path)
            continue;
        struct stat st;
        // Only a known size below 65536 bytes drops a file; when stat fails the file stays listed.
        if (stat(v->path, &st) == 0 && st.st_size < VIDEO_MIN_BYTES)
            continue;
        strcpy(v->name, de->d_name);
        // The count moves on only after every test, so the next file overwrites the slot of a
        // skipped one.
        video_list.count++;
    }
    closedir(dir);
    // Descending byte order of the names, not file times: newest first holds as far as the names
    // sort by date.
    std::sort(video_list.entries, video_list.entries + video_list.count,
              [](const video_entry_t &a, const video_entry_t &b) { return strcmp(a.name, b.name) > 0; });
}

int video_list_rescan()
{
    video_list_scan();
    // An empty folder still gives the tab one row.
    nav_get()->row_counts[TAB_VIDEO] = std::max(video_list.count, (int32_t)1);
    // Only count and names are compared; a file that changes under the same name does not count as
    // a change.
    bool same = video_list.count == video_list.prev_count;
    for (int32_t i = 0; same && i < video_list.count; i++)
        same = strcmp(video_list.entries[i].name, video_list.prev_names[i]) == 0;
    if (same)
        return 0;
    for (int32_t i = 0; i < video_list.count; i++)
        strcpy(video_list.prev_names[i], video_list.entries[i].name);
    video_list.prev_count = video_list.count;
    printf("[VIDEO] list changed: count=%d, sub_counts[2]=%d\n", (int)video_list.count,
           (int)nav_get()->row_counts[TAB_VIDEO]);
    return 1;
}

void video_list_sync()
{
    video_list_rescan();
    nav_t *nav = nav_get();
    // With the selection on row 5 and 3 videos left, it moves to row 2; with none left, -1 is
    // raised to 0.
    if (nav->main == TAB_VIDEO && nav->sub > video_list.count - 1)
        nav->sub = std::max(video_list.count - 1, (int32_t)0);
}

int32_t video_count() { return video_list.count; }

const char *video_path(int32_t index)
{
    return index >= 0 && index < video_list.count ? video_list.entries[index].path : nullptr;
}

const char *video_name(int32_t index)
{
    return index >= 0 && index < video_list.count ? video_list.entries[index].name : nullptr;
}

int video_delete(int32_t index)
{
    const char *path = video_path(index);
    if (!path)
        return -1;
    // path points into the entries, so its last use must come before the rescan below.
    printf("[VIDEO] deleting: %s\n", path);
    if (unlink(path) != 0) {
        printf("[VIDEO] unlink failed: %s\n", strerror(errno));
        return -1;
    }
    video_list_rescan();
    return 0;
}
