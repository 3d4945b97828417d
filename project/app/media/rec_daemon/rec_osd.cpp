// Notices to the OSD overlay on its FIFO /tmp/osd_cmd: one line per message,
// lost without a log line when no reader holds the FIFO.
#include "rec_daemon.h"
#include "rec_log.h"

#include <fcntl.h>
#include <string>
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
    // The line and its newline in one write: a FIFO keeps a write of up to PIPE_BUF
    // bytes whole, so the menu's lines never land inside this one.
    std::string line = std::string(text) + "\n";
    ssize_t wrote = write(fd, line.data(), line.size());
    close(fd);
    (void)wrote;
    rec_log(REC_TAG_MAIN, "OSD notify: %s\n", text);
}
