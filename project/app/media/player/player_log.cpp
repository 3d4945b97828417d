// The player's log file with its size rotation and start banner.
#include "player_log.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "fdio.h"

int player_log_open(void)
{
    struct stat st;
    if (stat(PLAYER_LOG_DIR, &st) != 0)
        mkdir(PLAYER_LOG_DIR, 0755);
    if (stat(PLAYER_LOG_FILE, &st) == 0 && st.st_size > PLAYER_LOG_MAX)
        rename(PLAYER_LOG_FILE, PLAYER_LOG_FILE ".0");
    int fd = open(PLAYER_LOG_FILE, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    time_t now = time(nullptr);
    dprintf(fd, "\n=== dvr_player[%d] %s", (int)getpid(), ctime(&now));
    fdio_take_stdio(fd, _IONBF);
    return 0;
}
