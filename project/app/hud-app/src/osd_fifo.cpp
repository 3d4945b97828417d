// The command FIFO /tmp/osd_cmd: its reader keeps a write end of its own open, so its
// reads never see end of file and a writer opening between two reads is never refused;
// and the table of commands with their effects on the program state.
#include "osd_fifo.h"

#include "osd_app.h"
#include "osd_ui.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static struct {
    int fd = -1;       // read end, -1 without a FIFO
    int keep_fd = -1;  // our own write end
    std::string path;
} osd_fifo;

static int osd_fifo_open_ends()
{
    osd_fifo.fd = open(osd_fifo.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (osd_fifo.fd < 0)
        return -1;
    osd_fifo.keep_fd = open(osd_fifo.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return 0;
}

int osd_fifo_open(const char *path)
{
    osd_fifo.path = path;
    unlink(path);
    if (mkfifo(path, 0666) != 0) {
        fprintf(stderr, "[OSD] mkfifo %s failed: %s\n", path, strerror(errno));
        return -1;
    }
    chmod(path, 0666); // past the umask
    if (osd_fifo_open_ends() != 0) {
        fprintf(stderr, "[OSD] open %s failed: %s\n", path, strerror(errno));
        return -1;
    }
    printf("[OSD] Control FIFO: %s\n", path);
    printf("[OSD] Commands: rec_on, rec_off, gnd_bat <ok|low> [volt]\n");
    return 0;
}

void osd_fifo_close(void)
{
    if (osd_fifo.keep_fd >= 0)
        close(osd_fifo.keep_fd);
    if (osd_fifo.fd >= 0)
        close(osd_fifo.fd);
    if (!osd_fifo.path.empty())
        unlink(osd_fifo.path.c_str());
    osd_fifo.fd = osd_fifo.keep_fd = -1;
    osd_fifo.path.clear();
}

void osd_fifo_poll(void)
{
    if (osd_fifo.fd < 0)
        return;
    char buf[OSD_FIFO_READ_MAX];
    ssize_t n = read(osd_fifo.fd, buf, sizeof buf);
    if (n == 0) {
        // No writer holds it (our own end could not be opened): open it again.
        if (osd_fifo.keep_fd >= 0)
            close(osd_fifo.keep_fd);
        close(osd_fifo.fd);
        osd_fifo.keep_fd = -1;
        if (osd_fifo_open_ends() != 0)
            osd_fifo.fd = -1;
        return;
    }
    if (n > 0)
        osd_fifo_lines(buf, (size_t)n);
}

void osd_fifo_lines(const char *bytes, size_t len)
{
    size_t start = 0;
    for (size_t i = 0; i <= len; i++) {
        if (i < len && bytes[i] != '\n')
            continue;
        std::string line(bytes + start, i - start);
        osd_fifo_line(line.c_str());
        start = i + 1;
    }
}

static void osd_cmd_rec(int on)
{
    osd_app_t *app = osd_app();
    app->status.recording = on;
    app->redraw_due = true;
    app->force_refresh = true;
    printf(on ? "[OSD] Recording ON (force refresh)\n" : "[OSD] Recording OFF (force refresh)\n");
}

void osd_fifo_line(const char *line)
{
    char w1[32] = "", w2[32] = "", w3[32] = "";
    int words = sscanf(line, "%31s %31s %31s", w1, w2, w3);
    if (words <= 0)
        return;
    osd_app_t *app = osd_app();
    if (strcmp(w1, "rec_on") == 0) {
        osd_cmd_rec(1);
    } else if (strcmp(w1, "rec_off") == 0) {
        osd_cmd_rec(0);
    } else if (strcmp(w1, "show_delay") == 0 && words >= 2) {
        osd_app_set_latency(atoi(w2) != 0);
        printf("[OSD] show_delay -> %d (fifo)\n", app->show_latency);
    } else if (strcmp(w1, "show_distance") == 0 && words >= 2) {
        osd_app_set_distance(atoi(w2) != 0);
        printf("[OSD] show_distance -> %d (fifo)\n", app->show_distance);
    } else if (strcmp(w1, "gnd_bat") == 0 && words >= 2) {
        app->status.bat_low = strcmp(w2, "low") == 0;
        if (words >= 3)
            snprintf(app->status.bat_text, sizeof app->status.bat_text, "%s", w3);
        app->redraw_due = true;
    } else if (strcmp(w1, "pause") == 0) {
        app->paused = 1;
        printf("[OSD] Paused (menu active)\n");
    } else if (strcmp(w1, "resume") == 0) {
        app->paused = 0;
        osd_ui_invalidate();
        printf("[OSD] Resumed (wallpaper)\n");
    } else {
        printf("[OSD] Unknown cmd: %s\n", w1);
    }
}
