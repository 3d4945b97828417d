// Head-tracker serial driver: the port (/dev/ttyS3, 115200 baud, fully raw), its
// receive thread and frame scanner, the last good status and GBC frames, and the
// command frames sent to the module.
#pragma once
#include "htk_frame.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <pthread.h>
#include <termios.h>

#define HTK_DEFAULT_DEVICE "/dev/ttyS3"
#define HTK_RX_BUF_SIZE 256
#define HTK_RX_READ_MAX 128
#define HTK_RX_WAIT_MS 50

struct htk_uart {
    char device[64] = {}; // empty: HTK_DEFAULT_DEVICE
    speed_t speed = 0;    // 0: B115200
    int fd = -1;
    pthread_t rx_thread = {};
    std::atomic<int> rx_running{0};
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER; // guards the frame copies
    htk_status_t status = {};
    int status_valid = 0;
    htk_gbc_t gbc = {};
    int gbc_valid = 0;
    uint8_t buf[HTK_RX_BUF_SIZE] = {};
    size_t fill = 0;
};

int htk_start(htk_uart *u);
void htk_stop(htk_uart *u);
// Opens and sets up the port; 0 or -1 with the port closed.
int htk_uart_init(htk_uart *u);
// Writes one command frame; 0 or -1.
int htk_send_command(int fd, uint8_t cmd);
// Seals a 16-byte packet as a command frame and writes it; 0 or -1.
int htk_send_full_packet(int fd, uint8_t packet[16]);
// Copies of the latest frames; -1 before the first good one.
int htk_get_status(htk_uart *u, htk_status_t *out);
int htk_get_gbc(htk_uart *u, htk_gbc_t *out);
// Frame scanner: appends bytes read from the port and takes every good frame.
void htk_parse(htk_uart *u, const uint8_t *data, size_t len);
