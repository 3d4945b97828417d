// The player's log file: /userdata/vq_log/dvr_player.log, moved to ".0" past
// 204800 bytes, with standard output and error redirected into it unbuffered.
#pragma once

#define PLAYER_LOG_DIR "/userdata/vq_log"
#define PLAYER_LOG_FILE PLAYER_LOG_DIR "/dvr_player.log"
#define PLAYER_LOG_MAX 204800

// Opens the log, writes the start banner and redirects stdout and stderr. 0 or -1
// (output then stays where it was).
int player_log_open(void);
