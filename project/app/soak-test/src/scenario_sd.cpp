// The recording folder of the soak run: created at the pre-check, the oldest recording
// evicted while the card runs low (never the clip nor the one being written), every
// recording but the playback clip removed at the end, and the card's free space.
#include "ag_hw.h"
#include "ag_log.h"
#include "ag_types.h"
#include "scenario.h"

#include <algorithm>
#include <dirent.h>
#include <errno.h>
#include <mutex>
#include <new>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#define SCN_CLIP_NAME "aging.mp4"
#define SCN_EVICT_LIST_START 64

namespace {
struct recording_t {
    std::string name; // at most 255 bytes (a directory entry's name)
    time_t mtime;
    long long size;
};
} // namespace

// The folder as the monitor's last pass saw it: a recording whose size or time has
// changed since then, or that is new since then, is the one being written.
static struct {
    std::mutex lock;
    bool noted = false;
    std::vector<recording_t> seen;
} g_sd;

// The regular files of the folder (names beginning with "." skipped); -1 when it cannot
// be opened. When the list cannot grow the scan stops and the entries so far are used.
static int list_recordings(std::vector<recording_t> &list)
{
    DIR *dir = opendir(AG_VIDEO_DIR);
    if (!dir)
        return -1;
    try {
        list.reserve(SCN_EVICT_LIST_START);
        while (struct dirent *de = readdir(dir)) {
            if (de->d_name[0] == '.')
                continue;
            std::string path = std::string(AG_VIDEO_DIR "/") + de->d_name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (list.size() == list.capacity())
                list.reserve(list.capacity() * 2);
            list.push_back({de->d_name, st.st_mtime, (long long)st.st_size});
        }
    } catch (const std::bad_alloc &) {
        // The entries so far are used.
    }
    closedir(dir);
    return 0;
}

void sd_note_recordings()
{
    std::vector<recording_t> list;
    if (list_recordings(list) != 0)
        list.clear();
    std::lock_guard<std::mutex> hold(g_sd.lock);
    g_sd.seen.swap(list);
    g_sd.noted = true;
}

// Caller holds g_sd.lock. Before the monitor's first note every recording may be the
// one being written.
static bool being_written(const recording_t &r)
{
    if (!g_sd.noted)
        return true;
    for (const recording_t &s : g_sd.seen)
        if (s.name == r.name)
            return s.size != r.size || s.mtime != r.mtime;
    return true;
}

int biz_sd_prepare_dir()
{
    if (mkdir(AG_VIDEO_DIR, 0755) == 0 || errno == EEXIST)
        return 0;
    AG_LOGE("sd: mkdir %s failed: %s", AG_VIDEO_DIR, strerror(errno));
    return -1;
}

int64_t sd_free_bytes()
{
    struct statvfs vfs;
    if (statvfs(AG_SDCARD_DIR, &vfs) != 0)
        return -1;
    return (int64_t)((uint64_t)vfs.f_bavail * (uint64_t)vfs.f_frsize);
}

// Deletes the oldest recording that spare does not keep; 1 deleted, 0 not.
template <typename Spare> static int evict_first(Spare spare)
{
    std::vector<recording_t> list;
    if (list_recordings(list) != 0)
        return 0;
    std::stable_sort(list.begin(), list.end(),
                     [](const recording_t &a, const recording_t &b) { return a.mtime < b.mtime; });
    for (const recording_t &r : list) {
        if (r.name == SCN_CLIP_NAME || spare(r))
            continue;
        std::string path = std::string(AG_VIDEO_DIR "/") + r.name;
        if (unlink(path.c_str()) != 0)
            return 0;
        AG_LOGI("sd: evict oldest %s (%lld bytes)", path.c_str(), r.size);
        return 1;
    }
    return 0;
}

int evict_oldest()
{
    // A closed recording goes like any other, the newest too: a recorder stopped at its
    // own free-space floor starts again only once space is freed.
    std::lock_guard<std::mutex> hold(g_sd.lock);
    return evict_first(being_written);
}

int evict_oldest_except(const char *own_path)
{
    // The writer knows its own file: every other one is closed.
    return evict_first([own_path](const recording_t &r) {
        return own_path && std::string(AG_VIDEO_DIR "/") + r.name == own_path;
    });
}

// The files a running recorder holds open (their paths), from its descriptors.
static std::vector<std::string> recorder_open_files()
{
    std::vector<std::string> open_files;
    pid_t pids[4] = {};
    int n = proc_list_by_comm(SCN_RECORDER_NAME, pids, 4);
    for (int i = 0; i < n; i++) {
        std::string fd_dir = "/proc/" + std::to_string(pids[i]) + "/fd";
        DIR *fds = opendir(fd_dir.c_str());
        if (!fds)
            continue;
        while (struct dirent *fd = readdir(fds)) {
            char target[512];
            ssize_t len = readlink((fd_dir + "/" + fd->d_name).c_str(), target, sizeof target - 1);
            if (len > 0)
                open_files.emplace_back(target, (size_t)len);
        }
        closedir(fds);
    }
    return open_files;
}

int cleanup_all()
{
    // A recording the recorder still writes is never deleted: it would fill the card unseen.
    std::vector<std::string> open_files = recorder_open_files();
    DIR *dir = opendir(AG_VIDEO_DIR);
    if (!dir) {
        AG_LOGW("sd: cleanup_all: cannot open %s", AG_VIDEO_DIR);
        return 0;
    }
    int removed = 0;
    while (struct dirent *de = readdir(dir)) {
        if (de->d_name[0] == '.')
            continue;
        if (strcmp(de->d_name, SCN_CLIP_NAME) == 0) {
            AG_LOGI("sd: cleanup_all: keep %s (built-in playback video)", de->d_name);
            continue;
        }
        std::string path = std::string(AG_VIDEO_DIR "/") + de->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (std::find(open_files.begin(), open_files.end(), path) != open_files.end()) {
            AG_LOGW("sd: cleanup_all: keep %s (still written by %s)", path.c_str(), SCN_RECORDER_NAME);
            continue;
        }
        if (unlink(path.c_str()) == 0) {
            AG_LOGI("sd: cleanup_all: removed %s", path.c_str());
            removed++;
        } else {
            AG_LOGW("sd: cleanup_all: unlink %s failed: %s", path.c_str(), strerror(errno));
        }
    }
    closedir(dir);
    AG_LOGI("sd: cleanup_all: 删除 %d 个录像文件", removed);
    return removed;
}
