// Notices to the OSD overlay on its FIFO /tmp/osd_cmd: one line per message,
// lost without a log line when no reader holds the FIFO.
#include "rec_daemon.h"
#include "rec_log.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

void osd_notify(const char *text)
{
    // Only a FIFO is written: a file or a link planted at the path is left alone.
    int fd = open(REC_OSD_FIFO, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) {
        close(fd);
        return;
    }
    ssize_t wrote = write(fd, text, strlen(text));
    if (wrote >= 0)
        wrote = write(fd, "\n", 1);
    close(fd);
    (void)wrote;
    rec_log(REC_TAG_MAIN, "OSD notify: %s\n", text);
}
