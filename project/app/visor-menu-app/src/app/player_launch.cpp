// Playback from the menu: preflight of the file, the key connection and thumbnail
// worker stopped, the display released, dvr_player forked from /usr/bin or
// /oem/usr/bin and waited for, then 2D restored, the display set up again (once a second
// until that works), keys taken back, and, as far as the wearer is still in the menu,
// the previews and the exit status told in a toast.
#include "player_launch.h"
#include "player_display.h"
#include "player_run.h"

#include "app_dialogs.h"
#include "app_state.h"
#include "app_ui.h"
#include "devctl_client.h"
#include "disp_port.h"
#include "fpga_path.h"
#include "key_client.h"
#include "lang.h"
#include "nav.h"
#include "thumbnails.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define PLAYER_SPLIT_ENABLE FPGA_NODE_DIR "split_enable"
// The toasts' text ids.
#define PLAYER_TOAST_SD_GONE 147
#define PLAYER_TOAST_RECORDING 148
#define PLAYER_TOAST_CORRUPT 149

// The last playback: its recording and wait status (-1: none to tell).
static struct {
    std::string path;
    int status = -1;
} player;

int player_preflight(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) {
        printf("[APP] fpv preflight: stat(%s) failed: %s\n", path, strerror(errno));
        return -1;
    }
    if (st.st_size < PLAYER_MIN_BYTES) {
        printf("[APP] fpv preflight: %s is %lld bytes (< %u KB), refusing\n", path, (long long)st.st_size,
               PLAYER_MIN_BYTES / 1024u);
        return -1;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char head[12];
    ssize_t n = read(fd, head, sizeof(head));
    close(fd);
    if (n != (ssize_t)sizeof(head) || memcmp(head + 4, "ftyp", 4) != 0) {
        printf("[APP] fpv preflight: %s missing ftyp, refusing\n", path);
        return -1;
    }
    return 0;
}

// The first line of a small text file, newline removed; empty when unreadable.
static std::string first_line(const char *path)
{
    char buf[64] = {0};
    FILE *f = fopen(path, "r");
    if (!f)
        return "";
    if (!fgets(buf, sizeof(buf), f))
        buf[0] = 0;
    fclose(f);
    buf[strcspn(buf, "\n")] = 0;
    return buf;
}

static bool positive_decimal(const char *s)
{
    if (!*s || *s == '0')
        return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}

// True when one of pid's descriptors points at path.
static bool process_has_open(const char *pid, const char *path)
{
    std::string fd_dir = std::string("/proc/") + pid + "/fd";
    DIR *d = opendir(fd_dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        char target[512];
        std::string link = fd_dir + "/" + e->d_name;
        ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        if (n < 0)
            continue;
        target[n] = 0;
        if (strcmp(target, path) == 0) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

bool recorder_has_file_open(const char *path)
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return false;
    bool found = false;
    while (struct dirent *e = readdir(proc)) {
        if (!positive_decimal(e->d_name))
            continue;
        std::string comm = std::string("/proc/") + e->d_name + "/comm";
        if (first_line(comm.c_str()) != "vq_rec_daemon")
            continue;
        found = process_has_open(e->d_name, path);
        break;
    }
    closedir(proc);
    return found;
}

const char *player_exit_message(int wait_status, bool file_in_use)
{
    if (!WIFEXITED(wait_status))
        return nullptr;
    switch (WEXITSTATUS(wait_status)) {
    case PLAYER_EXIT_SD_GONE: return lang_text(PLAYER_TOAST_SD_GONE);
    case PLAYER_EXIT_REFUSED: return lang_text(file_in_use ? PLAYER_TOAST_RECORDING : PLAYER_TOAST_CORRUPT);
    default: return nullptr;
    }
}

// The child: descriptors 3..1023 closed, the player run from /usr/bin, else /oem/usr/bin.
static void player_restore_2d()
{
    int split = 0;
    FILE *f = fopen(PLAYER_SPLIT_ENABLE, "r");
    if (f) {
        if (fscanf(f, "%d", &split) != 1)
            split = 0;
        fclose(f);
    }
    if (split != 0) {
        printf("[APP] FPGA in 3D mode (split_enable=%d), restoring 2D\n", split);
        devctl_set_3d_mode(0);
    }
}

// The hand-back after the player once the display is set up again: screen redrawn and
// keys back; then, for the state the wearer is in now (the keys work while a set-up is
// retried), the previews only on the menu's Video tab and the player's message only
// over the menu.
static void player_display_back()
{
    const nav_t *nav = nav_get();
    lv_obj_invalidate(lv_scr_act());
    lv_refr_now(nullptr);
    printf("[APP] display restored, reconnecting keyboard...\n");
    force_reconnect();
    if (app_shows_video_tab())
        video_thumbs_resume();
    printf("[APP] launch_dvr_player done, nav_state=%d main_idx=%d sub_idx=%d\n", (int)nav->state, (int)nav->main,
           (int)nav->sub);

    int status = player.status;
    if (status == -1)
        return;
    const char *path = player.path.c_str();
    bool in_use = WIFEXITED(status) && WEXITSTATUS(status) == PLAYER_EXIT_REFUSED && recorder_has_file_open(path);
    const char *msg = player_exit_message(status, in_use);
    if (!msg)
        return;
    if (app_menu_on_screen())
        sd_toast_show(msg);
    else
        printf("[APP] menu left meanwhile, message dropped: \"%s\"\n", msg);
}

void launch_dvr_player(const char *path)
{
    printf("[APP] launching dvr_player: %s\n", path);
    if (player_display_waiting()) {
        printf("[APP] display not set up yet, %s not played\n", path);
        return;
    }
    if (player_preflight(path) != 0) {
        printf("[APP] fpv preflight FAILED, showing toast\n");
        sd_toast_show(lang_text(PLAYER_TOAST_CORRUPT));
        return;
    }
    player.path = path; // the list may be rescanned before the player's end is told
    key_socket_close();
    video_thumbs_pause();
    printf("[APP] releasing display...\n");
    disp_exit();

    int status = -1;
    pid_t pid = player_spawn(path, true);
    if (pid < 0) {
        perror("[APP] fork");
    } else {
        int raw = 0;
        if (player_wait(pid, &raw) == 0)
            status = raw;
        else if (errno != ECHILD)
            perror("[APP] waitpid");
        printf("[APP] dvr_player exited status=%d\n", raw);
    }
    player.status = status;

    player_restore_2d();
    const nav_t *nav = nav_get();
    printf("[APP] re-initializing display... nav_state=%d main_idx=%d sub_idx=%d\n", (int)nav->state,
           (int)nav->main, (int)nav->sub);
    int r = disp_init(nullptr, 0);
    printf("[APP] disp_init returned %d, scr_act=%p, scr=%p\n", r, (void *)lv_scr_act(), (void *)app_menu_screen());
    if (r != 0) {
        printf("[APP] ERROR: disp_init failed after player!\n");
        player_display_retry("[APP]", player_display_back);
        return;
    }
    player_display_back();
}
