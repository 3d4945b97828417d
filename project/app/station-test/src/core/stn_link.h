// Station link: the serial transport on the USB gadget port, the two frame kinds that
// share it (info frames FF AA ... AA FF without checksum, FT frames AA 55 with a
// big-endian length and CRC-16/CCITT-FALSE) and the dispatcher that reads, parses,
// routes info frames to the command handlers and runs a test item for each FT frame.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>

#define STN_LINK_DEVICE "/dev/ttyGS0"
#define STN_LINK_BAUD 115200

#define INFO_SOF0 0xFF
#define INFO_SOF1 0xAA
#define INFO_EOF0 0xAA
#define INFO_EOF1 0xFF
#define INFO_TYPE_NO_REPLY 0x02 // request: run the handler, send nothing
#define INFO_TYPE_REPLY 0x03    // every reply the device sends
#define INFO_DATA_MAX 128
#define INFO_OVERHEAD 8         // FF AA TYPE CMD SUBCMD LEN ... AA FF
#define INFO_REPLY_BUF 136      // output buffer of every info reply

#define FT_SOF0 0xAA
#define FT_SOF1 0x55
#define FT_PAYLOAD_MAX 512
#define FT_OVERHEAD 9           // AA 55 L(2) addr FT OP ... CRC(2)
#define FT_REPLY_BUF 521
#define FT_OP_READ 1
#define FT_OP_WRITE 2
#define FT_OP_CHECK 3
#define FT_OP_REPLY 0x80        // OP | 0x80 in a reply

// FT reply status bytes when the item returns no reply bytes of its own.
#define FT_STATUS_PASS 0x00
#define FT_STATUS_FAIL 0x01
#define FT_STATUS_UNTEST 0x02
#define FT_STATUS_SKIP 0x05
#define FT_STATUS_UNKNOWN 0x05  // no item has that FT

#define STN_RX_BUF 2084         // receive buffer of the dispatcher
#define STN_READ_TIMEOUT_MS 200

// One parsed info request. len is the data count: LEN of the general form, 2 or 3 for
// the fixed optical forms, 1 for the short 0x24 form.
struct info_frame_t {
    uint8_t type;
    uint8_t cmd;
    uint8_t subcmd;
    uint8_t len;
    uint8_t data[INFO_DATA_MAX];
};
static_assert(sizeof(info_frame_t) == 132, "info_frame_t is 132 bytes");

// One parsed FT request; payload points into the receive buffer (NULL when empty) and
// is valid only until the dispatcher reads again.
struct ft_frame_t {
    uint8_t addr; // echoed in the reply
    uint8_t ft;   // item number (sub_cmd)
    uint8_t op;   // 1 read, 2 write, 3 check
    const uint8_t *payload;
    uint32_t payload_len;
};

// Serial transport. serial_open: raw 8N1 at one of the table's rates (any other rate
// opens at 115200), non-blocking; descriptor or -1. serial_close: closes fd >= 0.
int serial_open(const char *path, int baud);
void serial_close(int fd);
// Bytes read, 0 on time-out (or an interrupted wait), -1 on error or bad arguments.
int serial_read(int fd, uint8_t *buf, size_t size, int timeout_ms);
// 0 when every byte was written and drained, -1 on error; fd -1 writes nothing and gives 0.
// Each wait for the line to take more bytes is 100 ms; then, until the output queue is
// empty, each wait is the time its bytes take on the line at the port's rate (at most 5 ms,
// growing while the queue does not move); the write gives up (-1) when the watched run
// flag is cleared or when the line took no byte for 3 s.
int serial_write_all(int fd, const void *data, size_t len);
// The run flag that the writes watch (the dispatcher's); nullptr watches none.
void serial_watch_run_flag(volatile sig_atomic_t *run_flag);
// Bytes written to the terminal fd that the line has not sent yet, -1 on error.
int serial_output_queued(int fd);
// The drain's wait between two looks at that queue: sleeps us microseconds.
void serial_output_wait(int fd, long us);

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, no reflection, no final XOR.
uint16_t crc16_ccitt(const uint8_t *data, size_t len);

// Frame length, 0 when more bytes are needed, -1 when no valid frame starts here.
int ft_frame_parse(const uint8_t *buf, size_t avail, ft_frame_t *out);
// Builds a reply: AA 55 L addr ft op|0x80 data CRC. Frame length or -1 (len above 512
// or cap below len + 9).
int ft_frame_build(uint8_t addr, uint8_t ft, uint8_t op, const uint8_t *data, size_t len, uint8_t *out,
                   size_t cap);
// Frame length, 0 when more bytes are needed, -1 for a bad frame.
int proto_info_parse(const uint8_t *buf, size_t avail, info_frame_t *out);
// FF AA 03 cmd subcmd dlen data AA FF; frame length, or -1 when dlen is above 128 or
// cap below dlen + 8.
int proto_frame_build(uint8_t cmd, uint8_t subcmd, const uint8_t *data, size_t dlen, uint8_t *out, size_t cap);
// proto_frame_build with CMD 0x20 (the info replies).
int proto_info_build(uint8_t subcmd, const uint8_t *data, size_t dlen, uint8_t *out, size_t cap);

// Reads the link until *run_flag is cleared (0) or a read fails (-1). Every info frame
// goes to its command handler (reply descriptor -1 for TYPE 0x02); every FT frame runs
// its item and is answered.
int dispatcher_run(int fd, volatile sig_atomic_t *run_flag);
// Handles every whole frame at the start of the fill received bytes, skipping bad bytes
// one at a time; the count of bytes used (the rest waits for more bytes).
size_t dispatcher_take_frames(int fd, const uint8_t *buf, size_t fill);
// Runs the item of one FT frame and sends the FT reply on fd.
void handle_frame(int fd, const ft_frame_t *frame);
