// Wire between the PC's spidev port and a simulated SPI peripheral listening on the
// node's unix socket: one 16-byte request (plus transmit bytes), one 8-byte reply
// (plus received bytes). Little-endian, as on every host this runs on.
#pragma once
#include <cstddef>
#include <cstdint>

enum spidev_wire_op {
    SPIDEV_OP_MODE = 1,     // value: SPI mode
    SPIDEV_OP_BITS = 2,     // value: bits per word
    SPIDEV_OP_SPEED = 3,    // value: maximum clock in Hz
    SPIDEV_OP_TRANSFER = 4, // value: clock of this transfer; len transmit bytes follow
};

#define SPIDEV_WIRE_WANT_RX 1u // flags: the reply carries len received bytes

struct spidev_wire_req_t {
    uint32_t op;
    uint32_t value;
    uint32_t len;
    uint32_t flags;
};
static_assert(sizeof(spidev_wire_req_t) == 16, "request header is 16 bytes");
static_assert(offsetof(spidev_wire_req_t, len) == 8, "len at 8");

struct spidev_wire_reply_t {
    int32_t error; // 0, or the errno the ioctl fails with
    uint32_t len;  // received bytes that follow
};
static_assert(sizeof(spidev_wire_reply_t) == 8, "reply header is 8 bytes");

// Whole reads and writes on a stream socket; 0 or -1.
int spidev_wire_read(int fd, void *buf, size_t len);
int spidev_wire_write(int fd, const void *buf, size_t len);
