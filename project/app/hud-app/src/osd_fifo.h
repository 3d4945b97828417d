// The overlay's command FIFO /tmp/osd_cmd: made anew at start, read non-blocking every
// pass, one command per line (rec_on, rec_off, show_delay N, show_distance N,
// gnd_bat ok|low [volt], pause, resume), removed at exit.
#pragma once
#include <cstddef>

#define OSD_FIFO_PATH "/tmp/osd_cmd"
#define OSD_FIFO_READ_MAX 255

// Removes any file at path, makes the FIFO (0666) and opens it; 0, or -1 when the
// program runs without commands.
int osd_fifo_open(const char *path);
// Reads what the writers sent and runs each line; nothing without a FIFO.
void osd_fifo_poll(void);
// Closes the FIFO and removes its path.
void osd_fifo_close(void);
// Runs one command line (without its newline); an empty line is skipped.
void osd_fifo_line(const char *line);
// Cuts bytes into lines at "\n" and runs each.
void osd_fifo_lines(const char *bytes, size_t len);
